// Text from settings and files quoted in a message: one line, bounded, and
// nothing a terminal would act on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovsim::detail {

// Longest part of a quoted text that a message shows.
inline constexpr std::size_t kQuotedTextLimit = 200;

// A control character is C0 (below 0x20), DEL or C1 (U+0080 to U+009F) in
// UTF-8 text, or a byte 0x80 to 0x9f that is not part of UTF-8, which an 8-bit
// terminal takes as C1. Other bytes that are not UTF-8 are no control
// characters, but messages show them escaped too.

// Control characters and bytes that are not UTF-8 shown escaped ("\n",
// "\x1b", "\xc2\x9b"); past kQuotedTextLimit bytes the text is cut with a mark
// that says how long it was.
std::string printable(std::string_view text);

// printable(text) in double quotes.
std::string quoted(std::string_view text);

// Whether the text holds a control character.
bool hasControlCharacter(std::string_view text);

} // namespace ovsim::detail

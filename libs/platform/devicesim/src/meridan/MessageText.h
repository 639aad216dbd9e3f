// Text from settings and files quoted in a message: one line, bounded, and
// nothing a terminal would act on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovsim::detail {

// Longest part of a quoted text that a message shows.
inline constexpr std::size_t kQuotedTextLimit = 200;

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 shown escaped
// ("\n", "\x1b"); past kQuotedTextLimit bytes the text is cut with a mark that
// says how long it was.
std::string printable(std::string_view text);

// printable(text) in double quotes.
std::string quoted(std::string_view text);

// Whether the text holds a control character (C0 or DEL).
bool hasControlCharacter(std::string_view text);

} // namespace ovsim::detail

#include "MessageText.h"

#include <algorithm>
#include <cstdio>

#include <boost/locale/utf.hpp>

namespace ovsim::detail {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
    }
    }
}

bool isControl(boost::locale::utf::code_point c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

std::string printable(std::string_view text) {
    using utf = boost::locale::utf::utf_traits<char>;
    const std::string_view shown = text.substr(0, kQuotedTextLimit);
    std::string out;
    out.reserve(shown.size() + 16);
    const char* p = shown.data();
    const char* const end = p + shown.size();
    while (p != end) {
        const char* const start = p;
        const auto c = utf::decode(p, end);
        if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete) {
            // Not UTF-8 (or cut in the middle of a character): byte by byte.
            p = start + 1;
            appendEscaped(out, static_cast<unsigned char>(*start));
        } else if (isControl(c)) {
            std::for_each(start, p, [&](char b) { appendEscaped(out, static_cast<unsigned char>(b)); });
        } else {
            out.append(start, p);
        }
    }
    if (shown.size() < text.size()) {
        out += "...[cut: " + std::to_string(text.size()) + " bytes in all]";
    }
    return out;
}

std::string quoted(std::string_view text) {
    return "\"" + printable(text) + "\"";
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

} // namespace ovsim::detail

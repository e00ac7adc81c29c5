#include "escaped_text.h"

#include <algorithm>

namespace vesk {

std::size_t utf8Length(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&text](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char c = byte(0);
    const std::size_t n = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || n > text.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) > 0x9F) ||
        (c == 0xF0 && byte(1) < 0x90) || (c == 0xF4 && byte(1) > 0x8F))
        return 0;
    return n;
}

char* writeEscaped(char* p, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 32 && c < 127 && c != '\\';
    });
    if (plain) // the usual case: one copy
        return std::copy(text.begin(), text.end(), p);
    static constexpr char hex[] = "0123456789abcdef";
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        const std::size_t n = utf8Length(text);
        if (c < 32 || c == 127 || c == '\\' || n == 0) {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
            text.remove_prefix(1);
        } else {
            p = std::copy_n(text.begin(), n, p);
            text.remove_prefix(n);
        }
    }
    return p;
}

void appendEscaped(std::string& out, std::string_view text) {
    const std::size_t size = out.size();
    out.resize(size + 4 * text.size());
    out.resize(static_cast<std::size_t>(writeEscaped(out.data() + size, text) - out.data()));
}

std::string escapedText(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

} // namespace vesk

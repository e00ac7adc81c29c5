#include "file_names.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr char16_t escapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), 0 when it is none.
std::size_t validSequence(const unsigned char* p, std::size_t left, char32_t& code) {
    const unsigned char lead = p[0];
    std::size_t length;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

QString fileNameText(std::string_view native) {
    QString text;
    text.reserve(static_cast<qsizetype>(native.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(native.data());
    std::size_t i = 0;
    while (i < native.size()) {
        if (p[i] < 0x80) {
            text += QChar(p[i++]);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = validSequence(p + i, native.size() - i, code);
        if (length == 0) {
            text += QChar(static_cast<char16_t>(escapeBase + p[i++]));
            continue;
        }
        const char32_t one[] = {code};
        text += QString::fromUcs4(one, 1);
        i += length;
    }
    return text;
}

std::string nativeFileName(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, text[++i].unicode()));
        } else if (c >= escapeBase + 0x80 && c <= escapeBase + 0xFF) {
            out += static_cast<char>(c - escapeBase);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::filesystem::path nativePath(const QString& text) {
    return std::filesystem::path(nativeFileName(text));
}

void sortLogPaths(std::vector<std::string>& paths) {
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    };
    // Names that differ only in case go in byte order, so any input order gives one order.
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                          [&](char p, char q) { return lower(p) == lower(q); });
        if (x != a.end() && y != b.end())
            return lower(*x) < lower(*y);
        if (x != a.end() || y != b.end())
            return y != b.end(); // the shorter one first
        return a < b;
    });
}

} // namespace vesk

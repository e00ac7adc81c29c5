#pragma once

// The one rule for text that leaves the programs byte for byte: the dump, and the texts of
// the exports. Control characters, the backslash and bytes that are not UTF-8 are written
// \xNN (two lower-case hex digits), so the text is valid UTF-8, holds no line break or NUL,
// and gives back the original bytes (read each \xNN as its byte).

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

/// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0.
std::size_t utf8Length(std::string_view text);
/// Writes `text` escaped at `p`; returns the new end. `p` needs four characters of room for
/// each character of `text`.
char* writeEscaped(char* p, std::string_view text);
/// Appends `text` escaped to `out`.
void appendEscaped(std::string& out, std::string_view text);
/// `text` escaped.
std::string escapedText(std::string_view text);

} // namespace vesk

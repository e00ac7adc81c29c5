#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// A file name's native bytes as text, without loss. Valid UTF-8 is decoded as usual; each
/// byte of an invalid sequence becomes the lone surrogate U+DC80 + (byte - 0x80), which valid
/// UTF-8 can never give. A name taken from the command line or a file can so be cut, extended
/// and shown, and still name the same file. Qt's own conversion would make such bytes U+FFFD.
QString fileNameText(std::string_view native);
/// The native bytes of a name made by fileNameText (and of any other text, as UTF-8).
std::string nativeFileName(const QString& text);
/// The same, as a path for the file system calls.
std::filesystem::path nativePath(const QString& text);

/// Sorts log paths as the open command reads them: ascending, ASCII letters compared
/// without case; names that differ only in case in byte order.
void sortLogPaths(std::vector<std::string>& paths);

} // namespace vesk

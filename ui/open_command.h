#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace vesk {

/// The file-type filter of the open dialog.
QString logFileFilter();

/// Characters of the open dialog's answer buffer, its terminating NUL included.
inline constexpr int answerBufferSize = 2048;

/// True when the choice of `paths` fits the dialog's answer buffer: one path as it stands,
/// several as the folder and then each file name, NUL-separated, plus the terminating NUL.
bool answerFits(const QStringList& paths);

/// The open command's work list: the chosen paths (native bytes) in the order they are read.
std::vector<std::string> workList(const QStringList& paths);

/// The program's arguments after its name, as fileNameText gives them: each log's name keeps
/// its bytes, where QCoreApplication::arguments() makes invalid UTF-8 U+FFFD.
QStringList commandLineArguments(int argc, const char* const* argv);

} // namespace vesk

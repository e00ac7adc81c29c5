#include "open_command.h"

#include "file_names.h"

#include <QFileInfo>

namespace vesk {

QString logFileFilter() {
    return QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)");
}

bool answerFits(const QStringList& paths) {
    if (paths.isEmpty())
        return true;
    qsizetype length = 0;
    if (paths.size() == 1) {
        length = paths.front().size();
    } else {
        length = QFileInfo(paths.front()).path().size();
        for (const QString& path : paths)
            length += 1 + QFileInfo(path).fileName().size();
    }
    return length + 1 <= answerBufferSize;
}

std::vector<std::string> workList(const QStringList& paths) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths)
        list.push_back(nativeFileName(path));
    sortLogPaths(list);
    return list;
}

QStringList commandLineArguments(int argc, const char* const* argv) {
    QStringList logs;
    for (int i = 1; i < argc; ++i)
        logs << fileNameText(argv[i]);
    return logs;
}

} // namespace vesk

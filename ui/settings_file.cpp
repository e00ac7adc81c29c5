#include "settings_file.h"

#include "file_names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Only spaces count: a tab is part of the key or value.
QString trimSpaces(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

bool sameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

StartupSettings parseSettings(const QStringList& lines, const QString& programFolder) {
    StartupSettings settings{programFolder + QLatin1Char('/'), true, {}};
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = trimSpaces(line.left(equals));
        const QString value = trimSpaces(line.mid(equals + 1));
        if (sameText(key, "IMAGE_PATH"))
            settings.imageFolder = value;
        else if (sameText(key, "SCREENSHOT"))
            settings.screenshotShown = sameText(value, "YES");
        else if (sameText(key, "STATION"))
            settings.station = value;
    }
    return settings;
}

SettingsLines readSettingsLines(const QString& path) {
    SettingsLines result;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(nativeFileName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return result;
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.message = path + QStringLiteral(" not read: it is not a regular file");
        return result;
    }
    constexpr auto limit = static_cast<qsizetype>(settingsReadLimit);
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t got =
            ::read(fd, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    bytes.truncate(size);
    if (size > limit) {
        // Only whole lines: a line cut at the limit could set a wrong folder.
        bytes.truncate(bytes.lastIndexOf('\n', limit - 1) + 1);
        result.message =
            path + QStringLiteral(" is longer than %1 KiB: only its first %1 KiB were read")
                       .arg(limit / 1024);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) // written by editors that mark UTF-8
        bytes.remove(0, 3);
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        result.lines.append(
            fileNameText({line.constData(), static_cast<std::size_t>(line.size())}));
        start = end + 1;
    }
    return result;
}

} // namespace vesk

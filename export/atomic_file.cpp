#include "atomic_file.h"

#include "file_names.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// The file a path names once its links are followed; the path itself when it names nothing.
std::string resolvedTarget(const std::string& path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path; // a dangling link is replaced by the file
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// Syncs the folder that holds `path`; returns the error number of a failure, else 0.
void syncFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder (EINVAL); the file is synced already
    ::close(fd);
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string systemReasonText(int error) {
    return std::strerror(error ? error : EIO);
}

AtomicFile::AtomicFile(const QString& path) : m_target(resolvedTarget(nativeFileName(path))) {}

AtomicFile::AtomicFile(const std::filesystem::path& path)
    : m_target(resolvedTarget(path.string())) {}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

std::optional<QString> AtomicFile::open() {
    discard();
    m_error = 0;
    struct stat existing;
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return systemReason(EISDIR);
    // The rename would put a plain file in place of a device or FIFO (as root even /dev/null).
    if (exists && !S_ISREG(existing.st_mode))
        return QStringLiteral("it is not a regular file");
    std::vector<char> name(m_target.begin(), m_target.end());
    for (const char c : std::string_view(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        return systemReason(errno);
    m_temporary = name.data();
    // mkstemp makes the file 0600: give it the old file's mode, or a new file's.
    if (::fchmod(m_fd, exists ? existing.st_mode & 07777 : newFileMode()) != 0) {
        const int error = errno;
        discard();
        return systemReason(error);
    }
    return std::nullopt;
}

namespace {

/// Writes all of `data` to `fd`: 0, or the error number of the failure (ENOSPC where the
/// system took nothing), with how much went in before it.
int writeAll(int fd, std::string_view data, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

Appended appendWhole(int fd, std::string_view record) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return {errno, false};
    std::size_t done = 0;
    Appended result{writeAll(fd, record, done), false};
    if (result.error != 0 && done > 0)
        result.cutStays = ::ftruncate(fd, end) != 0;
    return result;
}

bool AtomicFile::write(const char* data, std::size_t size) {
    if (m_fd < 0 && m_error == 0)
        m_error = EBADF;
    std::size_t done = 0;
    if (m_error == 0)
        m_error = writeAll(m_fd, std::string_view(data, size), done);
    return m_error == 0;
}

std::optional<QString> AtomicFile::commit() {
    if (m_error == 0 && m_fd < 0)
        m_error = EBADF;
    if (m_error == 0 && ::fsync(m_fd) != 0)
        m_error = errno;
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && m_error == 0)
            m_error = errno;
        m_fd = -1;
    }
    if (m_error == 0 && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        discard();
        return systemReason(m_error);
    }
    m_temporary.clear();
    // The rename is an entry of the folder: synced with it, it survives a power cut. Once
    // renamed the new file is the target, so a folder that cannot be synced (one that may
    // not be read) is no failure: the caller must not take the old file for still there.
    syncFolder(m_target);
    return std::nullopt;
}

std::optional<std::string> writeFileAtomically(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(
        const std::function<bool(const char* data, std::size_t size)>& sink)>& write) {
    AtomicFile file(path);
    if (auto reason = file.open())
        return reason->toStdString();
    auto stopped =
        write([&file](const char* data, std::size_t size) { return file.write(data, size); });
    if (stopped) // the temporary file goes with `file`; the target stays as it was
        return file.error() ? systemReason(file.error()).toStdString() : *stopped;
    if (const auto reason = file.commit())
        return reason->toStdString();
    return std::nullopt;
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    AtomicFile file(path);
    if (auto reason = file.open())
        return reason;
    file.write(bytes);
    return file.commit();
}

} // namespace vesk

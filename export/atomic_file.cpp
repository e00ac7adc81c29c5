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

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

AtomicFile::AtomicFile(const QString& path) : m_target(resolvedTarget(nativeFileName(path))) {}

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

bool AtomicFile::write(const char* data, std::size_t size) {
    if (m_fd < 0 && m_error == 0)
        m_error = EBADF;
    while (m_error == 0 && size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno != EINTR)
                m_error = errno;
            continue;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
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

#include "point_spool.h"

#include "atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

/// Reads `size` bytes at `offset`; false on a failure (errno set).
bool readAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // shorter than it was: someone else changed it
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::size_t chunk = std::size_t{1} << 20;

} // namespace

PointSpool::PointSpool(std::filesystem::path queue) : m_path(std::move(queue)) {}

PointSpool::~PointSpool() {
    close();
}

void PointSpool::close() {
    if (m_sent >= 0)
        ::close(m_sent);
    if (m_queue >= 0)
        ::close(m_queue); // and the lock with it
    m_sent = m_queue = -1;
}

std::optional<std::string> PointSpool::open() {
    close();
    m_queue = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
    if (m_queue < 0)
        return systemReasonText(errno);
    struct stat st;
    if (::fstat(m_queue, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return std::string("it is not a regular file");
    }
    if (::flock(m_queue, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close();
        return error == EWOULDBLOCK ? std::string("another program feeds from it")
                                    : systemReasonText(error);
    }
    // A line cut by a crash is no point: the queue ends after its last whole line.
    auto size = static_cast<std::uint64_t>(st.st_size);
    m_end = 0;
    std::string bytes;
    for (std::uint64_t at = size; at > 0 && m_end == 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(at, chunk));
        at -= n;
        if (!readAt(m_queue, at, n, bytes)) {
            const int error = errno;
            close();
            return systemReasonText(error);
        }
        if (const auto last = bytes.rfind('\n'); last != std::string::npos)
            m_end = at + last + 1;
    }
    if (m_end < size && ::ftruncate(m_queue, static_cast<off_t>(m_end)) != 0) {
        const int error = errno;
        close();
        return systemReasonText(error);
    }
    const std::string sentPath = m_path.string() + ".sent";
    m_sent = ::open(sentPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_sent < 0) {
        const int error = errno;
        close();
        return systemReasonText(error);
    }
    // The last whole line of the sent file is how far the server has the points.
    m_sentOffset = 0;
    struct stat sentStat;
    if (::fstat(m_sent, &sentStat) == 0 && sentStat.st_size > 0) {
        std::string text;
        if (readAt(m_sent, 0, static_cast<std::size_t>(sentStat.st_size), text)) {
            const std::size_t end = text.rfind('\n');
            if (end != std::string::npos) {
                const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
                const std::size_t from = start == std::string::npos || start == end ? 0 : start + 1;
                m_sentOffset = std::strtoull(text.c_str() + from, nullptr, 10);
            }
        }
    }
    if (m_sentOffset > m_end)
        m_sentOffset = 0; // not this queue's: sending all again gives the same points
    m_waiting = 0;
    for (std::uint64_t at = m_sentOffset; at < m_end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_end - at, chunk));
        if (!readAt(m_queue, at, n, bytes)) {
            const int error = errno;
            close();
            return systemReasonText(error);
        }
        m_waiting += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        at += n;
    }
    if (m_waiting == 0 && m_end >= restartAt)
        return restart();
    return std::nullopt;
}

std::optional<std::string> PointSpool::append(std::string_view lines, std::uint64_t points) {
    if (m_queue < 0)
        return std::string("not open");
    // A point goes in whole or not at all.
    if (const Appended appended = appendWhole(m_queue, lines); appended.error != 0)
        return systemReasonText(appended.error) +
               (appended.cutStays ? " (and a part of a point stays)" : "");
    m_end += lines.size();
    m_waiting += points;
    return std::nullopt;
}

std::optional<std::string> PointSpool::peek(std::size_t maxPoints, std::string& lines,
                                            std::uint64_t& points) {
    lines.clear();
    points = 0;
    if (m_queue < 0)
        return std::string("not open");
    if (::fdatasync(m_queue) != 0 && errno != EINVAL)
        return systemReasonText(errno);
    std::string bytes;
    for (std::uint64_t at = m_sentOffset; at < m_end && points < maxPoints;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_end - at, chunk));
        if (!readAt(m_queue, at, n, bytes))
            return systemReasonText(errno);
        std::size_t taken = 0;
        for (std::size_t line;
             points < maxPoints && (line = bytes.find('\n', taken)) != std::string::npos;) {
            taken = line + 1;
            ++points;
        }
        lines.append(bytes, 0, taken);
        at += taken;
        if (taken == 0)
            break; // a line longer than a chunk: no point is that long
    }
    return std::nullopt;
}

std::optional<std::string> PointSpool::markSent(std::size_t bytes, std::uint64_t points) {
    if (m_sent < 0)
        return std::string("not open");
    const std::uint64_t offset = m_sentOffset + bytes;
    if (const Appended appended = appendWhole(m_sent, std::to_string(offset) + "\n");
        appended.error != 0)
        return systemReasonText(appended.error);
    m_sentOffset = offset;
    m_waiting -= std::min(points, m_waiting);
    if (m_waiting == 0 && m_end >= restartAt)
        return restart();
    return std::nullopt;
}

std::optional<std::string> PointSpool::restart() {
    // The sent file first: a crash between the two leaves every point to be sent again.
    if (::ftruncate(m_sent, 0) != 0 || ::fsync(m_sent) != 0)
        return systemReasonText(errno);
    if (::ftruncate(m_queue, 0) != 0)
        return systemReasonText(errno);
    m_sentOffset = m_end = m_waiting = 0;
    return std::nullopt;
}

} // namespace vesk

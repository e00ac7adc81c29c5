#include "sids_queue.h"

#include "atomic_file.h"
#include "file_names.h"

#include <QCryptographicHash>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

// A line holds the time, a space, at most frameHoldLimit bytes in hex and its LF.
constexpr std::size_t longestLine = 24 + 2 * frameHoldLimit;
// Taken frames are dropped from the file once they take more than this and half of it.
constexpr std::uint64_t compactAfter = std::uint64_t{1} << 20;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The frame of one line without its LF; nullopt for a line that is not one.
std::optional<SidsItem> parseLine(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    SidsItem item;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + space, item.millis);
    const std::string_view hex = line.substr(space + 1);
    if (ec != std::errc() || end != line.data() + space || hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        item.frame.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return item;
}

} // namespace

std::filesystem::path sidsQueuePath(const std::filesystem::path& folder, std::string_view server) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(server.data(), static_cast<qsizetype>(server.size())),
        QCryptographicHash::Sha256);
    return folder / ("sids-queue-" + digest.left(6).toHex().toStdString() + ".txt");
}

std::unique_ptr<SidsQueue> SidsQueue::open(const std::filesystem::path& path, std::size_t limit,
                                           std::string& error) {
    const auto fail = [&](const std::string& reason) {
        error = "cannot use the queue " + path.string() + ": " + reason;
        return nullptr;
    };
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return fail(ec.message());
    std::unique_ptr<SidsQueue> queue(new SidsQueue);
    queue->m_path = path;
    queue->m_limit = limit;
    queue->m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (queue->m_fd < 0)
        return fail(systemReasonText(errno));
    struct stat st;
    if (::fstat(queue->m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    // Count the whole lines; a line cut by a crash is dropped.
    char block[1 << 16];
    std::uint64_t at = 0, lineEnd = 0;
    for (;;) {
        const ssize_t n = ::pread(queue->m_fd, block, sizeof block, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemReasonText(errno));
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (block[i] == '\n') {
                ++queue->m_waiting;
                lineEnd = at + static_cast<std::uint64_t>(i) + 1;
            }
        at += static_cast<std::uint64_t>(n);
    }
    if (lineEnd < at && ::ftruncate(queue->m_fd, static_cast<off_t>(lineEnd)) != 0)
        return fail(systemReasonText(errno));
    queue->m_end = lineEnd;
    return queue;
}

SidsQueue::~SidsQueue() {
    if (m_fd >= 0)
        ::close(m_fd);
}

SidsQueue::Push SidsQueue::push(FrameBytes frame, UnixMillis millis) {
    if (!m_lost.empty()) {
        m_problem = m_lost;
        return Push::Failed;
    }
    if (m_waiting >= m_limit)
        return Push::Full;
    if (frame.empty() || frame.size() > frameHoldLimit) {
        m_problem = "a frame of " + std::to_string(frame.size()) + " bytes is not queued";
        return Push::Failed;
    }
    const std::string line = std::to_string(millis) + ' ' + upperHex(frame) + '\n';
    // A cut line would be read as part of the next frame's.
    const Appended appended = appendWhole(m_fd, line);
    if (appended.error != 0) {
        m_problem = systemReasonText(appended.error);
        if (appended.cutStays)
            m_problem += " (and a part of a line stays)";
        return Push::Failed;
    }
    m_end += line.size();
    ++m_waiting;
    m_problem.clear();
    return Push::Queued;
}

std::optional<SidsItem> SidsQueue::next() {
    char line[longestLine + 1];
    bool tooLong = false; // reading on through a line too long to be a frame
    while (m_waiting > 0) {
        const ssize_t n = ::pread(m_fd, line, sizeof line, static_cast<off_t>(m_head));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_problem = n < 0 ? systemReasonText(errno) : "the file is shorter than it was";
            return std::nullopt;
        }
        const auto* lf =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(n)));
        if (!lf) {
            m_head += static_cast<std::uint64_t>(n);
            tooLong = true;
            continue;
        }
        const auto length = static_cast<std::size_t>(lf - line) + 1;
        if (!tooLong)
            if (auto item = parseLine({line, length - 1})) {
                m_lineLength = length;
                m_problem.clear();
                return item;
            }
        // Not a frame (written by something else): passed over.
        tooLong = false;
        m_head += length;
        dropLine();
    }
    return std::nullopt;
}

void SidsQueue::done() {
    if (m_waiting == 0 || m_lineLength == 0)
        return;
    m_head += std::exchange(m_lineLength, 0);
    dropLine();
}

void SidsQueue::dropLine() {
    m_lineLength = 0;
    if (--m_waiting == 0) {
        // Everything taken: the file starts again from nothing.
        if (::ftruncate(m_fd, 0) == 0)
            m_head = m_end = 0;
        else
            m_problem = systemReasonText(errno);
        return;
    }
    if (m_head > compactAfter && 2 * m_head > m_end && m_lost.empty())
        compact();
}

void SidsQueue::compact() {
    // The frames still waiting go into a new file, which replaces the old one whole.
    AtomicFile file(fileNameText(m_path.native()));
    if (const auto reason = file.open()) {
        m_problem = reason->toStdString();
        return;
    }
    char block[1 << 16];
    for (std::uint64_t at = m_head; at < m_end;) {
        const ssize_t n =
            ::pread(m_fd, block,
                    static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, m_end - at)),
                    static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_problem = systemReasonText(n < 0 ? errno : EIO);
            return; // the file is discarded with `file`; the old one stays
        }
        file.write(block, static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    if (const auto reason = file.commit()) {
        m_problem = reason->toStdString();
        return;
    }
    const int fd = ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // The old file is gone from the folder: what is appended to it now would be lost.
        // The frames waiting are still read from it (the new file holds them too).
        m_lost = "the queue's file " + m_path.string() +
                 " was rewritten but cannot be opened again (" + systemReasonText(errno) +
                 "): no more frames are queued";
        m_problem = m_lost;
        return;
    }
    ::close(m_fd);
    m_fd = fd;
    m_end -= m_head;
    m_head = 0;
}

} // namespace vesk

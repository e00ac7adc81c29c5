#include "frame_recorder.h"

#include "atomic_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vesk {

std::string dailyRecordingName(std::int64_t unixMillis) {
    const std::string day = formatUtc(unixMillis).value_or("0000-00-00").substr(0, 10);
    return "vesk-" + day + ".kss";
}

void appendKissFrame(std::vector<std::uint8_t>& out, FrameBytes frame) {
    out.push_back(FEND);
    for (const std::uint8_t b : frame) {
        if (b == FEND) {
            out.push_back(FESC);
            out.push_back(TFEND);
        } else if (b == FESC) {
            out.push_back(FESC);
            out.push_back(TFESC);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(FEND);
}

void appendBinaryTimeFrame(std::vector<std::uint8_t>& out, std::int64_t unixMillis) {
    std::array<std::uint8_t, 9> time{binaryTimeCommand};
    const auto millis = static_cast<std::uint64_t>(unixMillis);
    for (int i = 0; i < 8; ++i)
        time[1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis >> (56 - 8 * i));
    appendKissFrame(out, time);
}

FrameRecorder::FrameRecorder(std::filesystem::path path, bool daily) : m_daily(daily) {
    if (daily)
        m_folder = std::move(path);
    else
        m_path = std::move(path);
}

FrameRecorder FrameRecorder::toFile(std::filesystem::path file) {
    return FrameRecorder(std::move(file), false);
}

FrameRecorder FrameRecorder::daily(std::filesystem::path folder) {
    return FrameRecorder(std::move(folder), true);
}

std::string FrameRecorder::state() const {
    if (!m_error.empty())
        return "cannot record to " + m_path.string() + ": " + m_error +
               (m_lostFrames ? ", " + lostCount() : std::string());
    return "recording to " + m_path.string() + (m_lostFrames ? "; " + lossText() : std::string());
}

void FrameRecorder::avoid(std::filesystem::path log) {
    m_avoided = std::move(log);
    m_file.reset(); // checked again at the next frame
}

bool FrameRecorder::refuse() {
    m_error = "not a regular file";
    m_file.reset();
    return false;
}

void FrameRecorder::fail(int error) {
    m_error = systemReasonText(error);
    m_file.reset(); // opened afresh for the next frame
}

bool FrameRecorder::open(const std::filesystem::path& path) {
    if (m_file && path == m_path)
        return true;
    m_file.reset();
    m_path = path;
    if (m_daily) {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        if (ec) {
            m_error = ec.message();
            return false;
        }
    }
    // Only a regular file: opening a FIFO without a reader would block decoding for good, and
    // a device or FIFO is no log to read back. O_NONBLOCK keeps the open itself from waiting.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            fail(EISDIR);
            return false;
        }
        return refuse();
    }
    // O_APPEND: every write goes to the end; nothing already there is ever touched.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse();
    }
    struct stat avoided;
    if (!m_avoided.empty() && ::stat(m_avoided.c_str(), &avoided) == 0 &&
        avoided.st_dev == st.st_dev && avoided.st_ino == st.st_ino) {
        ::close(fd);
        m_error = "it is the log being followed";
        return false;
    }
    errno = 0;
    m_file.reset(::fdopen(fd, "ab"));
    if (!m_file) {
        const int error = errno;
        ::close(fd);
        fail(error);
        return false;
    }
    // Unbuffered: each frame goes to the file in the write that records it.
    std::setvbuf(m_file.get(), nullptr, _IONBF, 0);
    return true;
}

void FrameRecorder::record(const ReceivedFrame& received) {
    std::filesystem::path target = m_path;
    // A frame dated by the time frame before it stays in that frame's file.
    if (m_daily && !(received.followsTime && m_file))
        target = m_folder / dailyRecordingName(received.receivedMillis);
    if (!open(target)) {
        lose(received);
        return;
    }
    m_buffer.clear();
    if (received.clockTime)
        appendBinaryTimeFrame(m_buffer, received.receivedMillis);
    appendKissFrame(m_buffer, received.frame);
    // A frame goes in whole or not at all: a cut one would read back as part of the next.
    const Appended appended = appendWhole(
        ::fileno(m_file.get()),
        std::string_view(reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size()));
    if (appended.error != 0) {
        fail(appended.error);
        if (appended.cutStays)
            m_error += " (and a part of a frame stays)";
        lose(received);
        return;
    }
    m_error.clear();
    ++m_written;
}

void FrameRecorder::lose(const ReceivedFrame& received) {
    ++m_lostFrames;
    if (received.kind == FrameKind::Beacon)
        ++m_lostBeacons;
    m_lossReason = m_error;
}

std::string FrameRecorder::lostCount() const {
    const bool beacons = m_lostBeacons > 0; // what an operator misses
    const std::uint64_t n = beacons ? m_lostBeacons : m_lostFrames;
    return std::to_string(n) + (beacons ? " beacon" : " frame") + (n == 1 ? "" : "s") +
           " not recorded";
}

std::string FrameRecorder::lossText() const {
    return m_lostFrames == 0 ? std::string() : lostCount() + ": " + m_lossReason;
}

} // namespace vesk

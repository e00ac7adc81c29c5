#pragma once

#include "beacon_decoder.h"
#include "beacon_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

inline constexpr std::uint8_t FEND = 0xC0;
inline constexpr std::uint8_t FESC = 0xDB;
inline constexpr std::uint8_t TFEND = 0xDC;
inline constexpr std::uint8_t TFESC = 0xDD;
/// Command byte of a binary time frame: 8 bytes of UNIX time in milliseconds, big-endian.
inline constexpr std::uint8_t binaryTimeCommand = 0x09;

/// What a log held, frame by frame; the health report of the command-line tool.
struct LogStats {
    std::uint64_t frames = 0; ///< non-empty frames (at least the command byte)
    std::uint64_t textTimestamps = 0;
    std::uint64_t binaryTimestamps = 0;
    std::uint64_t beacons = 0;
    std::uint64_t otherFrames = 0;
    std::uint64_t nearMisses = 0; ///< beacon marker at its place, but not 48 bytes long
    std::uint64_t badEscapes = 0; ///< FESC followed by another byte, or last in its frame
    std::uint64_t bytesBeforeFirstFend = 0;
    bool unterminatedLastFrame = false;
    std::uint64_t beaconsWithoutTime = 0;
    std::string firstStamp; ///< of the first beacon with a time
    std::string lastStamp;  ///< of the last beacon with a time

    LogStats& operator+=(const LogStats& other);
};

/// True when the content (after the command byte) begins with dddd-dd-dd dd:dd:dd.
bool isTextTimestamp(FrameBytes frame);
/// The time of a binary time frame as yyyy-mm-dd hh:mm:ss UTC; nullopt for other frames.
std::optional<std::string> binaryTimestamp(FrameBytes frame);
/// UNIX milliseconds as yyyy-mm-dd hh:mm:ss UTC; nullopt outside the years 0 to 9999.
std::optional<std::string> formatUtc(std::int64_t unixMillis);

/// Cuts a KISS byte stream into unescaped frames. Does no I/O: bytes come in blocks of any
/// size, a frame may span blocks. Every FEND ends a frame; bytes before the first FEND are
/// dropped, empty frames ignored, and a last frame without closing FEND is kept by finish().
class KissDeframer {
public:
    using FrameHandler = std::function<void(FrameBytes)>;

    explicit KissDeframer(FrameHandler onFrame) : m_onFrame(std::move(onFrame)) {}

    void feed(std::span<const std::uint8_t> bytes);
    void finish();

    std::uint64_t bytesBeforeFirstFend() const { return m_dropped; }
    std::uint64_t badEscapes() const { return m_badEscapes; }
    bool unterminatedLastFrame() const { return m_unterminated; }

private:
    void deliver(std::span<const std::uint8_t> raw);

    FrameHandler m_onFrame;
    std::vector<std::uint8_t> m_partial; // frame bytes carried over from earlier blocks
    std::vector<std::uint8_t> m_unescaped;
    bool m_seenFend = false;
    bool m_unterminated = false;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_badEscapes = 0;
};

/// Sorts log paths as the open command reads them: ascending, ASCII letters compared
/// without case; ties keep a stable byte order.
void sortLogPaths(std::vector<std::string>& paths);

/// Called with every non-empty frame of a log, in file order.
using FrameObserver = std::function<void(FrameBytes)>;

/// Decodes a log held in memory into `state`: beacons are appended, `lastStamp` updated.
LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, RunState& state,
                        const FrameObserver& onFrame = {});

/// Thrown when a log cannot be opened or read; nothing of it has been appended.
class LogReadError : public std::runtime_error {
public:
    LogReadError(std::string path, std::string reason);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

/// Reads one log file in large blocks and decodes it into `state`.
/// Throws LogReadError when the file cannot be opened or read.
LogStats readLogFile(const std::filesystem::path& path, RunState& state,
                     const FrameObserver& onFrame = {});

} // namespace vesk

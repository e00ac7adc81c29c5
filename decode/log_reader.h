#pragma once

#include "beacon_store.h"
#include "kiss.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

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
    /// Beacons whose stamp names no time: none, or one such as hour 24 (Stamp::seconds()).
    std::uint64_t beaconsWithoutTime = 0;
    std::string firstStamp; ///< of the first beacon with a time
    std::string lastStamp;  ///< of the last beacon with a time

    /// Adds the stats of what came after (the next part of a log, or the next log).
    LogStats& operator+=(const LogStats& other);
    bool operator==(const LogStats&) const = default;
};

/// Called with every frame of a log, whole, in file order.
using FrameObserver = std::function<void(const KissFrame&)>;

struct ReadOptions {
    /// Every frame, whole, in file order; the read then keeps to the calling thread.
    FrameObserver onFrame;
    /// Called on the calling thread whenever beacons were appended, with the store's count.
    std::function<void(int beaconCount)> onAppended;
    /// A stop request ends the read with ReadCancelled, at the latest when the next piece of a
    /// log is to be appended (workers may have decoded all of them already).
    std::stop_token stop;
    /// Raised by the bytes read as the read goes, for another thread to show; each byte of a
    /// log counts once, so a read that ends well has raised it by the logs' sizes.
    std::atomic<std::uint64_t>* bytesRead = nullptr;
};

/// A log could not be opened or read, or memory ran out; nothing of it has been appended.
class LogReadError : public std::runtime_error {
public:
    enum class Kind { Unreadable, OutOfMemory };
    LogReadError(std::string path, std::string reason, Kind kind = Kind::Unreadable);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    /// Memory could not be had; the reason is "out of memory".
    bool outOfMemory() const { return m_kind == Kind::OutOfMemory; }

private:
    std::string m_path;
    std::string m_reason;
    Kind m_kind;
};

/// A read ended by its stop token; the state is left as it was before the log.
class ReadCancelled : public std::runtime_error {
public:
    ReadCancelled() : std::runtime_error("read cancelled") {}
};

/// Decodes the bytes of one log as they come, in blocks of any size: cuts them with the one
/// deframer, classifies each frame and decodes the beacons, dated by the last time frame.
class LogDecoder {
public:
    /// With an observer, every frame is held whole and handed to it.
    explicit LogDecoder(const FrameObserver* onFrame = nullptr);

    /// Makes room for the beacons `bytes` of log can hold.
    void reserve(std::uint64_t bytes);
    /// The source of the times binary time frames give (a recording's frames are dated by
    /// its start); BinaryFrame unless set.
    void dateBinaryTimesAs(TimeSource source) { m_binarySource = source; }
    void feed(std::span<const std::uint8_t> bytes);
    /// The log has ended (a last frame without its closing FEND counts).
    void finish();
    /// Appends the beacons decoded since the last call to `state`, those before this
    /// decoder's first time frame dated by the time `state` carries, and carries the last
    /// time on.
    void appendTo(DecodeState& state);
    /// The counts so far; the stamps and beacons without a time as of the last appendTo.
    const LogStats& stats() const { return m_stats; }

private:
    void frame(const KissFrame& frame);

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    const FrameObserver* m_onFrame;
    KissDeframer m_deframer;
    LogStats m_stats;
    std::vector<StoredBeacon> m_pending;
    std::size_t m_leading = 0; // of m_pending, before any time frame of this decoder
    // Of m_pending after the leading ones: how many have no time, the first and the last
    // that have one (none for none).
    std::size_t m_untimed = 0;
    std::size_t m_firstTimed = none;
    std::size_t m_lastTimed = none;
    bool m_sawTime = false;
    Stamp m_time;
    bool m_timeIsTime = false; // m_time names a time
    TimeSource m_timeSource = TimeSource::None;
    TimeSource m_binarySource = TimeSource::BinaryFrame;
    StampClock m_clock;
};

/// Reads one log file and appends its beacons to `state`, the time carried on, and records
/// the log in the store. Throws LogReadError (or ReadCancelled); the state is then as before.
LogStats readLogFile(const std::filesystem::path& path, DecodeState& state,
                     const ReadOptions& options = {});

/// What became of one log of a list.
struct LogOutcome {
    std::optional<LogStats> stats; ///< when it was read
    std::optional<LogReadError> error;
};

/// Reads the logs of a list into one state, each exactly as readLogFile reads it, several
/// side by side: a log that cannot be read is skipped; when memory runs out the list stops
/// there (the logs after it get no outcome). Throws ReadCancelled.
std::vector<LogOutcome> readLogFiles(std::span<const std::filesystem::path> paths,
                                     DecodeState& state, const ReadOptions& options = {});

} // namespace vesk

#pragma once

#include "beacon_decoder.h"
#include "beacon_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    bool operator==(const LogStats&) const = default;
};

/// The time of a binary time frame as yyyy-mm-dd hh:mm:ss UTC; nullopt for other frames.
std::optional<std::string> binaryTimestamp(FrameBytes frame);
/// UNIX milliseconds as yyyy-mm-dd hh:mm:ss UTC; nullopt outside the years 0 to 9999.
std::optional<std::string> formatUtc(std::int64_t unixMillis);

/// A UTC date and time in the proleptic Gregorian calendar.
struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};
/// The UTC date and time of whole seconds since 1970 (any sign).
CivilTime civilTime(std::int64_t unixSeconds);

/// Cuts a KISS byte stream into unescaped frames, for input that comes in pieces as it
/// arrives (the log reader has its own, bounded cutter). Does no I/O: bytes come in blocks of
/// any size, a frame may span blocks. Every FEND ends a frame; bytes before the first FEND are
/// dropped, empty frames ignored, and a last frame without closing FEND is kept by finish().
/// `Handler` is called as handler(FrameBytes) for every frame.
template <class Handler> class BasicKissDeframer {
public:
    /// `startsAtFrame`: the bytes begin just after a FEND, so nothing before it is dropped.
    explicit BasicKissDeframer(Handler onFrame, bool startsAtFrame = false)
        : m_onFrame(std::move(onFrame)), m_seenFend(startsAtFrame) {}

    void feed(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* const base = bytes.data();
        const std::uint8_t* const end = base + bytes.size();
        const std::uint8_t* frameStart = m_seenFend ? base : nullptr;
        bool escaped = m_partialEscaped;
        // One pass over the bytes: each 64-byte chunk yields a bit mask of its FENDs and FESCs.
        for (const std::uint8_t* chunk = base; chunk < end; chunk += 64) {
            const std::size_t length = std::min<std::size_t>(64, end - chunk);
            std::uint64_t fends, fescs;
            specialBytes(chunk, length, fends, fescs);
            while (fends) {
                const int bit = std::countr_zero(fends);
                const std::uint8_t* const fend = chunk + bit;
                const std::uint64_t upToFend =
                    bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
                if (frameStart) {
                    closeFrame(frameStart, fend, escaped || (fescs & upToFend));
                } else {
                    m_dropped += fend - base;
                    m_seenFend = true;
                }
                fescs &= ~upToFend;
                frameStart = fend + 1;
                escaped = false;
                fends &= fends - 1;
            }
            escaped = escaped || fescs;
        }
        if (!frameStart) {
            m_dropped += bytes.size();
            return;
        }
        m_partial.insert(m_partial.end(), frameStart, end);
        m_partialEscaped = escaped && !m_partial.empty();
    }

    void finish() {
        if (!m_partial.empty()) {
            m_unterminated = true;
            deliver(m_partial, m_partialEscaped);
            m_partial.clear();
            m_partialEscaped = false;
        }
    }

    std::uint64_t bytesBeforeFirstFend() const { return m_dropped; }
    std::uint64_t badEscapes() const { return m_badEscapes; }
    bool unterminatedLastFrame() const { return m_unterminated; }

private:
    static void specialBytes(const std::uint8_t* p, std::size_t length, std::uint64_t& fends,
                             std::uint64_t& fescs) {
        fends = 0;
        fescs = 0;
#if defined(__SSE2__)
        if (length == 64) {
            const __m128i fend = _mm_set1_epi8(static_cast<char>(FEND));
            const __m128i fesc = _mm_set1_epi8(static_cast<char>(FESC));
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                fends |= std::uint64_t{static_cast<std::uint16_t>(
                             _mm_movemask_epi8(_mm_cmpeq_epi8(v, fend)))}
                         << (16 * k);
                fescs |= std::uint64_t{static_cast<std::uint16_t>(
                             _mm_movemask_epi8(_mm_cmpeq_epi8(v, fesc)))}
                         << (16 * k);
            }
            return;
        }
#endif
        for (std::size_t i = 0; i < length; ++i) {
            fends |= std::uint64_t{p[i] == FEND} << i;
            fescs |= std::uint64_t{p[i] == FESC} << i;
        }
    }

    void closeFrame(const std::uint8_t* start, const std::uint8_t* end, bool escaped) {
        if (m_partial.empty()) {
            deliver({start, end}, escaped);
            return;
        }
        m_partial.insert(m_partial.end(), start, end);
        deliver(m_partial, escaped);
        m_partial.clear();
    }

    void deliver(std::span<const std::uint8_t> raw, bool escaped) {
        if (raw.empty())
            return;
        if (!escaped) {
            m_onFrame(raw);
            return;
        }
        const std::uint8_t* const end = raw.data() + raw.size();
        const auto* fesc =
            static_cast<const std::uint8_t*>(std::memchr(raw.data(), FESC, raw.size()));
        if (!fesc) {
            m_onFrame(raw);
            return;
        }
        m_unescaped.assign(raw.data(), fesc);
        const std::uint8_t* p = fesc;
        while (p < end) {
            const std::uint8_t b = *p++;
            if (b != FESC) {
                m_unescaped.push_back(b);
                continue;
            }
            if (p == end) {
                ++m_badEscapes;
                m_unescaped.push_back(b);
                break;
            }
            const std::uint8_t next = *p++;
            if (next == TFEND) {
                m_unescaped.push_back(FEND);
            } else if (next == TFESC) {
                m_unescaped.push_back(FESC);
            } else {
                // Passed through as it stands; the byte after it is not read as an escape.
                ++m_badEscapes;
                m_unescaped.push_back(b);
                m_unescaped.push_back(next);
            }
        }
        m_onFrame(std::span<const std::uint8_t>(m_unescaped));
    }

    Handler m_onFrame;
    std::vector<std::uint8_t> m_partial; // frame bytes carried over from earlier blocks
    std::vector<std::uint8_t> m_unescaped;
    bool m_partialEscaped = false;
    bool m_seenFend = false;
    bool m_unterminated = false;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_badEscapes = 0;
};

/// Sorts log paths as the open command reads them: ascending, ASCII letters compared
/// without case; names that differ only in case in byte order.
void sortLogPaths(std::vector<std::string>& paths);

/// Frames longer than this, as received, are never held whole: they are counted and classified
/// from their first bytes (no beacon or time frame is that long), and a time frame that long
/// keeps the text of those first bytes as lastStamp.
inline constexpr std::size_t frameHoldLimit = 512;

/// A frame handed to a FrameObserver: the whole frame, or, for a frame longer than
/// frameHoldLimit, one piece of it, the pieces in order.
struct FramePiece {
    FrameBytes bytes;
    std::uint64_t frameLength = 0; ///< unescaped length of the whole frame
    std::uint64_t offset = 0;      ///< where `bytes` start within the frame

    bool first() const { return offset == 0; }
    bool last() const { return offset + bytes.size() == frameLength; }
};

/// Called with every non-empty frame of a log, in file order. Observing frames keeps the read
/// on the calling thread.
using FrameObserver = std::function<void(const FramePiece&)>;

/// The channel bytes of one beacon, in channel order.
using ChannelBytes = std::array<std::uint8_t, channelCount>;

/// The beacons of one stretch of a log by their stamps (and channel bytes, when asked) alone,
/// for a sink that reads nothing else of them: first `leading` beacons dated `leadingStamp`
/// (the time carried in; empty when there is none), then, in file order, the beacons that
/// follow each time frame.
struct StampBatch {
    struct Stretch {
        std::array<char, stampLength> stamp; ///< yyyy-mm-dd hh:mm:ss, the form checked
        std::uint32_t beacons;               ///< at least 1
    };
    std::size_t leading = 0;
    std::string_view leadingStamp;
    std::span<const Stretch> stretches;
    /// One a beacon of the batch, in file order, when the sink needs channels; else empty.
    std::span<const ChannelBytes> channels;
};

/// Receives the beacons of a read that keeps no store, batch by batch, where they are
/// decoded: format() may run on several threads at once, each for its own slot; deliver() is
/// called in file order, one call at a time, on any of the read's threads.
class BeaconSink {
public:
    virtual ~BeaconSink() = default;
    /// Called before the first batch of a read with the number of slots it uses.
    virtual void prepare(std::size_t slotCount) = 0;
    /// The beacons of one stretch of the log, at run positions firstPosition on.
    virtual void format(std::size_t slot, const BeaconList& batch, int firstPosition) = 0;
    /// False when the sink reads only the beacons' stamps: the reader then hands them on as
    /// stamp batches to formatStamps() instead of decoding each beacon for format().
    virtual bool needsBeacons() const { return true; }
    /// With needsBeacons() false: whether the stamp batches carry the channel bytes.
    virtual bool needsChannels() const { return false; }
    /// As format(), when needsBeacons() is false.
    virtual void formatStamps(std::size_t slot, const StampBatch& batch, int firstPosition);
    /// Hands on what format() made for `slot`.
    virtual void deliver(std::size_t slot) = 0;
    /// False when format() never reads a beacon's frameCheck(): the reader then skips
    /// working it out and leaves it zero.
    virtual bool needsFrameChecks() const { return true; }
};

/// What a read without a store carries from log to log.
struct ScanState {
    std::string lastStamp;
    TimeSource lastStampSource = TimeSource::None; ///< where lastStamp came from
    int beaconCount = 0; ///< beacons of the run so far: the next one is at beaconCount + 1
};

/// How a log is read: in jobs of `jobBytes` decoded side by side by up to `threads` workers,
/// each job read in chunks of `chunkBytes`. The result does not depend on these; tests pick
/// small values to reach every path.
struct ReadTuning {
    std::size_t chunkBytes = std::size_t{256} << 10;
    std::size_t jobBytes = std::size_t{1} << 20;
    unsigned threads = 1; ///< 1: everything on the calling thread

    /// As many threads as this process may run on at once (its affinity mask), up to 16.
    static ReadTuning defaults();
};

/// Thrown when a log cannot be opened or read; nothing of it has been appended.
class LogReadError : public std::runtime_error {
public:
    enum class Kind { Unreadable, OutOfMemory };
    LogReadError(std::string path, std::string reason, Kind kind = Kind::Unreadable);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    /// Memory or a thread could not be had; the reason is "out of memory".
    bool outOfMemory() const { return m_kind == Kind::OutOfMemory; }

private:
    std::string m_path;
    std::string m_reason;
    Kind m_kind;
};

/// Reads one log file and appends its beacons to `state`; lastStamp is carried on.
/// Throws LogReadError when the file cannot be opened or read, or memory runs out.
LogStats readLogFile(const std::filesystem::path& path, DecodeState& state,
                     const FrameObserver& onFrame = {},
                     const ReadTuning& tuning = ReadTuning::defaults());

/// Reads one log file keeping no store: its beacons go to `sink` (when given) and are counted
/// in `state`. Throws as readLogFile.
LogStats scanLogFile(const std::filesystem::path& path, ScanState& state,
                     BeaconSink* sink = nullptr, const FrameObserver& onFrame = {},
                     const ReadTuning& tuning = ReadTuning::defaults());

/// Reads the logs of a list into one state, each exactly as readLogFile reads it (same store,
/// stats, carried lastStamp and errors). Logs no larger than one job are decoded ahead, several
/// side by side, since each alone would keep one thread busy: many small logs then read about
/// as fast as one log of the same bytes. The threads that decode ahead live as long as the
/// reader; one core starts none.
class LogListReader {
public:
    explicit LogListReader(std::vector<std::filesystem::path> paths,
                           const ReadTuning& tuning = ReadTuning::defaults());
    ~LogListReader();
    LogListReader(const LogListReader&) = delete;
    LogListReader& operator=(const LogListReader&) = delete;

    std::size_t size() const { return m_paths.size(); }
    const std::filesystem::path& path(std::size_t index) const { return m_paths[index]; }
    /// readLogFile(path(index), state). Any order works and logs may be left out; in list
    /// order the logs after `index` are the ones decoded ahead. A log that changes after it
    /// was decoded ahead is read as it was then.
    LogStats read(std::size_t index, DecodeState& state);

private:
    struct Ahead;

    std::vector<std::filesystem::path> m_paths;
    ReadTuning m_tuning;
    std::unique_ptr<Ahead> m_ahead;
};

/// readLogFile and scanLogFile for a log held in memory ("memory" names it in errors).
/// `textTimes` is where the text time frames of these bytes came from: time frames of their
/// own, or the station's clock written as such (live input).
LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, DecodeState& state,
                        const FrameObserver& onFrame = {},
                        const ReadTuning& tuning = ReadTuning::defaults(),
                        TimeSource textTimes = TimeSource::TextFrame);
LogStats scanLogBytes(std::span<const std::uint8_t> bytes, ScanState& state,
                      BeaconSink* sink = nullptr, const FrameObserver& onFrame = {},
                      const ReadTuning& tuning = ReadTuning::defaults());

} // namespace vesk

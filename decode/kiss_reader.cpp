#include "kiss_reader.h"

#include "beacon_list_writer.h"
#include "special_bytes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <linux/futex.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vesk {

void BeaconSink::formatStamps(std::size_t, const StampBatch&, int) {
    assert(!"a sink that reads only stamps overrides formatStamps");
}

LogStats& LogStats::operator+=(const LogStats& o) {
    frames += o.frames;
    textTimestamps += o.textTimestamps;
    binaryTimestamps += o.binaryTimestamps;
    beacons += o.beacons;
    otherFrames += o.otherFrames;
    nearMisses += o.nearMisses;
    badEscapes += o.badEscapes;
    bytesBeforeFirstFend += o.bytesBeforeFirstFend;
    unterminatedLastFrame = unterminatedLastFrame || o.unterminatedLastFrame;
    beaconsWithoutTime += o.beaconsWithoutTime;
    if (firstStamp.empty())
        firstStamp = o.firstStamp;
    if (!o.lastStamp.empty())
        lastStamp = o.lastStamp;
    return *this;
}

CivilTime civilTime(std::int64_t unixSeconds) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secondOfDay = unixSeconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from a day count.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0),         month,
            static_cast<int>(doy - (153 * mp + 2) / 5 + 1), static_cast<int>(secondOfDay / 3600),
            static_cast<int>(secondOfDay / 60 % 60),        static_cast<int>(secondOfDay % 60)};
}

std::optional<std::string> formatUtc(std::int64_t unixMillis) {
    // Floor division, so times before 1970 fall on the right day.
    std::int64_t seconds = unixMillis / 1000;
    if (unixMillis % 1000 < 0)
        --seconds;
    const CivilTime t = civilTime(seconds);
    if (t.year < 0 || t.year > 9999)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.year),
                  t.month, t.day, t.hour, t.minute, t.second);
    return std::string(text);
}

std::optional<std::string> binaryTimestamp(FrameBytes frame) {
    if (frame.size() != 9 || frame[0] != binaryTimeCommand)
        return std::nullopt;
    std::uint64_t millis = 0;
    for (std::size_t i = 1; i < 9; ++i)
        millis = millis << 8 | frame[i];
    return formatUtc(static_cast<std::int64_t>(millis));
}

void sortLogPaths(std::vector<std::string>& paths) {
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    };
    // Names that differ only in case go in byte order, so any input order gives one order.
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                          [&](char p, char q) { return lower(p) == lower(q); });
        if (x != a.end() && y != b.end())
            return lower(*x) < lower(*y);
        if (x != a.end() || y != b.end())
            return y != b.end(); // the shorter one first
        return a < b;
    });
}

namespace {

constexpr std::uint64_t toEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

/// A read that failed with errno `error`.
struct ReadFailure {
    int error;
};

/// Where a read's bytes come from.
class Source {
public:
    virtual ~Source() = default;
    /// Up to `n` bytes at `offset` (fewer only at the end of the input), in `buffer` or in
    /// memory of the source's own that stays valid for the whole read. Throws ReadFailure.
    virtual std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n,
                                               std::uint8_t* buffer) = 0;
    /// The size to plan jobs by; none for a stream, which is read once, in order.
    virtual std::uint64_t plannedSize() const = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n,
                                       std::uint8_t*) override {
        if (offset >= m_bytes.size())
            return {};
        return m_bytes.subspan(static_cast<std::size_t>(offset),
                               std::min<std::uint64_t>(n, m_bytes.size() - offset));
    }
    std::uint64_t plannedSize() const override { return m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
};

/// A regular file, read at any offset from any thread; or a pipe or device, read in order.
class FileSource final : public Source {
public:
    FileSource(int fd, bool seekable, std::uint64_t size)
        : m_fd(fd), m_seekable(seekable), m_size(size) {}
    std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n,
                                       std::uint8_t* buffer) override {
        assert(m_seekable || offset == m_position);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r =
                m_seekable ? ::pread(m_fd, buffer + got, n - got, static_cast<off_t>(offset + got))
                           : ::read(m_fd, buffer + got, n - got);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw ReadFailure{errno};
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        if (!m_seekable)
            m_position = offset + got;
        return {buffer, got};
    }
    std::uint64_t plannedSize() const override { return m_seekable ? m_size : none; }

private:
    int m_fd;
    bool m_seekable;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

/// Unescapes the raw bytes of one frame piece by piece; counts the bytes it would give and
/// the bad escapes, and writes them out while there is room.
struct Unescaper {
    bool pending = false; // the last raw byte was a FESC whose partner is still to come
    std::uint64_t length = 0;
    std::uint64_t badEscapes = 0;

    /// Appends to `out` (when given) until it holds `room` bytes.
    void feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out,
              std::size_t room) {
        const std::uint8_t* const end = p + n;
        while (p < end) {
            if (pending) {
                const std::uint8_t next = *p++;
                pending = false;
                if (next == TFEND || next == TFESC) {
                    put(out, room, next == TFEND ? FEND : FESC);
                } else {
                    // Passed through as it stands; the byte after it is not read as an escape.
                    ++badEscapes;
                    put(out, room, FESC);
                    put(out, room, next);
                }
                continue;
            }
            const auto* fesc = static_cast<const std::uint8_t*>(std::memchr(p, FESC, end - p));
            const std::uint8_t* const plainEnd = fesc ? fesc : end;
            length += static_cast<std::uint64_t>(plainEnd - p);
            if (out && out->size() < room)
                out->insert(out->end(), p,
                            p + std::min<std::size_t>(plainEnd - p, room - out->size()));
            if (!fesc)
                break;
            pending = true;
            p = fesc + 1;
        }
    }
    void finish(std::vector<std::uint8_t>* out, std::size_t room) {
        if (pending) { // a FESC last in its frame
            ++badEscapes;
            put(out, room, FESC);
            pending = false;
        }
    }

private:
    void put(std::vector<std::uint8_t>* out, std::size_t room, std::uint8_t b) {
        ++length;
        if (out && out->size() < room)
            out->push_back(b);
    }
};

/// The widest finder this processor runs.
const SpecialBytesFinder findSpecialBytes = specialBytesFinders().back();

/// The three constants that check 8 characters of the stamp form from `at` on: xored with
/// `expected` (0x30 at digits, the separator itself elsewhere), a digit leaves 0 to 9 and a
/// separator 0.
struct FormWord {
    std::uint64_t expected = 0, mustBeZero = 0, plusSix = 0;
};
constexpr FormWord formWord(int at) {
    constexpr std::string_view form = "dddd-dd-dd dd:dd:dd";
    FormWord w;
    for (int i = 0; i < 8; ++i) {
        const int shift = 8 * i;
        if (form[static_cast<std::size_t>(at + i)] == 'd') {
            w.expected |= std::uint64_t{0x30} << shift;
            w.mustBeZero |= std::uint64_t{0xF0} << shift;
            w.plusSix |= std::uint64_t{0x06} << shift;
        } else {
            w.expected |= std::uint64_t{static_cast<unsigned char>(form[at + i])} << shift;
            w.mustBeZero |= std::uint64_t{0xFF} << shift;
        }
    }
    return w;
}

template <int At> inline std::uint64_t formMismatch(const std::uint8_t* t) {
    static constexpr FormWord w = formWord(At);
    constexpr std::uint64_t digitHigh = w.plusSix / 6 * 0xF0; // 0xF0 at digits
    std::uint64_t v;
    std::memcpy(&v, t + At, sizeof v);
    const std::uint64_t x = v ^ w.expected;
    // A carry out of a digit byte only follows a mismatch that is already seen.
    return (x & w.mustBeZero) | ((x + w.plusSix) & digitHigh);
}

/// True when the 19 characters at `t` have the form dddd-dd-dd dd:dd:dd; three 8-byte loads.
inline bool isTimeForm(const std::uint8_t* t) {
    if constexpr (std::endian::native == std::endian::little) {
        return (formMismatch<0>(t) | formMismatch<8>(t) | formMismatch<11>(t)) == 0;
    } else {
        detail::PackedStamp unused;
        return detail::packCanonicalStamp(reinterpret_cast<const char*>(t), unused);
    }
}

/// One stretch of a log, [begin, end), and what its frames gave. A job owns the frames that
/// a FEND in its stretch opens; the last of them may run on past `end`.
struct Job {
    std::uint64_t begin = 0;
    std::uint64_t end = 0; ///< toEnd: to the end of the input

    LogStats stats;                 ///< counts only
    std::uint64_t firstFend = none; ///< offset of the first FEND in the stretch
    std::uint64_t bytesInStretch = 0;
    std::size_t leading = 0; ///< beacons before the job's first time
    bool sawTime = false;
    std::string lastTime; ///< text of the job's last time frame, when sawTime
    TimeSource lastTimeSource = TimeSource::None;
    bool dated = false; ///< a beacon came after a time of the job
    std::array<char, stampLength> firstDated{}, lastDated{};
    BeaconList beacons; ///< when beacons are kept; the merge dates the leading ones
    std::vector<StampBatch::Stretch> stretches; ///< when only stamps are kept
    std::vector<ChannelBytes> channels;         ///< with the stamps, when asked

    // Set by the merge, in file order.
    int firstPosition = 0;
    std::size_t fits = 0; ///< beacons that fit in the run
    std::string leadingStamp;
    TimeSource leadingSource = TimeSource::None;
    std::size_t storeAt = 0;             ///< where its beacons go in the run's store
    detail::PackedStamp leadingPacked{}; ///< leadingStamp as the run's store keeps it

    void reset(std::uint64_t from, std::uint64_t to) {
        begin = from;
        end = to;
        stats = {};
        firstFend = none;
        bytesInStretch = 0;
        leading = 0;
        sawTime = false;
        lastTime.clear();
        dated = false;
        beacons.clear();
        stretches.clear();
        channels.clear();
    }
};

/// The fewest raw bytes a stretch of stamps takes: a time frame and a beacon, each closed by
/// its FEND.
constexpr std::size_t stretchBytes = 1 + 1 + stampLength + 1 + beaconFrameLength;

/// Room for every stretch (and, with `channels`, every beacon's channel bytes) the bytes
/// [begin, end) of an input of `size` bytes (none: a stream) can hold, so they rarely move
/// while a job is scanned; the pages are touched only as they fill.
void reserveStretches(Job& job, std::uint64_t begin, std::uint64_t end, std::uint64_t size,
                      bool channels) {
    if (size != none)
        end = std::min(end, size);
    if (end <= begin)
        return;
    job.stretches.reserve(static_cast<std::size_t>((end - begin) / stretchBytes + 2));
    if (channels)
        job.channels.reserve(static_cast<std::size_t>((end - begin) / (beaconFrameLength + 1) + 2));
}

/// What a read keeps of its beacons for the store or a sink.
enum class Keep { Nothing, Beacons, Stamps, StampsAndChannels };

bool keepsStamps(Keep keep) {
    return keep == Keep::Stamps || keep == Keep::StampsAndChannels;
}

/// Reads the frames of one job and classifies them; keeps the beacons, or their stamps, when
/// asked. One per thread, reused from job to job.
class JobScanner {
public:
    /// `frameChecks`: the kept beacons get their frame check (else it is zero).
    JobScanner(Source& source, const FrameObserver* onFrame, Keep keep, bool frameChecks,
               const ReadTuning& tuning, TimeSource textTimes)
        : m_source(source), m_onFrame(onFrame), m_keep(keep == Keep::Beacons),
          m_keepStamps(keepsStamps(keep)), m_keepChannels(keep == Keep::StampsAndChannels),
          m_frameChecks(frameChecks), m_textTimes(textTimes),
          m_chunk(std::max<std::size_t>(tuning.chunkBytes, 1)),
          m_bufferBlock(
              std::make_unique_for_overwrite<std::uint8_t[]>(m_chunk + overread + pageBytes)),
          m_buffer(pageAligned(m_bufferBlock.get())),
          m_masks(
              std::make_unique_for_overwrite<std::uint64_t[]>(2 * blocksOf(m_chunk + overread))) {
        m_held.reserve(frameHoldLimit);
        m_unescaped.reserve(frameHoldLimit);
    }

    void run(Job& job) {
        m_job = &job;
        if (m_keepStamps)
            reserveStretches(job, job.begin, job.end, m_source.plannedSize(), m_keepChannels);
        m_inFrame = false;
        m_partial = false;
        m_sawTime = false;
        m_beaconAfterTime = false;
        m_lastTimeInChunk = false;
        m_lastTimeStore.clear();
        // A stream is read once: its job ends only at a FEND, where the next one begins.
        const bool stream = m_source.plannedSize() == none;
        m_more = false;
        std::uint64_t offset = job.begin;
        for (;;) {
            if (offset >= job.end && !m_inFrame && !stream)
                break; // the rest belongs to the next job
            std::size_t want = m_chunk;
            if (offset < job.end && job.end - offset <= m_chunk)
                want = static_cast<std::size_t>(job.end - offset) + overread; // its last FEND too
            else if (offset >= job.end && m_inFrame)
                want = std::min(m_chunk, overread); // the end of a frame that runs on
            // A stream's job goes on with the bytes the job before left in the buffer.
            const bool carried = !m_carry.empty();
            const std::span<const std::uint8_t> data =
                carried ? m_carry : m_source.read(offset, want, m_buffer);
            m_carry = {};
            if (stream) // until its first FEND, wherever that is
                job.bytesInStretch += data.size();
            else if (offset < job.end)
                job.bytesInStretch += std::min<std::uint64_t>(data.size(), job.end - offset);
            const bool done = scan(data, offset);
            keepLastTime();
            if (done) {
                if (stream) { // the bytes from the FEND that ended it are the next job's
                    const auto at = static_cast<std::size_t>(m_stoppedAt - data.data());
                    m_carry = data.subspan(at);
                    m_resumeAt = offset + at;
                    m_more = true;
                    if (job.firstFend == none) // all it read came before the first FEND
                        job.bytesInStretch = m_resumeAt - job.begin;
                }
                break;
            }
            offset += data.size();
            if (!carried && data.size() < want) { // the end of the input
                if (m_inFrame && m_rawLength > 0) {
                    job.stats.unterminatedLastFrame = true;
                    closePartial();
                }
                m_inFrame = false;
                m_partial = false;
                break;
            }
        }
        if (m_beaconAfterTime)
            job.lastDated = m_time;
        if (!job.stretches.empty() && job.stretches.back().beacons == 0)
            job.stretches.pop_back();
        job.sawTime = m_sawTime;
        // frame() counts every frame as one of these.
        job.stats.frames = job.stats.textTimestamps + job.stats.binaryTimestamps +
                           job.stats.beacons + job.stats.otherFrames;
        if (m_sawTime) {
            job.lastTime.swap(m_lastTimeStore);
            job.lastTimeSource = m_timeSource;
        }
    }

    /// Of a stream, read once: whether the last job stopped at a FEND before the end, and
    /// where the next job begins then (that FEND, whose bytes on are kept for it).
    bool more() const { return m_more; }
    std::uint64_t resumeAt() const { return m_resumeAt; }

private:
    static constexpr std::size_t overread = 4096;
    static constexpr std::size_t pageBytes = 4096;

    static std::uint8_t* pageAligned(std::uint8_t* p) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return p + ((pageBytes - at % pageBytes) % pageBytes);
    }

    static std::size_t blocksOf(std::size_t bytes) { return (bytes + 63) / 64; }

    /// Scans bytes at `offset`; true once a FEND at or past the job's end is reached.
    bool scan(std::span<const std::uint8_t> data, std::uint64_t offset) {
        Job& job = *m_job;
        const std::uint8_t* const base = data.data();
        const std::uint8_t* const end = base + data.size();
        const std::uint64_t stretchLeft = job.end > offset ? job.end - offset : 0;
        const std::uint8_t* frameStart = m_inFrame ? base : nullptr;
        bool escaped = false;
        assert(data.size() <= m_chunk + overread);
        const std::size_t blocks = blocksOf(data.size());
        findSpecialBytes(base, data.size(), m_masks.get());
        for (std::size_t block = 0; block < blocks; ++block) {
            const std::uint8_t* const chunk = base + 64 * block;
            std::uint64_t fends = m_masks[2 * block], fescs = m_masks[2 * block + 1];
            while (fends) {
                const int bit = std::countr_zero(fends);
                const std::uint8_t* const fend = chunk + bit;
                const bool inStretch = static_cast<std::uint64_t>(fend - base) < stretchLeft;
                const std::uint64_t upToFend = fends ^ (fends - 1); // bits 0 to `bit`
                if (frameStart) {
                    const bool frameEscaped = escaped || (fescs & upToFend);
                    if (frameStart == base && m_partial)
                        closeSpanning(base, fend, frameEscaped);
                    else
                        closeFrame(frameStart, fend, frameEscaped, offset + (frameStart - base));
                } else if (inStretch && job.firstFend == none) {
                    job.firstFend = offset + static_cast<std::uint64_t>(fend - base);
                }
                if (!inStretch) {
                    m_inFrame = false;
                    m_stoppedAt = fend;
                    return true;
                }
                fescs &= ~upToFend;
                frameStart = fend + 1;
                escaped = false;
                fends &= fends - 1;
                // Most frames end in FEND FEND: the second opens the next frame with nothing
                // to close, so it is taken here (unless it begins the next block).
                if ((fends & (upToFend + 1)) &&
                    static_cast<std::uint64_t>(frameStart - base) < stretchLeft) {
                    ++frameStart;
                    fends &= fends - 1;
                }
            }
            escaped = escaped || fescs;
        }
        m_inFrame = m_inFrame || frameStart; // an empty read has no base to start at
        if (frameStart) {
            if (!(frameStart == base && m_partial))
                startPartial(offset + (frameStart - base));
            appendPartial(frameStart, end - frameStart, escaped);
        }
        return false;
    }

    /// A frame whose raw bytes all stand in this read.
    __attribute__((always_inline)) void closeFrame(const std::uint8_t* start,
                                                   const std::uint8_t* end, bool escaped,
                                                   std::uint64_t offset) {
        const std::size_t n = static_cast<std::size_t>(end - start);
        if (n == 0)
            return;
        if (n > frameHoldLimit) [[unlikely]] {
            closeLong(start, n, escaped, offset);
            return;
        }
        // Only the unescaping is out of line: an escaped frame's tests run inline too, without
        // a call that saves the loop's registers (one call of frame() for both was slower).
        if (escaped) [[unlikely]] {
            const std::size_t length = unescapeShort(start, n);
            frame(m_short.data(), length, length, false);
        } else {
            frame(start, n, n, true);
        }
    }

    __attribute__((noinline)) void closeLong(const std::uint8_t* start, std::size_t n, bool escaped,
                                             std::uint64_t offset) {
        startPartial(offset);
        appendPartial(start, n, escaped);
        closePartial();
    }

    /// Unescapes a frame of at most frameHoldLimit raw bytes and classifies it.
    void closeEscaped(const std::uint8_t* start, std::size_t n) {
        const std::size_t length = unescapeShort(start, n);
        frame(m_short.data(), length, length, false);
    }

    /// Unescapes a frame of at most frameHoldLimit raw bytes into m_short; returns its length.
    __attribute__((noinline)) std::size_t unescapeShort(const std::uint8_t* start, std::size_t n) {
        assert(n <= frameHoldLimit);
        std::uint8_t* out = m_short.data();
        const std::uint8_t* p = start;
        const std::uint8_t* const end = start + n;
        std::uint64_t bad = 0;
        // An escape, its byte after and the bytes up to the next one: one branch a word.
        const auto escape = [&] { // at p, a FESC
            ++p;
            if (p == end) { // a FESC last in its frame
                ++bad;
                *out++ = FESC;
            } else if (*p == TFEND || *p == TFESC) {
                *out++ = *p++ == TFEND ? FEND : FESC;
            } else { // passed through as it stands; the byte after it is not an escape
                ++bad;
                *out++ = FESC;
                *out++ = *p++;
            }
        };
        while (std::endian::native == std::endian::little && end - p >= 8) {
            // The word is copied whole; where it holds a FESC, its bytes from there are
            // written again after the escape.
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            std::memcpy(out, &word, sizeof word);
            constexpr std::uint64_t ones = 0x0101010101010101;
            const std::uint64_t x = word ^ (ones * FESC); // a FESC leaves a zero byte
            // Exact up to the first zero byte (in memory order), which is all that is read.
            const std::uint64_t zeros = (x - ones) & ~x & (ones * 0x80);
            if (zeros == 0) {
                p += 8;
                out += 8;
                continue;
            }
            const int plain = std::countr_zero(zeros) / 8;
            p += plain;
            out += plain;
            escape();
        }
        while (p < end) {
            if (*p == FESC)
                escape();
            else
                *out++ = *p++;
        }
        m_job->stats.badEscapes += bad;
        return static_cast<std::size_t>(out - m_short.data());
    }

    // A frame that spans reads, or is too long to hold: its first frameHoldLimit raw bytes are
    // held, the rest only counted (and kept in a spool when a stream's frames are observed).
    void startPartial(std::uint64_t offset) {
        m_partial = true;
        m_partialOffset = offset;
        m_rawLength = 0;
        m_partialEscaped = false;
        m_held.clear();
        m_tail = {};
        m_spool.reset();
    }

    void appendPartial(const std::uint8_t* p, std::size_t n, bool escaped) {
        m_partialEscaped = m_partialEscaped || escaped;
        m_rawLength += n;
        const std::size_t take = std::min(n, frameHoldLimit - m_held.size());
        m_held.insert(m_held.end(), p, p + take);
        if (take == n)
            return;
        if (m_rawLength - (n - take) == frameHoldLimit) { // the held part is complete
            m_unescaped.clear();
            m_tail.feed(m_held.data(), m_held.size(), &m_unescaped, frameHoldLimit);
            if (m_onFrame && m_source.plannedSize() == none)
                openSpool();
        }
        m_tail.feed(p + take, n - take, nullptr, 0);
        if (m_spool && std::fwrite(p + take, 1, n - take, m_spool.get()) != n - take)
            throw ReadFailure{errno ? errno : EIO};
    }

    void closeSpanning(const std::uint8_t* base, const std::uint8_t* fend, bool escaped) {
        appendPartial(base, static_cast<std::size_t>(fend - base), escaped);
        closePartial();
    }

    void closePartial() {
        m_partial = false;
        if (m_rawLength <= frameHoldLimit) {
            const std::size_t n = m_held.size();
            if (n == 0)
                return;
            if (m_partialEscaped)
                closeEscaped(m_held.data(), n);
            else
                frame(m_held.data(), n, n, false);
            return;
        }
        m_tail.finish(nullptr, 0);
        m_job->stats.badEscapes += m_tail.badEscapes;
        if (m_onFrame)
            replayLong();
        frame(m_unescaped.data(), m_unescaped.size(), m_tail.length, false, false);
    }

    void openSpool() {
        m_spool.reset(std::tmpfile());
        if (!m_spool)
            throw ReadFailure{errno ? errno : EIO};
    }

    /// Hands a long frame to the observer in pieces, reading its raw bytes again.
    void replayLong() {
        constexpr std::size_t piece = 64 << 10;
        if (!m_replay)
            m_replay = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
        if (m_spool && std::fseek(m_spool.get(), 0, SEEK_SET) != 0)
            throw ReadFailure{errno ? errno : EIO};
        Unescaper u;
        std::vector<std::uint8_t> out;
        std::uint64_t delivered = 0;
        for (std::uint64_t done = 0; done < m_rawLength;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, m_rawLength - done));
            std::span<const std::uint8_t> raw;
            if (m_spool) {
                if (done < m_held.size()) {
                    raw = std::span(m_held).subspan(static_cast<std::size_t>(done));
                } else {
                    const std::size_t got = std::fread(m_replay.get(), 1, want, m_spool.get());
                    raw = {m_replay.get(), got};
                }
            } else {
                raw = m_source.read(m_partialOffset + done, want, m_replay.get());
            }
            if (raw.empty())
                throw ReadFailure{EIO}; // the log changed under us
            out.clear();
            u.feed(raw.data(), raw.size(), &out, raw.size() * 2);
            done += raw.size();
            if (done == m_rawLength)
                u.finish(&out, raw.size() * 2);
            if (!out.empty()) {
                (*m_onFrame)(FramePiece{out, m_tail.length, delivered});
                delivered += out.size();
            }
        }
        m_spool.reset();
    }

    /// Counts and classifies a frame: `n` of its `length` unescaped bytes are at `p`;
    /// `inRead`: they stand in the current read, which stays until the next one. Beacons and
    /// text times, nearly every frame, take the inlined path.
    __attribute__((always_inline)) void frame(const std::uint8_t* p, std::size_t n,
                                              std::uint64_t length, bool inRead,
                                              bool observe = true) {
        LogStats& stats = m_job->stats; // its frames are summed from these counts in run()
        if (m_onFrame && observe) [[unlikely]]
            (*m_onFrame)(FramePiece{{p, n}, length, 0});
        // Short frames first: a pass's other frames then cost one mispredicted branch, not
        // one for each test; beacons and times alternate, which is predicted.
        static_assert(beaconFrameLength >= 1 + stampLength);
        if (length < 1 + stampLength) {
            otherFrame(p, n, length);
            return;
        }
        if (length == beaconFrameLength && p[beaconMarkerPosition - 1] == beaconMarker) {
            ++stats.beacons;
            if (!m_sawTime) [[unlikely]] {
                ++m_job->leading;
            } else {
                m_beaconAfterTime = true;
                if (!m_job->dated) [[unlikely]] {
                    m_job->dated = true;
                    m_job->firstDated = m_time;
                }
            }
            if (m_keep)
                keepBeacon(p);
            else if (m_keepStamps)
                keepStamp(p);
            return;
        }
        if (isTimeForm(p + 1)) {
            ++stats.textTimestamps;
            const char* text = reinterpret_cast<const char*>(p) + 1;
            newTime(text, m_textTimes);
            if (inRead) { // copied once, when the read is about to be replaced
                m_lastTimeRef = {text, n - 1};
                m_lastTimeInChunk = true;
            } else {
                m_lastTimeStore.assign(text, n - 1);
                m_lastTimeInChunk = false;
            }
            return;
        }
        otherFrame(p, n, length);
    }

    __attribute__((noinline)) void keepBeacon(const std::uint8_t* p) {
        detail::PackedBeacon& beacon = BeaconListWriter(m_job->beacons).append();
        const FrameBytes frame{p, beaconFrameLength};
        decodeBeaconFields(frame, beacon);
        beacon.frameCheck =
            m_frameChecks ? beaconFrameCheck(frame) : detail::PackedBeacon{}.frameCheck;
        beacon.stamp = m_timePacked; // the merge dates those before the first time
        beacon.timeSource = m_timeSource;
    }

    // Inlined into the scan with the growth of its lists kept out of line: it runs once a
    // beacon.
    [[gnu::always_inline]] void keepStamp(const std::uint8_t* p) {
        if (m_keepChannels) {
            static_assert(ChannelTable[channelCount - 1].framePosition ==
                          ChannelTable[0].framePosition + channelCount - 1);
            std::vector<ChannelBytes>& channels = m_job->channels;
            if (channels.size() == channels.capacity()) [[unlikely]]
                grow(channels);
            ChannelBytes& bytes = channels.emplace_back();
            std::memcpy(bytes.data(), p + ChannelTable[0].framePosition - 1, channelCount);
        }
        if (m_sawTime) { // else it is dated in the merge
            // The beacon joins the stretch of the current time, which newTime() began.
            StampBatch::Stretch& stretch = m_job->stretches.back();
            if (stretch.beacons == std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
                splitStretch();
            else
                ++stretch.beacons;
        }
    }

    /// A stretch with more beacons than a count holds goes on in another of the same time.
    __attribute__((noinline)) void splitStretch() {
        std::vector<StampBatch::Stretch>& stretches = m_job->stretches;
        stretches.push_back({stretches.back().stamp, 1});
    }

    template <class T> __attribute__((noinline)) static void grow(std::vector<T>& v) {
        v.reserve(std::max<std::size_t>(2 * v.capacity(), 64));
    }

    /// A frame that is neither a beacon nor a text time: inlined but for a binary time.
    [[gnu::always_inline]] void otherFrame(const std::uint8_t* p, std::size_t n,
                                           std::uint64_t length) {
        LogStats& stats = m_job->stats;
        if (length == 9 && p[0] == binaryTimeCommand && binaryTime(p, n)) [[unlikely]]
            return;
        ++stats.otherFrames;
        if (length >= beaconMarkerPosition && p[beaconMarkerPosition - 1] == beaconMarker)
            ++stats.nearMisses;
    }

    /// Takes a binary time frame's time; false when it holds none.
    __attribute__((noinline)) bool binaryTime(const std::uint8_t* p, std::size_t n) {
        auto stamp = binaryTimestamp({p, n});
        if (!stamp)
            return false;
        ++m_job->stats.binaryTimestamps;
        newTime(stamp->data(), TimeSource::BinaryFrame);
        m_lastTimeStore = std::move(*stamp);
        m_lastTimeInChunk = false;
        return true;
    }

    /// A time frame whose first 19 characters, at `text`, have the usual form.
    [[gnu::always_inline]] void newTime(const char* text, TimeSource source) {
        if (m_beaconAfterTime) {
            m_job->lastDated = m_time;
            m_beaconAfterTime = false;
        }
        std::memcpy(m_time.data(), text, stampLength);
        if (m_keepStamps) {
            // The stretch of the beacons to come; a time without beacons leaves its place to
            // the next. Copied from the frame: reading m_time back so soon would stall.
            std::vector<StampBatch::Stretch>& stretches = m_job->stretches;
            if (stretches.empty() || stretches.back().beacons != 0) {
                if (stretches.size() == stretches.capacity()) [[unlikely]]
                    grow(stretches);
                stretches.emplace_back();
            }
            std::memcpy(stretches.back().stamp.data(), text, stampLength);
        }
        if (m_keep)
            detail::packUsualStamp(text, m_timePacked); // the form is checked
        m_timeSource = source;
        m_sawTime = true;
    }

    void keepLastTime() {
        if (m_lastTimeInChunk) {
            m_lastTimeStore.assign(m_lastTimeRef);
            m_lastTimeInChunk = false;
        }
    }

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    Source& m_source;
    const FrameObserver* m_onFrame;
    bool m_keep;
    bool m_keepStamps;
    bool m_keepChannels;
    bool m_frameChecks;
    TimeSource m_textTimes; // what a text time frame stands for
    std::size_t m_chunk;
    std::unique_ptr<std::uint8_t[]> m_bufferBlock;
    std::uint8_t* m_buffer; // in m_bufferBlock: the kernel copies into whole pages faster
    std::unique_ptr<std::uint64_t[]> m_masks; // FENDs and FESCs of each 64 bytes of a read
    Job* m_job = nullptr;
    bool m_inFrame = false; // a FEND has opened a frame that is still open

    bool m_partial = false;
    std::uint64_t m_partialOffset = 0;
    std::uint64_t m_rawLength = 0;
    bool m_partialEscaped = false;
    std::vector<std::uint8_t> m_held;
    Unescaper m_tail; // the partial frame as a whole, once it is longer than frameHoldLimit
    std::vector<std::uint8_t> m_unescaped;            // the held part of a long frame, unescaped
    std::array<std::uint8_t, frameHoldLimit> m_short; // an escaped frame, unescaped
    std::unique_ptr<std::FILE, FileCloser> m_spool;
    std::unique_ptr<std::uint8_t[]> m_replay;

    const std::uint8_t* m_stoppedAt = nullptr; // the FEND at which scan() ended its job
    std::span<const std::uint8_t> m_carry;     // a stream's bytes from there, in m_buffer
    std::uint64_t m_resumeAt = 0;
    bool m_more = false;

    bool m_sawTime = false;
    bool m_beaconAfterTime = false;
    std::array<char, stampLength> m_time{};
    detail::PackedStamp m_timePacked{};
    TimeSource m_timeSource = TimeSource::None;
    std::string_view m_lastTimeRef;
    bool m_lastTimeInChunk = false;
    std::string m_lastTimeStore;
};

/// What a read does with its beacons, and the run values it carries on.
struct Target {
    std::string& lastStamp;
    TimeSource& lastStampSource;
    int& beaconCount;
    BeaconList* store = nullptr;
    BeaconSink* sink = nullptr;
    TimeSource textTimes = TimeSource::TextFrame;

    bool frameChecks() const { return store || !sink || sink->needsFrameChecks(); }
    Keep keep() const {
        if (store)
            return Keep::Beacons;
        if (sink)
            return sink->needsBeacons()    ? Keep::Beacons
                   : sink->needsChannels() ? Keep::StampsAndChannels
                                           : Keep::Stamps;
        return Keep::Nothing;
    }
};

/// Puts the jobs' results together in file order: the counts, the times the first beacons of
/// each job take, and their run positions.
class Merger {
public:
    explicit Merger(Target& target) : m_target(target) {}

    void merge(Job& job) {
        m_stats += job.stats;
        if (!m_seenFend) {
            m_stats.bytesBeforeFirstFend +=
                job.firstFend != none ? job.firstFend - job.begin : job.bytesInStretch;
            m_seenFend = job.firstFend != none;
        }
        const std::size_t count = static_cast<std::size_t>(job.stats.beacons);
        const std::size_t at = static_cast<std::size_t>(m_target.beaconCount);
        job.fits = std::min(count, BeaconList::maxBeacons - at);
        job.firstPosition = m_target.beaconCount + 1;
        std::string& carried = m_target.lastStamp;
        job.leadingStamp.assign(carried, 0, std::min<std::size_t>(carried.size(), stampLength));
        // A time carried in without a recorded source was a text frame's.
        job.leadingSource = carried.empty() ? TimeSource::None
                            : m_target.lastStampSource == TimeSource::None
                                ? TimeSource::TextFrame
                                : m_target.lastStampSource;
        const std::size_t leading = std::min(job.leading, job.fits);
        if (leading > 0) {
            if (carried.empty()) {
                m_stats.beaconsWithoutTime += leading;
            } else {
                if (m_stats.firstStamp.empty())
                    m_stats.firstStamp = job.leadingStamp;
                m_stats.lastStamp = job.leadingStamp;
            }
        }
        if (job.dated && job.fits > leading) {
            if (m_stats.firstStamp.empty())
                m_stats.firstStamp.assign(job.firstDated.data(), stampLength);
            m_stats.lastStamp.assign(job.lastDated.data(), stampLength);
        }
        if (job.sawTime) {
            carried = job.lastTime;
            m_target.lastStampSource = job.lastTimeSource;
        }
        m_target.beaconCount += static_cast<int>(job.fits);
    }

    LogStats stats() const { return m_stats; }

private:
    Target& m_target;
    LogStats m_stats;
    bool m_seenFend = false;
};

/// Appends the merged beacons of `job` to the run's store.
void storeBeacons(BeaconList& list, const Job& job) {
    BeaconListWriter writer(list);
    const std::size_t leading = std::min(job.leading, job.fits);
    writer.appendFrom(job.beacons, job.fits, leading,
                      leading ? writer.packStamp(job.leadingStamp) : detail::PackedStamp{},
                      job.leadingSource);
}

/// Hands a merged job's stamps to the sink: those of the beacons that fit in the run.
void formatStamps(BeaconSink& sink, std::size_t slot, Job& job) {
    StampBatch batch;
    batch.leading = std::min(job.leading, job.fits);
    batch.leadingStamp = job.leadingStamp;
    if (job.fits < job.stats.beacons) { // the run is full: the rest is left out
        std::size_t room = job.fits - batch.leading;
        std::size_t kept = 0;
        while (kept < job.stretches.size() && room > 0) {
            StampBatch::Stretch& stretch = job.stretches[kept++];
            stretch.beacons =
                static_cast<std::uint32_t>(std::min<std::size_t>(stretch.beacons, room));
            room -= stretch.beacons;
        }
        job.stretches.resize(kept);
    }
    batch.stretches = job.stretches;
    if (!job.channels.empty()) {
        job.channels.resize(job.fits);
        batch.channels = job.channels;
    }
    sink.formatStamps(slot, batch, job.firstPosition);
}

/// Hands a merged job's beacons to the sink, the leading ones dated.
void formatBatch(BeaconSink& sink, std::size_t slot, Job& job) {
    if (!sink.needsBeacons()) {
        formatStamps(sink, slot, job);
        return;
    }
    BeaconListWriter writer(job.beacons);
    writer.truncate(job.fits);
    const std::size_t leading = std::min(job.leading, job.fits);
    if (leading)
        writer.setStamps(leading, writer.packStamp(job.leadingStamp), job.leadingSource);
    sink.format(slot, job.beacons, job.firstPosition);
}

std::uint64_t jobCount(std::uint64_t size, std::size_t jobBytes) {
    return size == none ? 1 : std::max<std::uint64_t>(1, (size + jobBytes - 1) / jobBytes);
}

std::pair<std::uint64_t, std::uint64_t> jobStretch(std::uint64_t j, std::uint64_t count,
                                                   std::size_t jobBytes) {
    return {j * jobBytes, j + 1 == count ? toEnd : (j + 1) * jobBytes};
}

/// Reads the jobs one after another on the calling thread.
void readInOrder(Source& source, Target& target, Merger& merger, const FrameObserver* onFrame,
                 const ReadTuning& tuning) {
    const std::size_t jobBytes = std::max<std::size_t>(tuning.jobBytes, 1);
    const std::uint64_t count = jobCount(source.plannedSize(), jobBytes);
    JobScanner scanner(source, onFrame, target.keep(), target.frameChecks(), tuning,
                       target.textTimes);
    Job job;
    if (target.sink)
        target.sink->prepare(1);
    const auto handOn = [&] {
        merger.merge(job);
        if (target.store)
            storeBeacons(*target.store, job);
        if (target.sink) {
            formatBatch(*target.sink, 0, job);
            target.sink->deliver(0);
        }
    };
    if (source.plannedSize() == none) {
        // A stream in jobs too, each read on from where the one before stopped, so that what
        // is kept of its beacons does not grow with them.
        for (std::uint64_t begin = 0;;) {
            job.reset(begin, begin + jobBytes);
            scanner.run(job);
            handOn();
            if (!scanner.more())
                break;
            begin = scanner.resumeAt();
        }
        return;
    }
    for (std::uint64_t j = 0; j < count; ++j) {
        const auto [begin, end] = jobStretch(j, count, jobBytes);
        job.reset(begin, end);
        scanner.run(job);
        handOn();
    }
}

/// Reads jobs side by side on `workers` threads, the calling thread one of them. A job is
/// scanned, merged in file order, formatted or copied into the store, and delivered in file
/// order. The steps in file order are taken without a lock by the thread that makes the next
/// one possible: a thread that finishes a job merges or delivers the run of jobs then ready,
/// unless another thread is at it, which then takes them on too; so the jobs in order never
/// wait for a thread to wake up. At most workers + 2 jobs are under way, which bounds the
/// memory.
class Pipeline {
public:
    Pipeline(Source& source, Target& target, Merger& merger, const ReadTuning& tuning,
             unsigned workers)
        : m_source(source), m_target(target), m_merger(merger), m_tuning(tuning),
          m_jobBytes(std::max<std::size_t>(tuning.jobBytes, 1)),
          m_count(jobCount(source.plannedSize(), m_jobBytes)), m_slots(slotCount(workers)) {
        if (m_target.sink)
            m_target.sink->prepare(m_slots.size());
        // What the threads need is allocated before they start: memory mapped while others
        // fault in theirs holds them all up (one lock for the process's mappings).
        const Keep keep = m_target.keep();
        if (keepsStamps(keep)) {
            for (std::size_t k = 0; k < m_slots.size(); ++k)
                reserveStretches(m_slots[k].job, 0, m_jobBytes, m_source.plannedSize(),
                                 keep == Keep::StampsAndChannels);
        }
        m_scanners.reserve(workers);
        for (unsigned i = 0; i < workers; ++i)
            m_scanners.push_back(std::make_unique<JobScanner>(
                m_source, nullptr, keep, m_target.frameChecks(), m_tuning, m_target.textTimes));
        for (unsigned i = 1; i < workers; ++i) {
            try {
                m_threads.emplace_back(&Pipeline::work, this, i);
            } catch (const std::system_error&) {
                break; // fewer workers; the calling thread reads alone if none started
            }
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() {
        stop();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    bool started() const { return !m_threads.empty(); }

    /// Works with the other threads until every job is delivered; rethrows what failed.
    void run() {
        start();
        work(0);
        stop();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    enum class State : std::uint8_t { Free, Scanning, Scanned, Merged, Formatting, Done };
    struct Slot {
        Job job;
        std::atomic<State> state{State::Free};
    };

    static std::size_t slotCount(unsigned workers) { return std::size_t{workers} + 2; }

    Slot& slot(std::uint64_t j) { return m_slots[j % m_slots.size()]; }

    bool finished() const { return m_stop.load() || m_nextEmit.load() >= m_count; }

    void start() {
        m_started.store(true);
        wake(true);
    }

    void stop() {
        m_stop.store(true);
        start();
        wake(true);
    }

    /// Tells the sleeping threads that there is something new to look at. A futex of its
    /// own: std::atomic's wait in this library now and then missed a notify, and a read went on
    /// with one thread.
    void wake(bool all = false) {
        m_epoch.fetch_add(1);
        if (m_sleepers.load() > 0)
            futex(FUTEX_WAKE_PRIVATE, all ? std::numeric_limits<int>::max() : 1);
    }

    /// Sleeps until something changed since `epoch`.
    void idle(std::uint32_t epoch) {
        // Counted first, so a wake() that does not see it changed the epoch before the
        // futex compares it.
        m_sleepers.fetch_add(1);
        if (m_epoch.load() == epoch)
            futex(FUTEX_WAIT_PRIVATE, epoch);
        m_sleepers.fetch_sub(1);
    }

    void futex(int op, std::uint32_t value) {
        static_assert(sizeof m_epoch == sizeof(std::uint32_t) &&
                      std::atomic<std::uint32_t>::is_always_lock_free);
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_epoch), op, value, nullptr,
                  nullptr, 0);
    }

    void work(unsigned index) {
        // Until every thread is made: making one maps its stack, which holds up the page
        // faults of those already reading.
        for (std::uint32_t epoch = m_epoch.load(); !m_started.load(); epoch = m_epoch.load())
            idle(epoch);
        try {
            JobScanner& scanner = *m_scanners[index];
            for (;;) {
                // Read before looking for work, so a change after the look wakes it.
                const std::uint32_t epoch = m_epoch.load();
                if (finished())
                    break;
                if (formatOne())
                    continue;
                std::uint64_t j;
                if (claimScan(j)) {
                    scan(scanner, j);
                    continue;
                }
                idle(epoch);
            }
        } catch (...) {
            {
                std::lock_guard lock(m_errorMutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
            stop();
        }
    }

    /// Takes the next job to scan, when its slot is free.
    bool claimScan(std::uint64_t& j) {
        j = m_nextScan.load();
        while (j < m_count && j < m_nextEmit.load() + m_slots.size()) {
            if (m_nextScan.compare_exchange_weak(j, j + 1))
                return true;
        }
        return false;
    }

    void scan(JobScanner& scanner, std::uint64_t j) {
        Slot& s = slot(j);
        s.state.store(State::Scanning);
        const auto [begin, end] = jobStretch(j, m_count, m_jobBytes);
        s.job.reset(begin, end);
        scanner.run(s.job);
        s.state.store(State::Scanned);
        mergeReady();
        // Its own job next, while its bytes are still in this core's cache.
        State merged = State::Merged;
        if (s.state.compare_exchange_strong(merged, State::Formatting))
            handOn(j);
    }

    /// Formats the oldest merged job that nobody took yet; false when there is none.
    bool formatOne() {
        const std::uint64_t end = m_nextMerge.load();
        for (std::uint64_t j = m_nextEmit.load(); j < end; ++j) {
            State merged = State::Merged;
            if (slot(j).state.compare_exchange_strong(merged, State::Formatting)) {
                handOn(j);
                return true;
            }
        }
        return false;
    }

    void handOn(std::uint64_t j) {
        Job& job = slot(j).job;
        if (m_target.sink) {
            formatBatch(*m_target.sink, j % m_slots.size(), job);
        } else {
            BeaconListWriter(*m_target.store)
                .fill(job.storeAt, job.beacons, job.fits, std::min(job.leading, job.fits),
                      job.leadingPacked, job.leadingSource);
        }
        slot(j).state.store(State::Done);
        deliverReady();
    }

    /// Merges the scanned jobs next in file order, unless another thread is at it: that one
    /// sees them when it lets go.
    void mergeReady() {
        const bool handOnNeeded = m_target.sink || m_target.store;
        for (;;) {
            if (m_merging.exchange(true))
                return;
            std::uint64_t j = m_nextMerge.load();
            std::uint64_t merged = 0;
            while (j < m_count && slot(j).state.load() == State::Scanned) {
                merge(slot(j).job);
                slot(j).state.store(handOnNeeded ? State::Merged : State::Done);
                m_nextMerge.store(++j);
                ++merged;
            }
            m_merging.store(false);
            // The caller takes one of them; the others are for the threads that wait.
            for (std::uint64_t k = 1; k < merged; ++k)
                wake();
            if (!handOnNeeded && merged > 0)
                deliverReady();
            if (!(j < m_count && slot(j).state.load() == State::Scanned))
                return;
        }
    }

    /// Delivers the done jobs next in file order, unless another thread is at it.
    void deliverReady() {
        for (;;) {
            if (m_delivering.exchange(true))
                return;
            std::uint64_t j = m_nextEmit.load();
            while (j < m_count && slot(j).state.load() == State::Done && !m_stop.load()) {
                if (m_target.sink)
                    m_target.sink->deliver(j % m_slots.size());
                slot(j).state.store(State::Free);
                m_nextEmit.store(++j);
                wake(j == m_count); // a slot to scan into; at the end, every thread stops
            }
            m_delivering.store(false);
            if (!(j < m_count && slot(j).state.load() == State::Done) || m_stop.load())
                return;
        }
    }

    /// Merges the next job in file order: its counts, dates and run positions; when it goes
    /// into the store, its range there. One job at a time.
    void merge(Job& job) {
        m_merger.merge(job);
        if (m_target.store) {
            // The block table is reserved whole, so the store may grow while other jobs are
            // copied in.
            BeaconListWriter writer(*m_target.store);
            assert(writer.reserved() >= BeaconList::maxBeacons);
            job.storeAt = writer.size();
            if (std::min(job.leading, job.fits) > 0)
                job.leadingPacked = writer.packStamp(job.leadingStamp);
            writer.extend(job.fits);
        }
    }

    Source& m_source;
    Target& m_target;
    Merger& m_merger;
    ReadTuning m_tuning;
    std::size_t m_jobBytes;
    std::uint64_t m_count;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<JobScanner>> m_scanners; // one a thread
    std::vector<std::thread> m_threads;
    std::atomic<std::uint64_t> m_nextScan{0}, m_nextMerge{0}, m_nextEmit{0};
    std::atomic<bool> m_merging{false}, m_delivering{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::atomic<std::uint32_t> m_epoch{0}; ///< changes whenever there may be more to do
    std::atomic<int> m_sleepers{0};
    std::mutex m_errorMutex;
    std::exception_ptr m_error;
};

/// Runs `read(merger)` for the log `name` into `target`; on failure puts the run values back
/// as they were and throws LogReadError.
template <class Read> LogStats guardedRead(const std::string& name, Target& target, Read read) {
    const std::string stampBefore = target.lastStamp;
    const TimeSource sourceBefore = target.lastStampSource;
    const int countBefore = target.beaconCount;
    const auto rollBack = [&] {
        target.lastStamp = stampBefore;
        target.lastStampSource = sourceBefore;
        target.beaconCount = countBefore;
        if (target.store)
            BeaconListWriter(*target.store).truncate(static_cast<std::size_t>(countBefore));
    };
    try {
        Merger merger(target);
        read(merger);
        return merger.stats();
    } catch (const ReadFailure& failure) {
        rollBack();
        throw LogReadError(name, std::strerror(failure.error));
    } catch (const std::bad_alloc&) {
        rollBack();
        throw LogReadError(name, "out of memory", LogReadError::Kind::OutOfMemory);
    } catch (...) {
        rollBack();
        throw;
    }
}

/// Reads `source` into `target`; on failure puts the run values back as they were.
LogStats readLog(Source& source, const std::string& name, Target& target,
                 const FrameObserver& onFrame, const ReadTuning& tuning) {
    return guardedRead(name, target, [&](Merger& merger) {
        const std::uint64_t jobs =
            jobCount(source.plannedSize(), std::max<std::size_t>(tuning.jobBytes, 1));
        // Frames are observed in file order; a stream is read once, in order.
        const unsigned workers =
            onFrame || source.plannedSize() == none
                ? 1
                : static_cast<unsigned>(std::min<std::uint64_t>(tuning.threads, jobs));
        std::optional<Pipeline> pipeline;
        if (workers > 1) {
            // The whole block table (128 KiB): the workers copy into the store as it grows.
            if (target.store)
                BeaconListWriter(*target.store).reserve(BeaconList::maxBeacons);
            pipeline.emplace(source, target, merger, tuning, workers);
        }
        if (pipeline && pipeline->started())
            pipeline->run();
        else
            readInOrder(source, target, merger, onFrame ? &onFrame : nullptr, tuning);
    });
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

LogStats readFile(const std::filesystem::path& path, Target& target, const FrameObserver& onFrame,
                  const ReadTuning& tuning) {
    const std::string shownPath = path.string();
    const FdCloser file{::open(shownPath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        throw LogReadError(shownPath, std::strerror(errno));
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        throw LogReadError(shownPath, std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw LogReadError(shownPath, std::strerror(EISDIR));
    const bool regular = S_ISREG(info.st_mode);
    if (regular)
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileSource source(file.fd, regular, regular ? static_cast<std::uint64_t>(info.st_size) : 0);
    return readLog(source, shownPath, target, onFrame, tuning);
}

/// The store's count as a run count; the store is never larger than maxBeacons.
struct StoreCount {
    explicit StoreCount(const BeaconList& list) : count(list.beaconCount()) {}
    int count;
};

} // namespace

ReadTuning ReadTuning::defaults() {
    ReadTuning tuning;
    cpu_set_t set;
    int cores = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores <= 0)
        cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    tuning.threads = static_cast<unsigned>(std::clamp(cores, 1, 16));
    return tuning;
}

LogReadError::LogReadError(std::string path, std::string reason, Kind kind)
    : std::runtime_error("cannot read " + path + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)), m_kind(kind) {}

LogStats readLogFile(const std::filesystem::path& path, DecodeState& state,
                     const FrameObserver& onFrame, const ReadTuning& tuning) {
    StoreCount count(state.beacons);
    const int first = count.count + 1;
    Target target{state.lastStamp, state.lastStampSource, count.count, &state.beacons, nullptr};
    const LogStats stats = readFile(path, target, onFrame, tuning);
    state.beacons.recordLog(path.string(), first);
    return stats;
}

LogStats scanLogFile(const std::filesystem::path& path, ScanState& state, BeaconSink* sink,
                     const FrameObserver& onFrame, const ReadTuning& tuning) {
    Target target{state.lastStamp, state.lastStampSource, state.beaconCount, nullptr, sink};
    return readFile(path, target, onFrame, tuning);
}

LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, DecodeState& state,
                        const FrameObserver& onFrame, const ReadTuning& tuning,
                        TimeSource textTimes) {
    StoreCount count(state.beacons);
    Target target{state.lastStamp, state.lastStampSource, count.count, &state.beacons, nullptr,
                  textTimes};
    MemorySource source(bytes);
    return readLog(source, "memory", target, onFrame, tuning);
}

LogStats scanLogBytes(std::span<const std::uint8_t> bytes, ScanState& state, BeaconSink* sink,
                      const FrameObserver& onFrame, const ReadTuning& tuning) {
    Target target{state.lastStamp, state.lastStampSource, state.beaconCount, nullptr, sink};
    MemorySource source(bytes);
    return readLog(source, "memory", target, onFrame, tuning);
}

/// Decodes the small logs ahead of the one being read on threads of its own, at most two logs
/// a thread at a time (what a read of one log keeps under way), so the memory stays bounded
/// however long the list. Each log is one job, scanned as a read of one job on the calling
/// thread scans it; the merge in list order stays with read().
struct LogListReader::Ahead {
    enum class State { Untried, Scanning, Ready, Unfit, Taken };
    struct Slot {
        State state = State::Untried;
        std::optional<Job> job;
    };

    Ahead(const std::vector<std::filesystem::path>& paths, const ReadTuning& tuning)
        : paths(paths), tuning(tuning), slots(paths.size()),
          maxAhead(std::size_t{2} * std::max(tuning.threads, 1u)) {}
    ~Ahead() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        workCv.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    void start(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                workers.emplace_back(&Ahead::work, this);
            } catch (const std::system_error&) {
                break; // fewer threads; the logs nobody decoded ahead are read in their turn
            }
        }
    }

    /// The decoded job of log `index`, once it is no longer being decoded; nullopt when the
    /// caller is to read it itself.
    std::optional<Job> take(std::size_t index) {
        std::unique_lock lock(mutex);
        next = std::max(next, index + 1);
        Slot& slot = slots[index];
        // While it is being decoded, the calling thread decodes the next one ahead: on few
        // cores it is needed for that.
        while (slot.state == State::Scanning) {
            if (!step(lock)) {
                waitedFor = index;
                doneCv.wait(lock);
                waitedFor = none;
            }
        }
        std::optional<Job> job;
        if (slot.state == State::Ready) {
            job = std::move(slot.job);
            slot.job.reset();
            --ahead;
        }
        const bool freed = job.has_value();
        slot.state = State::Taken;
        lock.unlock();
        if (freed)
            workCv.notify_one(); // room for one more log ahead
        return job;
    }

private:
    void work() {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (!step(lock))
                workCv.wait(lock);
        }
    }

    /// Decodes the next log ahead, if there is room; false when there is nothing to do.
    /// Called with the lock held; releases it while decoding.
    bool step(std::unique_lock<std::mutex>& lock) {
        while (next < slots.size() && ahead < maxAhead) {
            const std::size_t index = next++;
            Slot& slot = slots[index];
            if (slot.state != State::Untried)
                continue;
            slot.state = State::Scanning;
            ++ahead;
            lock.unlock();
            std::optional<Job> job = decode(paths[index]);
            lock.lock();
            if (job) {
                slot.job = std::move(job);
                slot.state = State::Ready;
            } else {
                slot.state = State::Unfit;
                --ahead;
            }
            if (waitedFor == index)
                doneCv.notify_one();
            return true;
        }
        return false;
    }

    /// Only a regular file of one job: a larger log is read side by side on its own, and a
    /// pipe or device once, in its turn (opening a FIFO could block, too). A log that cannot
    /// be opened or read here is read again in its turn, which reports why.
    std::optional<Job> decode(const std::filesystem::path& path) const {
        try {
            const std::string name = path.string();
            struct stat info;
            if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                return std::nullopt;
            const FdCloser file{::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
            if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                jobCount(static_cast<std::uint64_t>(info.st_size),
                         std::max<std::size_t>(tuning.jobBytes, 1)) != 1)
                return std::nullopt;
            FileSource source(file.fd, true, static_cast<std::uint64_t>(info.st_size));
            JobScanner scanner(source, nullptr, Keep::Beacons, true, tuning, TimeSource::TextFrame);
            std::optional<Job> job(std::in_place);
            job->reset(0, toEnd);
            scanner.run(*job);
            return job;
        } catch (...) {
            return std::nullopt;
        }
    }

    const std::vector<std::filesystem::path>& paths;
    const ReadTuning tuning;
    std::vector<Slot> slots;
    const std::size_t maxAhead;
    std::size_t next = 0;         ///< the next log to decode ahead
    std::size_t ahead = 0;        ///< logs being decoded or decoded and not yet taken
    std::size_t waitedFor = none; ///< the log read() waits for
    bool stop = false;
    std::mutex mutex;
    std::condition_variable workCv, doneCv; // one wakes a worker, the other read()
    std::vector<std::thread> workers;
};

LogListReader::LogListReader(std::vector<std::filesystem::path> paths, const ReadTuning& tuning)
    : m_paths(std::move(paths)), m_tuning(tuning) {}

LogListReader::~LogListReader() = default;

LogStats LogListReader::read(std::size_t index, DecodeState& state) {
    assert(index < m_paths.size());
    // One core reads every log on the calling thread; with more, the threads that decode
    // ahead start with the first read, when the list is no longer empty and is read.
    if (!m_ahead && m_tuning.threads > 1 && m_paths.size() > 1) {
        m_ahead = std::make_unique<Ahead>(m_paths, m_tuning);
        m_ahead->start(m_tuning.threads - 1);
    }
    std::optional<Job> job = m_ahead ? m_ahead->take(index) : std::nullopt;
    const std::filesystem::path& path = m_paths[index];
    if (!job)
        return readLogFile(path, state, {}, m_tuning);
    StoreCount count(state.beacons);
    const int first = count.count + 1;
    Target target{state.lastStamp, state.lastStampSource, count.count, &state.beacons, nullptr};
    const LogStats stats = guardedRead(path.string(), target, [&](Merger& merger) {
        merger.merge(*job);
        storeBeacons(state.beacons, *job);
    });
    state.beacons.recordLog(path.string(), first);
    return stats;
}

} // namespace vesk

#include "kiss_reader.h"

#include "beacon_list_writer.h"
#include "worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace vesk {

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

std::optional<std::string> formatUtc(std::int64_t unixMillis) {
    // Floor division, so times before 1970 fall on the right day.
    std::int64_t seconds = unixMillis / 1000;
    if (unixMillis % 1000 < 0)
        --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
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

/// The beacons and counts of one run of whole frames. Beacons before the run's first time
/// are dated by the merge, with the time the runs before it ended on.
struct Piece {
    std::vector<detail::PackedBeacon> beacons;
    std::size_t leading = 0; // beacons before the run's first time
    bool sawTime = false;
    std::string lastStamp; // after the run, when sawTime
    detail::PackedStamp packed{};
    TimeSource source = TimeSource::None; // of `packed`
    LogStats stats;

    void reset() {
        beacons.clear();
        leading = 0;
        sawTime = false;
        stats = {};
    }
};

/// Classifies the frames of one run and decodes its beacons into a Piece.
class PieceDecoder {
public:
    PieceDecoder(Piece& piece, const FrameObserver* onFrame)
        : m_piece(piece), m_onFrame(onFrame), m_deframer(Handler{this}, true) {}

    void run(std::span<const std::uint8_t> bytes, bool last) {
        m_piece.beacons.reserve(bytes.size() / beaconFrameLength + 1);
        m_bytes = bytes;
        m_deframer.feed(bytes);
        if (last)
            m_deframer.finish();
        keepLastStamp();
        m_piece.stats.badEscapes = m_deframer.badEscapes();
    }

private:
    struct Handler {
        PieceDecoder* decoder;
        void operator()(FrameBytes frame) const { decoder->handle(frame); }
    };

    void handle(FrameBytes frame) {
        LogStats& stats = m_piece.stats;
        ++stats.frames;
        if (m_onFrame)
            (*m_onFrame)(frame);
        if (isBeaconFrame(frame)) {
            detail::PackedBeacon& beacon = m_piece.beacons.emplace_back();
            decodeBeacon(frame, beacon);
            if (m_piece.sawTime) {
                beacon.stamp = m_piece.packed;
                beacon.timeSource = m_piece.source;
            } else
                ++m_piece.leading;
            ++stats.beacons;
            return;
        }
        const char* text = reinterpret_cast<const char*>(frame.data()) + 1;
        if (frame.size() >= 1 + stampLength && detail::packCanonicalStamp(text, m_piece.packed)) {
            // Checked and packed in one pass; the beacons it dates copy the packed time.
            ++stats.textTimestamps;
            m_piece.sawTime = true;
            m_piece.source = TimeSource::TextFrame;
            // Only the last time of the piece is kept: while it stands in the piece's own
            // bytes, its text is copied once, at the end.
            if (frame.data() >= m_bytes.data() &&
                frame.data() + frame.size() <= m_bytes.data() + m_bytes.size()) {
                m_lastTime = std::string_view(text, frame.size() - 1);
            } else {
                m_piece.lastStamp.assign(text, frame.size() - 1);
                m_lastTime = {};
            }
            return;
        }
        if (auto stamp = binaryTimestamp(frame)) {
            ++stats.binaryTimestamps;
            m_piece.lastStamp = std::move(*stamp);
            m_lastTime = {};
            detail::packCanonicalStamp(m_piece.lastStamp.data(), m_piece.packed);
            m_piece.sawTime = true;
            m_piece.source = TimeSource::BinaryFrame;
            return;
        }
        ++stats.otherFrames;
        if (frame.size() >= beaconMarkerPosition && frame[beaconMarkerPosition - 1] == beaconMarker)
            ++stats.nearMisses;
    }

    void keepLastStamp() {
        if (m_lastTime.data())
            m_piece.lastStamp.assign(m_lastTime);
    }

    Piece& m_piece;
    const FrameObserver* m_onFrame;
    std::span<const std::uint8_t> m_bytes;
    std::string_view m_lastTime; // the piece's last text time, while in m_bytes
    BasicKissDeframer<Handler> m_deframer;
};

/// Decodes a log block by block into a run state. The whole frames of a block are cut into
/// pieces at FENDs (every FEND ends a frame) and decoded side by side; the pieces are then
/// appended in order, so the store is the same as from one pass.
class LogDecoder {
public:
    LogDecoder(DecodeState& state, const FrameObserver& onFrame, const ReadTuning& tuning)
        : m_state(state), m_onFrame(onFrame ? &onFrame : nullptr), m_tuning(tuning),
          m_firstPosition(state.beacons.beaconCount() + 1) {
        m_stampCanonical = m_state.lastStamp.size() >= stampLength &&
                           detail::packCanonicalStamp(m_state.lastStamp.data(), m_stamp);
        // A time carried in without a recorded source was a text frame's.
        m_source = m_state.lastStamp.empty()                     ? TimeSource::None
                   : m_state.lastStampSource == TimeSource::None ? TimeSource::TextFrame
                                                                 : m_state.lastStampSource;
    }

    void feed(std::span<const std::uint8_t> block) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* const end = p + block.size();
        if (p == end)
            return;
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, end - p));
        if (!m_seenFend) {
            if (!fend) {
                m_stats.bytesBeforeFirstFend += block.size();
                return;
            }
            m_stats.bytesBeforeFirstFend += fend - p;
            m_seenFend = true;
            p = fend + 1;
        } else if (!m_partial.empty()) {
            // The frame carried over from the block before ends at this block's first FEND.
            if (!fend) {
                m_partial.insert(m_partial.end(), p, end);
                return;
            }
            m_partial.insert(m_partial.end(), p, fend + 1);
            decodePieces({m_partial}, false);
            m_partial.clear();
            p = fend + 1;
        }
        const std::uint8_t* lastFend = end;
        while (lastFend != p && lastFend[-1] != FEND)
            --lastFend;
        if (lastFend != p)
            decodePieces({p, lastFend}, false);
        m_partial.assign(lastFend, end);
    }

    LogStats finish() {
        if (!m_partial.empty()) {
            m_stats.unterminatedLastFrame = true;
            decodePieces({m_partial}, true);
            m_partial.clear();
        }
        if (m_firstDated > 0) {
            m_stats.firstStamp = m_state.beacons.stamp(m_firstDated).str();
            m_stats.lastStamp = m_state.beacons.stamp(m_lastDated).str();
        }
        return m_stats;
    }

    int firstPosition() const { return m_firstPosition; }

private:
    void decodePieces(std::span<const std::uint8_t> bytes, bool last) {
        std::size_t count = 1;
        if (!m_onFrame && !last && m_tuning.threads > 1) // frames are observed in file order
            count = std::clamp<std::size_t>(bytes.size() /
                                                std::max<std::size_t>(m_tuning.minPieceBytes, 1),
                                            1, m_tuning.threads);
        if (m_pieces.size() < count)
            m_pieces.resize(count);
        // Each piece ends just after a FEND, so it starts and ends on frame boundaries.
        std::vector<std::span<const std::uint8_t>> spans;
        const std::uint8_t* from = bytes.data();
        const std::uint8_t* const end = from + bytes.size();
        for (std::size_t i = 1; i < count && from < end; ++i) {
            const std::uint8_t* target = std::max(from, bytes.data() + bytes.size() * i / count);
            const auto* fend =
                static_cast<const std::uint8_t*>(std::memchr(target, FEND, end - target));
            const std::uint8_t* to = fend ? fend + 1 : end;
            spans.emplace_back(from, to);
            from = to;
        }
        if (from < end || spans.empty())
            spans.emplace_back(from, end);

        const auto decode = [this, last](std::size_t i, std::span<const std::uint8_t> span) {
            m_pieces[i].reset();
            PieceDecoder(m_pieces[i], m_onFrame).run(span, last);
        };
        inParallel(spans.size(), [&](std::size_t i) { decode(i, spans[i]); });

        // In file order: each piece's first beacons take the time the pieces before it ended
        // on; then the pieces are copied into the store side by side.
        BeaconListWriter list(m_state.beacons);
        std::size_t at = list.size();
        struct Place {
            std::size_t first;
            detail::PackedStamp stamp;
            TimeSource source;
        };
        std::vector<Place> places;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            places.push_back(
                {at, m_stampCanonical ? m_stamp : list.packStamp(m_state.lastStamp), m_source});
            at += merge(m_pieces[i], at);
        }
        list.extend(at - list.size());
        inParallel(spans.size(), [&](std::size_t i) {
            const Piece& piece = m_pieces[i];
            const Place& place = places[i];
            const std::size_t room = at - place.first;
            std::span<const detail::PackedBeacon> beacons(piece.beacons);
            list.write(place.first, beacons.first(std::min(room, beacons.size())), piece.leading,
                       place.stamp, place.source);
        });
    }

    template <class Work> void inParallel(std::size_t count, const Work& work) {
        m_pool.run(count, work);
    }

    /// Counts a decoded piece that will stand at store index `at`; returns how many of its
    /// beacons fit.
    std::size_t merge(const Piece& piece, std::size_t at) {
        const std::size_t fits = std::min(piece.beacons.size(), BeaconList::maxBeacons - at);
        const bool dated = !m_state.lastStamp.empty();
        const std::size_t leading = std::min(piece.leading, fits);
        if (!dated)
            m_stats.beaconsWithoutTime += leading;
        const std::size_t firstDated = at + 1 + (dated ? 0 : leading);
        if (firstDated <= at + fits) {
            if (m_firstDated == 0)
                m_firstDated = static_cast<int>(firstDated);
            m_lastDated = static_cast<int>(at + fits);
        }
        if (piece.sawTime) {
            m_state.lastStamp = piece.lastStamp;
            m_state.lastStampSource = piece.source;
            m_source = piece.source;
            m_stamp = piece.packed;
            m_stampCanonical = true;
        }
        m_stats += piece.stats; // a piece counts frames only; the rest is the log's
        return fits;
    }

    DecodeState& m_state;
    const FrameObserver* m_onFrame;
    ReadTuning m_tuning;
    LogStats m_stats;
    int m_firstPosition;
    detail::PackedStamp m_stamp{};
    bool m_stampCanonical = false;          // m_stamp holds lastStamp's time
    TimeSource m_source = TimeSource::None; // where lastStamp came from
    bool m_seenFend = false;
    int m_firstDated = 0;
    int m_lastDated = 0;
    std::vector<std::uint8_t> m_partial; // a frame carried over to the next block, FEND-less
    std::vector<Piece> m_pieces;
    WorkerPool m_pool;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

ReadTuning ReadTuning::defaults() {
    ReadTuning tuning;
    tuning.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return tuning;
}

LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, DecodeState& state,
                        const FrameObserver& onFrame, const ReadTuning& tuning) {
    LogDecoder decoder(state, onFrame, tuning);
    const std::size_t block = std::max<std::size_t>(tuning.blockSize, 1);
    for (std::size_t i = 0; i < bytes.size(); i += block)
        decoder.feed(bytes.subspan(i, std::min(block, bytes.size() - i)));
    return decoder.finish();
}

LogReadError::LogReadError(std::string path, std::string reason)
    : std::runtime_error("cannot read " + path + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)) {}

LogStats readLogFile(const std::filesystem::path& path, DecodeState& state,
                     const FrameObserver& onFrame, const ReadTuning& tuning) {
    const std::string shownPath = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw LogReadError(shownPath, std::strerror(EISDIR));
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(shownPath.c_str(), "rb"));
    if (!file)
        throw LogReadError(shownPath, std::strerror(errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0); // our blocks go straight to read(2)

    const std::string stampBefore = state.lastStamp;
    const TimeSource sourceBefore = state.lastStampSource;
    LogDecoder decoder(state, onFrame, tuning);
    const std::size_t blockSize = std::max<std::size_t>(tuning.blockSize, 1);
    const auto read = [&file, blockSize](std::uint8_t* block) {
        const std::size_t n = std::fread(block, 1, blockSize, file.get());
        return std::pair(n, n < blockSize && std::ferror(file.get()) ? (errno ? errno : EIO) : 0);
    };
    // With threads to spare, the next block is read while this one is decoded.
    const bool ahead = tuning.threads > 1;
    std::unique_ptr<std::uint8_t[]> blocks[2] = {
        std::make_unique_for_overwrite<std::uint8_t[]>(blockSize),
        ahead ? std::make_unique_for_overwrite<std::uint8_t[]>(blockSize) : nullptr};
    std::future<std::pair<std::size_t, int>> next;
    if (ahead)
        next = std::async(std::launch::async, read, blocks[0].get());
    for (int current = 0;; current = ahead ? 1 - current : 0) {
        const auto [n, error] = ahead ? next.get() : read(blocks[current].get());
        if (error) {
            BeaconListWriter(state.beacons)
                .truncate(static_cast<std::size_t>(decoder.firstPosition() - 1));
            state.lastStamp = stampBefore;
            state.lastStampSource = sourceBefore;
            throw LogReadError(shownPath, std::strerror(error));
        }
        const bool more = n == blockSize;
        if (more && ahead)
            next = std::async(std::launch::async, read, blocks[1 - current].get());
        decoder.feed({blocks[current].get(), n});
        if (!more)
            break;
    }
    LogStats stats = decoder.finish();
    state.beacons.recordLog(shownPath, decoder.firstPosition());
    return stats;
}

} // namespace vesk

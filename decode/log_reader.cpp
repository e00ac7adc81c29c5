#include "log_reader.h"

#include "frame_kind.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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

LogReadError::LogReadError(std::string path, std::string reason, Kind kind)
    : std::runtime_error("cannot read " + path + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)), m_kind(kind) {}

LogDecoder::LogDecoder(const FrameObserver* onFrame)
    : m_onFrame(onFrame), m_deframer(onFrame ? 0 : frameHoldLimit) {}

void LogDecoder::frame(const KissFrame& f) {
    if (m_onFrame)
        (*m_onFrame)(f);
    ++m_stats.frames;
    const FrameClass frameClass = classifyFrame(f.bytes, f.length);
    switch (const FrameKind kind = frameClass.kind) {
    case FrameKind::Beacon:
        ++m_stats.beacons;
        if (!m_sawTime) {
            ++m_leading;
        } else if (!m_timeIsTime) {
            ++m_untimed;
        } else {
            if (m_firstTimed == none)
                m_firstTimed = m_pending.size();
            m_lastTimed = m_pending.size();
        }
        m_pending.push_back(decodeBeacon(f.bytes, m_time, m_timeSource));
        break;
    case FrameKind::TextTime:
    case FrameKind::BinaryTime:
        ++(kind == FrameKind::TextTime ? m_stats.textTimestamps : m_stats.binaryTimestamps);
        m_time = frameClass.stamp;
        m_timeIsTime = m_clock.secondsOrNone(m_time) != noTime;
        m_timeSource = kind == FrameKind::TextTime ? TimeSource::TextFrame : m_binarySource;
        m_sawTime = true;
        break;
    case FrameKind::NearMiss:
        ++m_stats.nearMisses;
        [[fallthrough]];
    case FrameKind::Other:
        ++m_stats.otherFrames;
        break;
    }
}

void LogDecoder::feed(std::span<const std::uint8_t> bytes) {
    m_deframer.feed(bytes, [this](const KissFrame& f) { frame(f); });
}

void LogDecoder::finish() {
    m_deframer.finish([this](const KissFrame& f) { frame(f); });
    m_stats.badEscapes = m_deframer.badEscapes();
    m_stats.bytesBeforeFirstFend = m_deframer.bytesBeforeFirstFend();
    m_stats.unterminatedLastFrame = m_deframer.unterminatedLastFrame();
}

void LogDecoder::reserve(std::uint64_t bytes) {
    // A beacon frame takes 48 bytes and a FEND at the least.
    m_pending.reserve(static_cast<std::size_t>(bytes / (beaconFrameLength + 1) + 1));
}

void LogDecoder::appendTo(DecodeState& state) {
    m_stats.badEscapes = m_deframer.badEscapes();
    m_stats.bytesBeforeFirstFend = m_deframer.bytesBeforeFirstFend();
    if (!m_pending.empty()) {
        // The beacons before this decoder's first time frame take the time carried in.
        for (std::size_t i = 0; i < m_leading; ++i) {
            m_pending[i].stamp = state.lastStamp;
            m_pending[i].timeSource =
                state.lastStamp.empty() ? TimeSource::None : state.lastStampSource;
        }
        const bool carriedTime = m_leading > 0 && state.lastStamp.seconds().has_value();
        m_stats.beaconsWithoutTime += (carriedTime ? 0 : m_leading) + m_untimed;
        const std::size_t first = carriedTime ? 0 : m_firstTimed;
        const std::size_t last = m_lastTimed != none ? m_lastTimed
                                 : carriedTime       ? m_leading - 1
                                                     : none;
        if (first != none && m_stats.firstStamp.empty())
            m_stats.firstStamp = m_pending[first].stamp.text().str();
        if (last != none)
            m_stats.lastStamp = m_pending[last].stamp.text().str();
        state.beacons.append(std::move(m_pending));
        m_pending.clear(); // taken over, or copied and kept for the next beacons
    }
    m_leading = 0;
    m_untimed = 0;
    m_firstTimed = m_lastTimed = none;
    if (m_sawTime) {
        state.lastStamp = m_time;
        state.lastStampSource = m_timeSource;
    }
}

namespace {

/// Throws the LogReadError of system error `error` for the log at `path`.
[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw LogReadError(path.string(), std::generic_category().message(error ? error : EIO));
}

constexpr std::size_t blockBytes = std::size_t{128} << 10;
/// Regular files are read side by side in pieces of this size, cut at FENDs.
constexpr std::uint64_t pieceBytes = std::uint64_t{2} << 20;
constexpr unsigned maxThreads = 8;

/// A stretch of one log: from the first FEND at or after `begin` (the log's start for the
/// first piece) to the first FEND at or after `end`, that FEND included; the last piece of a
/// log reads on to its end. A FEND never stands inside a frame, so the pieces decode on
/// their own, and the FEND that ends one piece opens the next.
struct Piece {
    std::size_t log = 0;
    std::uint64_t begin = 0, end = 0;
    bool last = true;
    std::optional<LogDecoder> decoder;
    std::exception_ptr error;
    bool done = false;
};

const std::uint8_t* findFend(const std::uint8_t* p, const std::uint8_t* end) {
    return p == end ? nullptr
                    : static_cast<const std::uint8_t*>(
                          std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
}

/// Decodes `piece` into a decoder of its own; `buffer` is the thread's, kept from piece to
/// piece.
void decodePiece(const std::filesystem::path& path, Piece& piece, const ReadOptions& options,
                 std::unique_ptr<std::uint8_t[]>& buffer) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        fail(path, static_cast<int>(std::errc::is_a_directory));
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0); // the blocks go straight to the system
    errno = 0;
    in.open(path, std::ios::binary);
    if (in && piece.begin > 0)
        in.seekg(static_cast<std::streamoff>(piece.begin));
    if (!in)
        fail(path, errno);
    if (!buffer)
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
    LogDecoder& decoder = piece.decoder.emplace(options.onFrame ? &options.onFrame : nullptr);
    // Room for every beacon the piece can hold: the vector never moves, and the store takes
    // it over as it stands.
    decoder.reserve(piece.end - piece.begin);
    std::uint64_t offset = piece.begin; // of the bytes to feed
    std::uint64_t readTo = piece.begin;
    bool started = piece.begin == 0;
    for (;;) {
        if (options.stop.stop_requested())
            throw ReadCancelled();
        errno = 0;
        in.read(reinterpret_cast<char*>(buffer.get()), blockBytes);
        if (in.bad() || (in.fail() && !in.eof()))
            fail(path, errno);
        const auto n = static_cast<std::size_t>(in.gcount());
        if (options.bytesRead) // each byte once: those past a piece's end are the next one's
            *options.bytesRead +=
                piece.last || readTo + n <= piece.end ? n : piece.end - std::min(readTo, piece.end);
        readTo += n;
        const bool atEnd = n < blockBytes;
        const std::uint8_t* p = buffer.get();
        const std::uint8_t* const end = p + n;
        if (!started) { // the bytes before this piece's first FEND are the piece before's
            const std::uint8_t* const fend = findFend(p, end);
            offset += static_cast<std::uint64_t>((fend ? fend : end) - p);
            if (!piece.last && offset >= piece.end)
                return; // none before the piece's end, or it is where the next piece begins
            if (!fend && atEnd)
                return;
            if (!fend)
                continue;
            p = fend;
            started = true;
        }
        if (!piece.last && offset + static_cast<std::uint64_t>(end - p) > piece.end) {
            const std::uint8_t* from = p + (piece.end > offset ? piece.end - offset : 0);
            if (const std::uint8_t* const fend = findFend(from, end)) {
                decoder.feed({p, fend + 1});
                return;
            }
        }
        decoder.feed({p, end});
        offset += static_cast<std::uint64_t>(end - p);
        if (atEnd) {
            decoder.finish();
            return;
        }
    }
}

/// Decodes pieces on worker threads, in order; the caller joins them in order and decodes a
/// piece itself when no worker has taken it yet. Workers may run ahead as far as they like:
/// what they decode is the store's to be.
class PiecePool {
public:
    PiecePool(std::vector<Piece>& pieces, std::span<const std::filesystem::path> paths,
              const ReadOptions& options, unsigned threads)
        : m_pieces(pieces), m_paths(paths), m_options(options), m_wake(options.stop, [this] {
              const std::lock_guard lock(m_mutex);
              m_changed.notify_all();
          }) {
        for (unsigned t = 0; t < threads; ++t) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer threads; the caller reads what none takes
            }
        }
    }
    ~PiecePool() {
        {
            const std::lock_guard lock(m_mutex);
            m_next = m_pieces.size(); // nothing more is taken
        }
        for (std::thread& t : m_threads)
            t.join();
    }

    /// Piece `index`, every piece before it taken, decoded here or by the worker that took
    /// it; throws what its read threw, unless `skip` (a log that failed).
    void take(std::size_t index, bool skip = false) {
        // Asked here too: the workers may have decoded every piece already.
        if (!skip && m_options.stop.stop_requested())
            throw ReadCancelled();
        std::unique_lock lock(m_mutex);
        Piece& piece = m_pieces[index];
        if (m_next == index) {
            ++m_next;
            piece.done = true; // only the caller waits for it, and the caller reads it
            lock.unlock();
            if (!skip)
                decodePiece(m_paths[piece.log], piece, m_options, m_buffer);
            return;
        }
        m_changed.wait(lock, [&] { return piece.done || m_options.stop.stop_requested(); });
        if (!piece.done)
            throw ReadCancelled();
        if (piece.error && !skip)
            std::rethrow_exception(piece.error);
    }

private:
    void work() {
        std::unique_ptr<std::uint8_t[]> buffer;
        std::unique_lock lock(m_mutex);
        while (m_next < m_pieces.size()) {
            Piece& piece = m_pieces[m_next++];
            lock.unlock();
            try {
                decodePiece(m_paths[piece.log], piece, m_options, buffer);
            } catch (...) {
                piece.error = std::current_exception();
            }
            lock.lock();
            piece.done = true;
            m_changed.notify_all();
        }
    }

    std::vector<Piece>& m_pieces;
    std::span<const std::filesystem::path> m_paths;
    const ReadOptions& m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0; // the next piece to take
    std::stop_callback<std::function<void()>> m_wake;
    std::unique_ptr<std::uint8_t[]> m_buffer; // the caller's
    std::vector<std::thread> m_threads;
};

/// A regular file is read in pieces; anything else (a pipe, a device), and every log of a
/// read that observes its frames, in one.
std::vector<Piece> planPieces(std::span<const std::filesystem::path> paths, bool split) {
    std::vector<Piece> pieces;
    for (std::size_t log = 0; log < paths.size(); ++log) {
        std::error_code ec;
        std::uint64_t size = 0;
        if (split && std::filesystem::is_regular_file(paths[log], ec))
            size = std::filesystem::file_size(paths[log], ec);
        const std::uint64_t count = ec || size <= pieceBytes ? 1 : (size - 1) / pieceBytes + 1;
        for (std::uint64_t k = 0; k < count; ++k) {
            // The last piece reads on to the log's end; its planned end sizes its store.
            const bool last = k + 1 == count;
            const std::uint64_t end = last && size > 0 ? size : (k + 1) * pieceBytes;
            pieces.push_back({log, k * pieceBytes, end, last, {}, {}, false});
        }
    }
    return pieces;
}

} // namespace

std::vector<LogOutcome> readLogFiles(std::span<const std::filesystem::path> paths,
                                     DecodeState& state, const ReadOptions& options) {
    // Frames are observed in file order, on the calling thread.
    const bool split = !options.onFrame;
    std::vector<Piece> pieces = planPieces(paths, split);
    const auto threads = static_cast<unsigned>(
        !split || pieces.size() < 2
            ? 0
            : std::min<std::size_t>(
                  {std::max(1u, std::thread::hardware_concurrency()), maxThreads, pieces.size()}));
    PiecePool pool(pieces, paths, options, threads);
    std::vector<LogOutcome> outcomes;
    std::size_t at = 0;
    for (std::size_t log = 0; log < paths.size(); ++log) {
        const int countBefore = state.beacons.beaconCount();
        const Stamp stampBefore = state.lastStamp;
        const TimeSource sourceBefore = state.lastStampSource;
        const auto rollBack = [&] { // nothing of a log that failed stays
            state.beacons.truncate(countBefore);
            state.lastStamp = stampBefore;
            state.lastStampSource = sourceBefore;
        };
        LogOutcome& outcome = outcomes.emplace_back();
        try {
            LogStats stats;
            for (; at < pieces.size() && pieces[at].log == log; ++at) {
                pool.take(at);
                pieces[at].decoder->appendTo(state);
                stats += pieces[at].decoder->stats();
                pieces[at].decoder.reset();
                if (options.onAppended)
                    options.onAppended(state.beacons.beaconCount());
            }
            state.beacons.recordLog(paths[log].string(), countBefore + 1);
            outcome.stats = std::move(stats);
            continue;
        } catch (const LogReadError& e) {
            outcome.error = e;
        } catch (const std::bad_alloc&) {
            outcome.error =
                LogReadError(paths[log].string(), "out of memory", LogReadError::Kind::OutOfMemory);
        } catch (const ReadCancelled&) {
            rollBack();
            throw;
        }
        rollBack();
        if (options.onAppended)
            options.onAppended(countBefore);
        for (; at < pieces.size() && pieces[at].log == log; ++at) {
            pool.take(at, true);
            pieces[at].decoder.reset();
        }
        if (outcome.error->outOfMemory())
            break;
    }
    return outcomes;
}

LogStats readLogFile(const std::filesystem::path& path, DecodeState& state,
                     const ReadOptions& options) {
    std::vector<LogOutcome> outcomes = readLogFiles({&path, 1}, state, options);
    if (outcomes.front().error)
        throw *outcomes.front().error;
    return std::move(*outcomes.front().stats);
}

} // namespace vesk

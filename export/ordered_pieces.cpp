#include "ordered_pieces.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vesk {

namespace {

struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    bool ready = false;
};

} // namespace

bool writeInPieces(int count, int pieceBeacons, std::size_t maxBytesPerBeacon,
                   const PieceFormatter& format, const ByteSink& sink,
                   const ExportProgress& progress, unsigned threads) {
    assert(count >= 0 && pieceBeacons > 0);
    const int pieces = (count + pieceBeacons - 1) / pieceBeacons;
    const std::size_t room = static_cast<std::size_t>(pieceBeacons) * maxBytesPerBeacon;
    const auto formatPiece = [&](int i, Piece& piece) {
        if (piece.capacity < room) {
            piece.bytes = std::make_unique_for_overwrite<char[]>(room);
            piece.capacity = room;
        }
        const int first = i * pieceBeacons + 1;
        const int last = std::min(count, first + pieceBeacons - 1);
        piece.size =
            static_cast<std::size_t>(format(first, last, piece.bytes.get()) - piece.bytes.get());
    };
    const auto hand = [&](int i, const Piece& piece) {
        if (!sink(piece.bytes.get(), piece.size))
            return false;
        if (progress)
            progress(std::min(count, (i + 1) * pieceBeacons), count);
        return true;
    };
    const auto alone = [&] { // on the calling thread
        Piece piece;
        for (int i = 0; i < pieces; ++i) {
            formatPiece(i, piece);
            if (!hand(i, piece))
                return false;
        }
        return true;
    };
    const unsigned workers = std::min<unsigned>(threads, static_cast<unsigned>(pieces));
    if (workers <= 1)
        return alone();

    std::vector<Piece> slots(2 * workers);
    const auto slot = [&](int i) -> Piece& {
        return slots[static_cast<std::size_t>(i) % slots.size()];
    };
    std::mutex mutex;
    std::condition_variable workCv, mainCv;
    int nextFormat = 0, nextWrite = 0;
    bool stop = false;
    std::exception_ptr error;
    const auto work = [&] {
        std::unique_lock lock(mutex);
        try {
            for (;;) {
                workCv.wait(lock, [&] {
                    return stop || (nextFormat < pieces &&
                                    nextFormat < nextWrite + static_cast<int>(slots.size()));
                });
                if (stop)
                    return;
                const int i = nextFormat++;
                Piece& piece = slot(i);
                lock.unlock();
                formatPiece(i, piece);
                lock.lock();
                piece.ready = true;
                if (i == nextWrite)
                    mainCv.notify_one();
            }
        } catch (...) {
            if (!lock.owns_lock())
                lock.lock();
            if (!error)
                error = std::current_exception();
            mainCv.notify_one();
        }
    };
    std::vector<std::thread> pool;
    const struct Join {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        bool& stop;
        std::condition_variable& workCv;
        ~Join() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            workCv.notify_all();
            for (std::thread& thread : pool)
                thread.join();
        }
    } join{pool, mutex, stop, workCv};
    for (unsigned i = 0; i < workers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads
        }
    }
    if (pool.empty()) // no thread could start
        return alone();
    std::unique_lock lock(mutex);
    while (nextWrite < pieces) {
        Piece& piece = slot(nextWrite);
        mainCv.wait(lock, [&] { return error || piece.ready; });
        if (error)
            std::rethrow_exception(error);
        lock.unlock();
        const bool written = hand(nextWrite, piece);
        lock.lock();
        if (!written)
            return false;
        piece.ready = false;
        ++nextWrite;
        workCv.notify_one();
    }
    return true;
}

} // namespace vesk

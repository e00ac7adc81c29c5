#pragma once

#include "sids_source.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vesk {

/// Frames the live path hands on wait here, on disk, so decoding and recording never wait for
/// the server: one line a frame ("MILLIS HEX"), appended as it comes and read from the front
/// as the server takes them. At most `limit` frames wait; what is in the file when it is
/// opened waits again (the ledger skips what the server took before a crash). The file is
/// emptied when the last frame is taken, and rewritten without the frames taken once they are
/// most of it. Only the process that holds the ledger uses it.
class SidsQueue final : public SidsFrameSource {
public:
    enum class Push { Queued, Full, Failed };

    /// Opens (creates) the queue at `path`; nullptr with the reason in `error`.
    static std::unique_ptr<SidsQueue> open(const std::filesystem::path& path, std::size_t limit,
                                           std::string& error);
    ~SidsQueue() override;
    SidsQueue(const SidsQueue&) = delete;
    SidsQueue& operator=(const SidsQueue&) = delete;

    /// Appends a frame (without its KISS command byte) and its time; Full when `limit` wait
    /// already, Failed when it cannot be written (problem() says why), and from then on when
    /// the file was rewritten but could not be opened again.
    Push push(FrameBytes frame, UnixMillis millis);

    std::optional<SidsItem> next() override;
    void done() override;
    std::size_t waiting() const override { return m_waiting; }
    std::size_t limit() const { return m_limit; }
    /// The last failure to read or write the file; empty when the last access went well.
    const std::string& problem() const { return m_problem; }

private:
    SidsQueue() = default;
    void dropLine(); // the line before m_head is finished with
    void compact();

    std::filesystem::path m_path;
    int m_fd = -1;
    std::size_t m_limit = 0;
    std::size_t m_waiting = 0;
    std::uint64_t m_head = 0; // where the next line starts
    std::uint64_t m_end = 0;
    std::size_t m_lineLength = 0; // of the line next() read, 0 before
    std::string m_problem;
    // Set when the file was replaced but the new one could not be opened: m_fd is the old,
    // unlinked file, so pushes fail with this reason.
    std::string m_lost;
};

/// The queue's file for `server` in the user's data folder: sids-queue-HASH.txt.
std::filesystem::path sidsQueuePath(const std::filesystem::path& folder, std::string_view server);

} // namespace vesk

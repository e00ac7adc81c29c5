#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// The points a live feed has not yet delivered, on disk: a queue of line protocol lines that
/// is only appended to, and beside it (QUEUE.sent) the offsets up to which the server has taken
/// them, one a line, also only appended to. A crash loses nothing: a point is in the queue
/// before it is sent, a half-written line at the end is dropped at the next open, and points
/// sent but not yet recorded as sent are sent again, which gives the same points. Once all
/// is delivered and the queue is over a megabyte, both start afresh. One program at a time
/// holds the queue (a lock).
class PointSpool {
public:
    explicit PointSpool(std::filesystem::path queue);
    ~PointSpool();
    PointSpool(const PointSpool&) = delete;
    PointSpool& operator=(const PointSpool&) = delete;

    /// Opens (or makes) the queue; the reason of a failure.
    std::optional<std::string> open();
    bool isOpen() const { return m_queue >= 0; }
    /// Appends `points` whole lines; the reason of a failure, which leaves none of them.
    std::optional<std::string> append(std::string_view lines, std::uint64_t points);
    /// The first unsent points, at most `maxPoints`, as whole lines; their count in `points`.
    /// Synced to disk first: what the server takes is never only in memory here.
    std::optional<std::string> peek(std::size_t maxPoints, std::string& lines,
                                    std::uint64_t& points);
    /// The first `bytes` (`points` points) of what peek gave were taken by the server.
    std::optional<std::string> markSent(std::size_t bytes, std::uint64_t points);

    std::uint64_t waiting() const { return m_waiting; }
    const std::filesystem::path& path() const { return m_path; }

    /// The queue starts afresh once everything is sent and it holds this much.
    static constexpr std::uint64_t restartAt = std::uint64_t{1} << 20;

private:
    void close();
    std::optional<std::string> restart();

    std::filesystem::path m_path;
    int m_queue = -1;
    int m_sent = -1;
    std::uint64_t m_sentOffset = 0; // bytes of the queue delivered
    std::uint64_t m_end = 0;        // bytes of whole lines in the queue
    std::uint64_t m_waiting = 0;    // lines between the two
};

} // namespace vesk

#pragma once

#include "sids_form.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk {

/// A frame waiting to be sent: its bytes without the KISS command byte, and its time.
struct SidsItem {
    std::vector<std::uint8_t> frame;
    UnixMillis millis = 0;
};

/// Where the sender takes its frames from: the frames of logs, or the live queue.
class SidsFrameSource {
public:
    virtual ~SidsFrameSource() = default;
    /// The frame to send next, the same one until done(); nullopt when none waits.
    virtual std::optional<SidsItem> next() = 0;
    /// The frame next() gave is finished with: taken, refused, or taken before.
    virtual void done() = 0;
    /// Frames waiting, the one next() gives included.
    virtual std::size_t waiting() const = 0;
};

/// The frames of a list, in its order.
class SidsListSource final : public SidsFrameSource {
public:
    explicit SidsListSource(const SidsFrameList& frames) : m_frames(frames) {}
    std::optional<SidsItem> next() override {
        if (m_at >= m_frames.size())
            return std::nullopt;
        const FrameBytes frame = m_frames.frame(m_at);
        return SidsItem{{frame.begin(), frame.end()}, m_frames.millis(m_at)};
    }
    void done() override { ++m_at; }
    std::size_t waiting() const override { return m_frames.size() - m_at; }

private:
    const SidsFrameList& m_frames;
    std::size_t m_at = 0;
};

} // namespace vesk

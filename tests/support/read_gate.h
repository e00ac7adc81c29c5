#pragma once

// Holds a log read part-way, so a test can look at a window while its open is under way.

#include "log_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vesk::testing {

/// Holds a read part-way, on the read's thread, until the test lets it go on or the read is
/// stopped; a read held longer than a bound goes on by itself, so a test never hangs.
class ReadGate {
public:
    /// Called by the read: waits for open() or a stop; throws ReadCancelled on a stop.
    void wait(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, stop, std::chrono::seconds(30), [this] { return m_open; });
        if (stop.stop_requested())
            throw ReadCancelled();
    }
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// The read has come to the gate.
    bool reached() {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

} // namespace vesk::testing

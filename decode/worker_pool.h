#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

/// A few threads kept for the length of one read, so each block's pieces cost no thread
/// start-up.
class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    /// Runs work(i) for every i below `count`, 0 on the calling thread, and returns when all
    /// are done; rethrows the first exception a worker threw.
    void run(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    void serve(std::size_t index);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::size_t)>* m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_pending = 0;
    std::size_t m_generation = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
};

} // namespace vesk

#include "worker_pool.h"

namespace vesk {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count <= 1) {
        if (count == 1)
            work(0);
        return;
    }
    while (m_threads.size() < count - 1)
        m_threads.emplace_back(&WorkerPool::serve, this, m_threads.size() + 1);
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_pending = count - 1;
        m_error = nullptr;
        ++m_generation;
    }
    m_wake.notify_all();
    std::exception_ptr error;
    try {
        work(0);
    } catch (...) {
        error = std::current_exception();
    }
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_work = nullptr;
    if (!error)
        error = m_error;
    if (error)
        std::rethrow_exception(error);
}

void WorkerPool::serve(std::size_t index) {
    std::size_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
            return;
        seen = m_generation;
        if (index >= m_count)
            continue;
        const auto* work = m_work;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*work)(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !m_error)
            m_error = error;
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

} // namespace vesk

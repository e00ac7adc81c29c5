#include "log_opener.h"

#include <QMetaObject>
#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

namespace vesk {

LogOpener::LogOpener(LogsReader read, ThreadStarter start, QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_start(std::move(start)) {
    assert(m_read && m_start);
}

LogOpener::~LogOpener() {
    // The thread posts to this object: it must be done before the object goes.
    if (m_job) {
        m_job->stop.request_stop();
        if (m_job->thread.joinable())
            m_job->thread.join();
    }
}

void LogOpener::start(std::vector<std::filesystem::path> paths, LogsReader read) {
    assert(!running());
    m_result.reset();
    m_job = std::make_unique<Job>();
    m_job->paths = std::move(paths);
    Job* job = m_job.get();
    job->thread =
        m_start([this, job, read = read ? std::move(read) : m_read, indexTimes = m_indexTimes] {
            std::uint64_t total = 0;
            for (const std::filesystem::path& path : job->paths) {
                std::error_code ec;
                const std::uintmax_t size = std::filesystem::file_size(path, ec);
                total += ec ? 0 : size;
            }
            job->totalBytes = total;
            ReadOptions options;
            options.stop = job->stop.get_token();
            options.bytesRead = &job->bytesRead;
            try {
                job->result.outcomes = read(job->paths, job->result.state, options);
                job->result.summary.rebuild(job->result.state.beacons);
                if (indexTimes)
                    job->result.times.emplace().rebuild(job->result.state.beacons);
            } catch (const ReadCancelled&) {
                job->result.cancelled = true;
            } catch (const std::bad_alloc&) {
                // Memory ran out outside any one log: nothing of the open is kept.
                job->result.state = DecodeState();
                job->result.outcomes.clear();
                if (!job->paths.empty())
                    job->result.outcomes.push_back(
                        {std::nullopt, LogReadError(job->paths.front().string(), "out of memory",
                                                    LogReadError::Kind::OutOfMemory)});
            } catch (...) {
                job->error = std::current_exception();
            }
            QMetaObject::invokeMethod(this, &LogOpener::finish, Qt::QueuedConnection);
        });
}

void LogOpener::cancel() {
    if (m_job)
        m_job->stop.request_stop();
}

int LogOpener::percent() const {
    if (!m_job)
        return 0;
    const std::uint64_t total = m_job->totalBytes, read = m_job->bytesRead;
    // A piece reads on to the FEND after its end, so the count may pass the total a little.
    return total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(99, read * 100 / total));
}

void LogOpener::finish() {
    if (!m_job)
        return;
    if (m_job->thread.joinable())
        m_job->thread.join();
    const std::unique_ptr<Job> job = std::move(m_job);
    if (job->error)
        std::rethrow_exception(job->error);
    m_result = std::move(job->result);
    // A stop asked for is honoured even when the read got to its end first.
    m_result->cancelled = m_result->cancelled || job->stop.stop_requested();
    emit ended();
}

LogOpener::Result LogOpener::takeResult() {
    assert(m_result);
    Result result = std::move(*m_result);
    m_result.reset();
    return result;
}

} // namespace vesk

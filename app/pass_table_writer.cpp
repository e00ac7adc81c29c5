#include "pass_table_writer.h"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <system_error>

namespace vesk {

namespace {

/// Two workers keep up with the caller working out the passes; more only take memory.
constexpr unsigned maxWorkers = 2;

} // namespace

PassTableWriter::PassTableWriter(OutputSink& output, unsigned threads)
    : m_output(output), m_workerCount(std::min(threads > 1 ? threads - 1 : 0, maxWorkers)) {}

void PassTableWriter::startWorkers() {
    // One block being filled, one per worker, one formatted waiting to be written.
    m_blocks.resize(m_workerCount + 2);
    for (Block& block : m_blocks) {
        block.passes.reserve(blockPasses);
        block.text =
            std::make_unique_for_overwrite<char[]>(blockPasses * PassRowWriter::maxRowBytes);
    }
    try {
        for (unsigned k = 0; k < m_workerCount; ++k)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) { // no thread to be had: the caller formats
        if (m_workers.empty()) {
            m_blocks.clear();
            m_workerCount = 0;
            return;
        }
    }
    m_text.reset();
}

PassTableWriter::~PassTableWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void PassTableWriter::add(std::span<const Pass> passes) {
    for (std::size_t first = 0; first < passes.size(); first += blockPasses)
        addBlock(passes.subspan(first, std::min(blockPasses, passes.size() - first)));
}

void PassTableWriter::addBlock(std::span<const Pass> passes) {
    assert(!passes.empty() && passes.size() <= blockPasses);
    const int first = m_written + 1;
    m_written += static_cast<int>(passes.size());
    // The first block is formatted here, so that a table of one block starts no thread.
    if (m_workers.empty() && m_workerCount > 0 && first > 1)
        startWorkers();
    if (m_workers.empty()) {
        if (!m_text)
            m_text =
                std::make_unique_for_overwrite<char[]>(blockPasses * PassRowWriter::maxRowBytes);
        const char* const end = m_rows.write(m_text.get(), first, passes);
        m_output.write(
            std::string_view(m_text.get(), static_cast<std::size_t>(end - m_text.get())));
        return;
    }
    if (m_added - m_out == m_blocks.size())
        writeOldest();
    Block& block = m_blocks[m_added % m_blocks.size()];
    block.passes.assign(passes.begin(), passes.end());
    block.firstIndex = first;
    {
        const std::lock_guard lock(m_mutex);
        block.formatted = false;
        ++m_added;
    }
    m_work.notify_one();
}

void PassTableWriter::writeOldest() {
    Block& block = m_blocks[m_out % m_blocks.size()];
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return block.formatted; });
    }
    m_output.write(std::string_view(block.text.get(), block.size));
    ++m_out;
}

void PassTableWriter::finish() {
    while (m_out < m_added)
        writeOldest();
}

void PassTableWriter::work() {
    PassRowWriter rows;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_stop || m_taken < m_added; });
            if (m_taken == m_added) // stopping
                return;
            block = &m_blocks[m_taken++ % m_blocks.size()];
        }
        block->size = static_cast<std::size_t>(
            rows.write(block->text.get(), block->firstIndex, block->passes) - block->text.get());
        {
            const std::lock_guard lock(m_mutex);
            block->formatted = true;
        }
        m_done.notify_one();
    }
}

} // namespace vesk

#pragma once

#include "cli_analysis.h"
#include "output_sink.h"
#include "passes.h"
#include "summary_stream.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vesk {

/// Writes the pass table's rows to `output` block by block, in order. With more than one
/// thread, blocks are formatted side by side on worker threads while the caller works out the
/// next passes; a fixed number of blocks is in flight, so memory does not grow with the table.
/// With one thread, or a table of one block, no thread is started.
class PassTableWriter {
public:
    /// `threads`: how many threads may run at once, the caller's included.
    PassTableWriter(OutputSink& output, unsigned threads);
    ~PassTableWriter();
    PassTableWriter(const PassTableWriter&) = delete;
    PassTableWriter& operator=(const PassTableWriter&) = delete;

    /// The next rows, numbered after the rows before.
    void add(std::span<const Pass> passes);
    /// Writes every row added; call once, after the last add().
    void finish();

    /// The most rows formatted at once: the blocks the summary hands on.
    static constexpr std::size_t blockPasses = StreamingSummary::passBlock;

private:
    struct Block {
        std::vector<Pass> passes;
        int firstIndex = 0;
        std::unique_ptr<char[]> text;
        std::size_t size = 0;
        bool formatted = false;
    };

    void addBlock(std::span<const Pass> passes);
    void startWorkers();
    void work();
    /// Waits for the oldest block in flight and writes it.
    void writeOldest();

    OutputSink& m_output;
    unsigned m_workerCount; ///< to start once a second block comes
    PassRowWriter m_rows;
    std::unique_ptr<char[]> m_text; ///< without workers
    int m_written = 0;              ///< rows handed on so far

    std::vector<Block> m_blocks; ///< a ring: block n of the table in m_blocks[n % size]
    std::size_t m_added = 0, m_taken = 0, m_out = 0; ///< blocks added, being formatted, written
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::vector<std::thread> m_workers;
};

} // namespace vesk

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace vesk {

/// A byte stream that is written in order and read back afterwards, which keeps only its
/// newest block in memory: full blocks go to an unnamed temporary file, so memory does not grow
/// with the stream. Where no temporary file can be made or written, blocks stay in memory
/// (the stream still works, only its memory grows). Writing never fails for want of the file;
/// reading the file back does: read(), truncate() and Reader::next() throw std::system_error
/// where a block already written cannot be read back.
///
/// Block i lies at offset i * blockBytes in the file. A moved-from stream may only be destroyed
/// or assigned to.
class SpillBytes {
public:
    static constexpr std::size_t defaultBlockBytes = std::size_t{1} << 20;

    /// `folder` holds the temporary file; empty means $TMPDIR, or /tmp where that is unset.
    /// Precondition: blockBytes > 0.
    explicit SpillBytes(std::size_t blockBytes = defaultBlockBytes,
                        std::filesystem::path folder = {});
    SpillBytes(SpillBytes&& other) noexcept;
    SpillBytes& operator=(SpillBytes&& other) noexcept;
    SpillBytes(const SpillBytes&) = delete;
    SpillBytes& operator=(const SpillBytes&) = delete;
    ~SpillBytes();

    void push(std::uint8_t byte) {
        if (tailSize_ == tailCapacity_) [[unlikely]]
            sealTail();
        tail_[tailSize_++] = byte;
    }
    void append(const std::uint8_t* bytes, std::size_t n);
    std::uint64_t size() const;

    /// Forgets the bytes from `n` on, e.g. to roll back a failed input. Precondition:
    /// n <= size(). Throws std::system_error where the block `n` falls in cannot be read back;
    /// the stream is then unchanged.
    void truncate(std::uint64_t n);

    /// Copies n bytes at `offset` to `out`. Precondition: offset + n <= size().
    void read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;

    /// The data buffers and block records held in memory now: about one block while the
    /// temporary file takes the full blocks.
    std::size_t bytesInMemory() const;

    std::size_t blockBytes() const { return blockBytes_; }

    /// Reads the stream in order from `offset`, a block at a time, into a buffer of its own.
    /// The stream must outlive the reader and not be truncated below the reader's offset while
    /// it is in use; bytes pushed meanwhile are read too.
    class Reader {
    public:
        /// Precondition: offset <= bytes.size().
        explicit Reader(const SpillBytes& bytes, std::uint64_t offset = 0);

        bool atEnd() const { return next_ == end_ && offset() >= bytes_->size(); }

        /// Precondition: !atEnd().
        std::uint8_t next() {
            if (next_ == end_) [[unlikely]]
                refill();
            return *next_++;
        }

        std::uint64_t offset() const {
            return bufferOffset_ + static_cast<std::uint64_t>(next_ - buffer_.get());
        }

    private:
        void refill();

        const SpillBytes* bytes_;
        std::unique_ptr<std::uint8_t[]> buffer_;
        std::uint64_t bufferOffset_; ///< stream offset of buffer_[0]
        const std::uint8_t* next_;
        const std::uint8_t* end_;
    };

private:
    void sealTail();
    bool ensureFile();

    std::size_t blockBytes_;
    std::unique_ptr<std::uint8_t[]> tail_; ///< the newest block, full or not
    std::size_t tailSize_ = 0;
    std::size_t tailCapacity_ = 0; ///< 0 until the first byte, then blockBytes_
    /// The full blocks before the tail: null where the block is in the file, else its bytes.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::filesystem::path folder_;
    int fd_ = -1;
    bool fileUnavailable_ = false; ///< making the file failed once: do not try per block
};

} // namespace vesk

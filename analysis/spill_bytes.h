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
/// reading the file back does: read() and truncate() throw std::system_error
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
        if (m_tailSize == m_tailCapacity) [[unlikely]]
            sealTail();
        m_tail[m_tailSize++] = byte;
    }
    void append(const std::uint8_t* bytes, std::size_t n);
    std::uint64_t size() const;

    /// Forgets the bytes from `n` on, e.g. to roll back a failed input. Precondition:
    /// n <= size(). Throws std::system_error where the block `n` falls in cannot be read back;
    /// the stream is then unchanged.
    void truncate(std::uint64_t n);

    /// Copies n bytes at `offset` to `out`. Precondition: offset + n <= size().
    void read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const;

private:
    void sealTail();
    bool ensureFile();

    std::size_t m_blockBytes;
    std::unique_ptr<std::uint8_t[]> m_tail; ///< the newest block, full or not
    std::size_t m_tailSize = 0;
    std::size_t m_tailCapacity = 0; ///< 0 until the first byte, then m_blockBytes
    /// The full blocks before the tail: null where the block is in the file, else its bytes.
    std::vector<std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::filesystem::path m_folder;
    int m_fd = -1;
    bool m_fileUnavailable = false; ///< making the file failed once: do not try per block
};

} // namespace vesk

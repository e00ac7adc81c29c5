#include "spill_bytes.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

std::unique_ptr<std::uint8_t[]> newBlock(std::size_t bytes) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
}

/// Writes all n bytes at `offset`, going on after short writes and interruptions.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (done == 0)
            return false;
        bytes += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

/// Reads all n bytes at `offset`; they were written before, so an early end is an error too.
void readAll(int fd, std::uint8_t* out, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t done = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(),
                                    "reading back the temporary file");
        }
        if (done == 0)
            throw std::system_error(EIO, std::generic_category(), "the temporary file ended early");
        out += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
}

int openUnnamed(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES)
        return -1; // the folder itself is unusable: a named file would fail as well
#endif
    // A file system without unnamed files: make a named one and remove its name at once.
    std::string name = (folder / "vesk-spill-XXXXXX").string();
    const int named = ::mkstemp(name.data());
    if (named < 0)
        return -1;
    ::unlink(name.c_str());
    ::fcntl(named, F_SETFD, FD_CLOEXEC); // only spares children the descriptor
    return named;
}

} // namespace

SpillBytes::SpillBytes(std::size_t blockBytes, std::filesystem::path folder)
    : m_blockBytes(blockBytes), m_folder(std::move(folder)) {
    assert(blockBytes > 0);
}

SpillBytes::SpillBytes(SpillBytes&& other) noexcept
    : m_blockBytes(other.m_blockBytes), m_tail(std::move(other.m_tail)),
      m_tailSize(other.m_tailSize), m_tailCapacity(std::exchange(other.m_tailCapacity, 0)),
      m_blocks(std::move(other.m_blocks)), m_folder(std::move(other.m_folder)),
      m_fd(std::exchange(other.m_fd, -1)), m_fileUnavailable(other.m_fileUnavailable) {
    other.m_tailSize = 0;
    other.m_blocks.clear();
}

SpillBytes& SpillBytes::operator=(SpillBytes&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_blockBytes = other.m_blockBytes;
        m_tail = std::move(other.m_tail);
        m_tailSize = std::exchange(other.m_tailSize, 0);
        m_tailCapacity = std::exchange(other.m_tailCapacity, 0);
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
        m_folder = std::move(other.m_folder);
        m_fd = std::exchange(other.m_fd, -1);
        m_fileUnavailable = other.m_fileUnavailable;
    }
    return *this;
}

SpillBytes::~SpillBytes() {
    if (m_fd >= 0)
        ::close(m_fd); // nothing to flush: the file is unnamed and dies with its descriptor
}

bool SpillBytes::ensureFile() {
    if (m_fd >= 0)
        return true;
    if (m_fileUnavailable)
        return false;
    std::filesystem::path folder = m_folder;
    if (folder.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    }
    m_fd = openUnnamed(folder);
    m_fileUnavailable = m_fd < 0;
    return m_fd >= 0;
}

void SpillBytes::sealTail() {
    if (!m_tail) { // the first byte: a stream that stays empty takes no block
        m_tail = newBlock(m_blockBytes);
        m_tailCapacity = m_blockBytes;
        return;
    }
    assert(m_tailSize == m_blockBytes);
    const std::uint64_t offset = static_cast<std::uint64_t>(m_blocks.size()) * m_blockBytes;
    m_blocks.emplace_back(); // grow first: a failed allocation then loses nothing
    if (ensureFile() && writeAll(m_fd, m_tail.get(), m_blockBytes, offset)) {
        m_tailSize = 0; // the buffer is reused for the next block
        return;
    }
    // Not written: the block keeps its bytes in memory.
    std::unique_ptr<std::uint8_t[]> fresh;
    try {
        fresh = newBlock(m_blockBytes);
    } catch (...) {
        m_blocks.pop_back();
        throw;
    }
    m_blocks.back() = std::exchange(m_tail, std::move(fresh));
    m_tailSize = 0;
}

void SpillBytes::append(const std::uint8_t* bytes, std::size_t n) {
    assert(bytes != nullptr || n == 0);
    while (n > 0) {
        if (m_tailSize == m_tailCapacity)
            sealTail();
        const std::size_t piece = std::min(n, m_blockBytes - m_tailSize);
        std::memcpy(m_tail.get() + m_tailSize, bytes, piece);
        m_tailSize += piece;
        bytes += piece;
        n -= piece;
    }
}

std::uint64_t SpillBytes::size() const {
    return static_cast<std::uint64_t>(m_blocks.size()) * m_blockBytes + m_tailSize;
}

void SpillBytes::truncate(std::uint64_t n) {
    assert(n <= size());
    const std::uint64_t sealedBytes = static_cast<std::uint64_t>(m_blocks.size()) * m_blockBytes;
    if (n >= sealedBytes) {
        m_tailSize = static_cast<std::size_t>(n - sealedBytes);
        return;
    }
    // `n` falls in a full block: its kept part becomes the tail, the blocks after it go.
    const std::size_t block = static_cast<std::size_t>(n / m_blockBytes);
    const std::size_t kept = static_cast<std::size_t>(n % m_blockBytes);
    if (m_blocks[block]) {
        m_tail = std::move(m_blocks[block]);
    } else if (kept > 0) {
        std::unique_ptr<std::uint8_t[]> back = newBlock(m_blockBytes);
        readAll(m_fd, back.get(), kept, static_cast<std::uint64_t>(block) * m_blockBytes);
        m_tail = std::move(back);
    }
    m_tailCapacity = m_blockBytes; // full blocks came from a tail
    m_tailSize = kept;
    m_blocks.resize(block);
    if (m_fd >= 0) {
        // Only gives the disk space back; later blocks overwrite the old bytes either way.
        [[maybe_unused]] const int ignored =
            ::ftruncate(m_fd, static_cast<off_t>(static_cast<std::uint64_t>(block) * m_blockBytes));
    }
}

void SpillBytes::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    assert(offset <= size() && n <= size() - offset);
    assert(out != nullptr || n == 0);
    while (n > 0) {
        const std::uint64_t block = offset / m_blockBytes;
        const std::size_t within = static_cast<std::size_t>(offset % m_blockBytes);
        const std::size_t piece = std::min(n, m_blockBytes - within);
        if (block >= m_blocks.size())
            std::memcpy(out, m_tail.get() + within, piece);
        else if (const auto& memory = m_blocks[static_cast<std::size_t>(block)])
            std::memcpy(out, memory.get() + within, piece);
        else
            readAll(m_fd, out, piece, offset);
        out += piece;
        offset += piece;
        n -= piece;
    }
}

} // namespace vesk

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
    : blockBytes_(blockBytes), folder_(std::move(folder)) {
    assert(blockBytes > 0);
}

SpillBytes::SpillBytes(SpillBytes&& other) noexcept
    : blockBytes_(other.blockBytes_), tail_(std::move(other.tail_)), tailSize_(other.tailSize_),
      tailCapacity_(std::exchange(other.tailCapacity_, 0)), blocks_(std::move(other.blocks_)),
      folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)),
      fileUnavailable_(other.fileUnavailable_) {
    other.tailSize_ = 0;
    other.blocks_.clear();
}

SpillBytes& SpillBytes::operator=(SpillBytes&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        blockBytes_ = other.blockBytes_;
        tail_ = std::move(other.tail_);
        tailSize_ = std::exchange(other.tailSize_, 0);
        tailCapacity_ = std::exchange(other.tailCapacity_, 0);
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
        fileUnavailable_ = other.fileUnavailable_;
    }
    return *this;
}

SpillBytes::~SpillBytes() {
    if (fd_ >= 0)
        ::close(fd_); // nothing to flush: the file is unnamed and dies with its descriptor
}

bool SpillBytes::ensureFile() {
    if (fd_ >= 0)
        return true;
    if (fileUnavailable_)
        return false;
    std::filesystem::path folder = folder_;
    if (folder.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    }
    fd_ = openUnnamed(folder);
    fileUnavailable_ = fd_ < 0;
    return fd_ >= 0;
}

void SpillBytes::sealTail() {
    if (!tail_) { // the first byte: a stream that stays empty takes no block
        tail_ = newBlock(blockBytes_);
        tailCapacity_ = blockBytes_;
        return;
    }
    assert(tailSize_ == blockBytes_);
    const std::uint64_t offset = static_cast<std::uint64_t>(blocks_.size()) * blockBytes_;
    blocks_.emplace_back(); // grow first: a failed allocation then loses nothing
    if (ensureFile() && writeAll(fd_, tail_.get(), blockBytes_, offset)) {
        tailSize_ = 0; // the buffer is reused for the next block
        return;
    }
    // Not written: the block keeps its bytes in memory.
    std::unique_ptr<std::uint8_t[]> fresh;
    try {
        fresh = newBlock(blockBytes_);
    } catch (...) {
        blocks_.pop_back();
        throw;
    }
    blocks_.back() = std::exchange(tail_, std::move(fresh));
    tailSize_ = 0;
}

void SpillBytes::append(const std::uint8_t* bytes, std::size_t n) {
    assert(bytes != nullptr || n == 0);
    while (n > 0) {
        if (tailSize_ == tailCapacity_)
            sealTail();
        const std::size_t piece = std::min(n, blockBytes_ - tailSize_);
        std::memcpy(tail_.get() + tailSize_, bytes, piece);
        tailSize_ += piece;
        bytes += piece;
        n -= piece;
    }
}

std::uint64_t SpillBytes::size() const {
    return static_cast<std::uint64_t>(blocks_.size()) * blockBytes_ + tailSize_;
}

void SpillBytes::truncate(std::uint64_t n) {
    assert(n <= size());
    const std::uint64_t sealedBytes = static_cast<std::uint64_t>(blocks_.size()) * blockBytes_;
    if (n >= sealedBytes) {
        tailSize_ = static_cast<std::size_t>(n - sealedBytes);
        return;
    }
    // `n` falls in a full block: its kept part becomes the tail, the blocks after it go.
    const std::size_t block = static_cast<std::size_t>(n / blockBytes_);
    const std::size_t kept = static_cast<std::size_t>(n % blockBytes_);
    if (blocks_[block]) {
        tail_ = std::move(blocks_[block]);
    } else if (kept > 0) {
        std::unique_ptr<std::uint8_t[]> back = newBlock(blockBytes_);
        readAll(fd_, back.get(), kept, static_cast<std::uint64_t>(block) * blockBytes_);
        tail_ = std::move(back);
    }
    tailCapacity_ = blockBytes_; // full blocks came from a tail
    tailSize_ = kept;
    blocks_.resize(block);
    if (fd_ >= 0) {
        // Only gives the disk space back; later blocks overwrite the old bytes either way.
        [[maybe_unused]] const int ignored =
            ::ftruncate(fd_, static_cast<off_t>(static_cast<std::uint64_t>(block) * blockBytes_));
    }
}

void SpillBytes::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
    assert(offset <= size() && n <= size() - offset);
    assert(out != nullptr || n == 0);
    while (n > 0) {
        const std::uint64_t block = offset / blockBytes_;
        const std::size_t within = static_cast<std::size_t>(offset % blockBytes_);
        const std::size_t piece = std::min(n, blockBytes_ - within);
        if (block >= blocks_.size())
            std::memcpy(out, tail_.get() + within, piece);
        else if (const auto& memory = blocks_[static_cast<std::size_t>(block)])
            std::memcpy(out, memory.get() + within, piece);
        else
            readAll(fd_, out, piece, offset);
        out += piece;
        offset += piece;
        n -= piece;
    }
}

std::size_t SpillBytes::bytesInMemory() const {
    const std::size_t inMemory = static_cast<std::size_t>(std::count_if(
        blocks_.begin(), blocks_.end(), [](const auto& block) { return bool(block); }));
    return (tail_ ? blockBytes_ : 0) + inMemory * blockBytes_ +
           blocks_.capacity() * sizeof(blocks_[0]);
}

SpillBytes::Reader::Reader(const SpillBytes& bytes, std::uint64_t offset)
    : bytes_(&bytes), buffer_(newBlock(bytes.blockBytes_)), bufferOffset_(offset),
      next_(buffer_.get()), end_(buffer_.get()) {
    assert(offset <= bytes.size());
}

void SpillBytes::Reader::refill() {
    const std::uint64_t at = offset();
    const std::uint64_t size = bytes_->size();
    assert(at < size);
    const std::size_t blockBytes = bytes_->blockBytes_;
    const std::uint64_t blockEnd = (at / blockBytes + 1) * blockBytes;
    const std::size_t n = static_cast<std::size_t>(std::min(blockEnd, size) - at);
    bytes_->read(at, n, buffer_.get());
    bufferOffset_ = at;
    next_ = buffer_.get();
    end_ = buffer_.get() + n;
}

} // namespace vesk

#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace vesk {

/// A growable array in fixed blocks: growing never copies what is held, so the peak memory
/// stays at what the elements need, and untouched parts of a block cost nothing resident.
template <class T, std::size_t BlockBits = 16> class ChunkedVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr std::size_t blockSize = std::size_t{1} << BlockBits;

    std::size_t size() const { return m_size; }

    /// Appends an element left uninitialised, for the caller to fill.
    T& emplace_back() {
        if (m_size == m_blocks.size() * blockSize) [[unlikely]]
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(blockSize));
        return (*this)[m_size++];
    }

    /// Adds `count` elements left uninitialised, for write() to fill.
    void extend(std::size_t count) {
        m_size += count;
        while (m_blocks.size() * blockSize < m_size)
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(blockSize));
    }

    /// Makes room in the block table for `count` elements, so that growing to that size never
    /// moves the table: extend() may then run beside writeAdded() of ranges added earlier.
    void reserve(std::size_t count) { m_blocks.reserve((count + blockSize - 1) / blockSize); }

    /// Copies `items` to index `first` on, a range that an earlier extend() added; may run
    /// beside extend() within the reserved room.
    void writeAdded(std::size_t first, std::span<const T> items) { copy(first, items); }

    /// Copies `items` to index `first` on, block by block; the range must exist.
    void write(std::size_t first, std::span<const T> items) {
        assert(first <= m_size && items.size() <= m_size - first);
        copy(first, items);
    }

    /// The elements from index `first` on that stand in one block, up to `count` of them.
    std::span<const T> run(std::size_t first, std::size_t count) const {
        assert(first <= m_size && count <= m_size - first);
        const std::size_t offset = first & (blockSize - 1);
        return {m_blocks[first >> BlockBits].get() + offset, std::min(count, blockSize - offset)};
    }

    std::size_t reservedBlocks() const { return m_blocks.capacity(); }
    /// Element `i` of a range an earlier extend() added; may run beside extend() within the
    /// reserved room.
    T& added(std::size_t i) { return m_blocks[i >> BlockBits][i & (blockSize - 1)]; }

    /// Element `i` < size().
    T& operator[](std::size_t i) {
        assert(i < m_size);
        return m_blocks[i >> BlockBits][i & (blockSize - 1)];
    }
    const T& operator[](std::size_t i) const {
        assert(i < m_size);
        return m_blocks[i >> BlockBits][i & (blockSize - 1)];
    }

    /// Forgets the elements; the blocks are kept for the next fill.
    void clear() { m_size = 0; }
    /// Forgets the elements from `size` on.
    void truncate(std::size_t size) {
        if (size < m_size)
            m_size = size;
    }

private:
    // No check against the size: writeAdded() runs beside extend(), which changes it.
    void copy(std::size_t first, std::span<const T> items) {
        while (!items.empty()) {
            const std::size_t offset = first & (blockSize - 1);
            const std::size_t n = std::min(items.size(), blockSize - offset);
            std::memcpy(m_blocks[first >> BlockBits].get() + offset, items.data(), n * sizeof(T));
            first += n;
            items = items.subspan(n);
        }
    }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace vesk

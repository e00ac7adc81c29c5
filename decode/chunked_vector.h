#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vesk {

/// A growable array in fixed blocks: growing never copies what is held, so the peak memory
/// stays at what the elements need, and untouched parts of a block cost nothing resident.
template <class T, std::size_t BlockBits = 16> class ChunkedVector {
public:
    static constexpr std::size_t blockSize = std::size_t{1} << BlockBits;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    void push_back(const T& value) {
        if (m_size == m_blocks.size() * blockSize)
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(blockSize));
        (*this)[m_size++] = value;
    }

    T& operator[](std::size_t i) { return m_blocks[i >> BlockBits][i & (blockSize - 1)]; }
    const T& operator[](std::size_t i) const {
        return m_blocks[i >> BlockBits][i & (blockSize - 1)];
    }
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }

    /// Forgets the elements; the blocks are kept for the next fill.
    void clear() { m_size = 0; }
    /// Forgets the elements from `size` on.
    void truncate(std::size_t size) {
        if (size < m_size)
            m_size = size;
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace vesk

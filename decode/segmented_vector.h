#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace vesk {

/// A growable array of segments that never moves what it holds: appending copies into the
/// last segment while it has room, and a large vector can be taken over whole, without a copy.
/// Parts of a log decoded side by side are taken over this way, so that their memory is
/// touched by the threads that decoded them, not once more by the one that joins them.
template <class T> class SegmentedVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    /// Segments that appends make hold twice as many elements as the last, from 4096 up to
    /// this many: a small store stays small.
    static constexpr std::size_t segmentSize = std::size_t{1} << 16;
    /// Vectors shorter than this are copied rather than taken over. Every segment but the last
    /// holds at least this many, or is followed by one that does, so an element is found in
    /// at most three steps.
    static constexpr std::size_t windowBits = 12;
    static constexpr std::size_t minTakeOver = std::size_t{1} << windowBits;

    std::size_t size() const { return m_size; }

    const T& operator[](std::size_t i) const {
        assert(i < m_size);
        std::size_t s = m_lookup[i >> windowBits];
        while (i >= m_starts[s] + m_segments[s].size())
            ++s;
        return m_segments[s][i - m_starts[s]];
    }
    T& operator[](std::size_t i) {
        return const_cast<T&>(static_cast<const SegmentedVector&>(*this)[i]);
    }

    // When memory runs out (std::bad_alloc), the elements appended before stay and the vector
    // stays whole: the reader takes a failed log's elements back with truncate() and goes on.

    /// Copies `items` after the last element.
    void append(std::span<const T> items) {
        while (!items.empty()) {
            if (m_segments.empty() || m_segments.back().size() == m_segments.back().capacity()) {
                std::vector<T> segment;
                segment.reserve(m_segments.empty() ? minTakeOver
                                                   : std::clamp(2 * m_segments.back().capacity(),
                                                                minTakeOver, segmentSize));
                addSegment(std::move(segment));
            }
            std::vector<T>& last = m_segments.back();
            const std::size_t n = std::min(items.size(), last.capacity() - last.size());
            reserveLookup(m_size + n);
            // Within its capacity: nothing is allocated.
            last.insert(last.end(), items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
            grown(n);
            items = items.subspan(n);
        }
    }

    /// Appends `items`, taking the vector over when it is large; when memory runs out, the
    /// vector is left as it was.
    void append(std::vector<T>&& items) {
        if (items.size() < minTakeOver) {
            append(std::span<const T>(items));
            return;
        }
        const std::size_t n = items.size();
        reserveLookup(m_size + n);
        addSegment(std::move(items));
        grown(n);
    }

    /// Forgets every element.
    void clear() {
        m_segments.clear();
        m_starts.clear();
        m_lookup.clear();
        m_size = 0;
    }
    /// Forgets the elements from `size` on.
    void truncate(std::size_t size) {
        if (size >= m_size)
            return;
        while (!m_segments.empty() && m_starts.back() >= size) {
            m_segments.pop_back();
            m_starts.pop_back();
        }
        if (!m_segments.empty())
            m_segments.back().resize(size - m_starts.back());
        m_size = size;
        m_lookup.resize((size + minTakeOver - 1) >> windowBits);
    }

private:
    /// A segment after the last, its start beside it: both lists grow, or neither.
    void addSegment(std::vector<T>&& segment) {
        m_starts.push_back(m_size);
        try {
            m_segments.push_back(std::move(segment));
        } catch (...) {
            m_starts.pop_back();
            throw;
        }
    }
    /// Room in the lookup for `size` elements, so that grown() allocates nothing.
    void reserveLookup(std::size_t size) {
        const std::size_t windows = (size + minTakeOver - 1) >> windowBits;
        if (windows > m_lookup.capacity())
            m_lookup.reserve(std::max(windows, 2 * m_lookup.capacity()));
    }
    /// The last segment grew by `n`: each window that now begins in it starts there.
    void grown(std::size_t n) {
        m_size += n;
        while (m_lookup.size() << windowBits < m_size)
            m_lookup.push_back(m_segments.size() - 1);
    }

    std::vector<std::vector<T>> m_segments;
    std::vector<std::size_t> m_starts; // the index of each segment's first element
    std::vector<std::size_t> m_lookup; // the segment of each window's first element
    std::size_t m_size = 0;
};

} // namespace vesk

#pragma once

// KISS framing, as a ground station writes it into a log or a TNC sends it over TCP:
//
//   FEND  command  data...  FEND
//
// FEND (0xC0) delimits frames; every FEND ends the frame before it and opens the next, so a
// frame may share its FENDs with its neighbours, and bytes before the first FEND belong to no
// frame. The command byte (0x00 for data on port 0; the high nibble names the port) comes
// first. Inside a frame, FESC (0xDB) escapes: FESC TFEND (0xDC) stands for 0xC0 and FESC
// TFESC (0xDD) for 0xDB. A FESC before any other byte, or last in its frame, is passed
// through as it stands, and so is the byte after it.
//
// One deframer serves every input (files, standard input, followed logs, TCP): the bytes come
// in blocks of any size, as they were read, and a frame may span blocks.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vesk {

inline constexpr std::uint8_t FEND = 0xC0;
inline constexpr std::uint8_t FESC = 0xDB;
inline constexpr std::uint8_t TFEND = 0xDC;
inline constexpr std::uint8_t TFESC = 0xDD;

/// An unescaped KISS frame, command byte first: position k of the telemetry layout is
/// element k - 1.
using FrameBytes = std::span<const std::uint8_t>;

/// Frames longer than this are never beacons, and a time frame is told by its first 20 bytes:
/// readers that only classify frames hold no more of one, so a stream without FENDs costs no
/// memory.
inline constexpr std::size_t frameHoldLimit = 512;

/// One frame cut from the stream, unescaped.
struct KissFrame {
    /// The frame, or its first bytes when it is longer than the deframer holds.
    FrameBytes bytes;
    /// The unescaped length of the whole frame (at least 1).
    std::uint64_t length = 0;

    bool whole() const { return bytes.size() == length; }
};

/// Cuts a KISS byte stream into unescaped frames.
class KissDeframer {
public:
    /// Frames longer than `holdLimit` bytes are handed on with only their first holdLimit
    /// bytes (and their whole length); 0 holds every frame whole.
    explicit KissDeframer(std::size_t holdLimit = frameHoldLimit) : m_holdLimit(holdLimit) {}

    /// Cuts `bytes`, which go on from those fed before, and calls onFrame(const KissFrame&)
    /// for each non-empty frame a FEND closes. The frame's bytes are valid during the call.
    template <class OnFrame> void feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
        if (bytes.empty()) // its data() may be null, which memchr must not get
            return;
        const std::uint8_t* p = bytes.data();
        const std::uint8_t* const end = p + bytes.size();
        if (!m_seenFend) {
            const std::uint8_t* fend = find(p, end, FEND);
            m_droppedBytes += static_cast<std::uint64_t>(fend - p);
            if (fend == end)
                return;
            m_seenFend = true;
            p = fend + 1;
        }
        // FESCs are rare: the next one is looked for once, not in every frame.
        const std::uint8_t* fesc = find(p, end, FESC);
        while (p < end) {
            const std::uint8_t* const fend = find(p, end, FEND);
            if (fend == end) {
                append(p, end);
                return;
            }
            if (fesc < p)
                fesc = find(p, end, FESC);
            const auto n = static_cast<std::size_t>(fend - p);
            if (!m_open && fesc > fend && (m_holdLimit == 0 || n <= m_holdLimit)) {
                if (n > 0) // the usual case: handed on where it stands
                    onFrame(KissFrame{{p, fend}, n});
            } else {
                append(p, fend);
                close(onFrame);
            }
            p = fend + 1;
            if (p < end && *p == FEND) // most frames end FEND FEND: nothing between
                ++p;
        }
    }

    /// The stream has ended: a last frame without its closing FEND is handed on.
    template <class OnFrame> void finish(OnFrame&& onFrame) {
        if (m_open) {
            m_unterminated = true;
            close(onFrame);
        }
    }

    /// Forgets a frame under way: the next bytes begin a stream of their own.
    void restart() {
        dropOpenFrame();
        m_seenFend = false;
    }

    std::uint64_t bytesBeforeFirstFend() const { return m_droppedBytes; }
    std::uint64_t badEscapes() const { return m_badEscapes; }
    bool unterminatedLastFrame() const { return m_unterminated; }

private:
    void dropOpenFrame() {
        m_open = m_escape = false;
        m_length = 0;
        m_held.clear();
    }

    static const std::uint8_t* find(const std::uint8_t* p, const std::uint8_t* end,
                                    std::uint8_t byte) {
        if (p == end) // an empty block may have no bytes at all: memchr must not see null
            return end;
        const void* at = std::memchr(p, byte, static_cast<std::size_t>(end - p));
        return at ? static_cast<const std::uint8_t*>(at) : end;
    }

    void append(const std::uint8_t* p, const std::uint8_t* end) {
        m_open = m_open || p < end;
        for (; p < end; ++p) {
            const std::uint8_t b = *p;
            if (m_escape) {
                m_escape = false;
                if (b == TFEND || b == TFESC) {
                    put(b == TFEND ? FEND : FESC);
                } else { // passed through, and the byte after it is no escape
                    ++m_badEscapes;
                    put(FESC);
                    put(b);
                }
            } else if (b == FESC) {
                m_escape = true;
            } else {
                put(b);
            }
        }
    }

    void put(std::uint8_t b) {
        if (m_holdLimit == 0 || m_held.size() < m_holdLimit)
            m_held.push_back(b);
        ++m_length;
    }

    template <class OnFrame> void close(OnFrame&& onFrame) {
        if (m_escape) { // a FESC last in its frame
            ++m_badEscapes;
            m_escape = false;
            put(FESC);
        }
        if (m_length > 0)
            onFrame(KissFrame{m_held, m_length});
        dropOpenFrame();
    }

    std::size_t m_holdLimit;
    bool m_seenFend = false;
    bool m_open = false;        // bytes since the last FEND
    bool m_escape = false;      // the last byte was a FESC
    std::uint64_t m_length = 0; // of the frame under way, unescaped
    std::vector<std::uint8_t> m_held;
    std::uint64_t m_droppedBytes = 0;
    std::uint64_t m_badEscapes = 0;
    bool m_unterminated = false;
};

} // namespace vesk

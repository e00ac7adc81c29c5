#include "wav_header.h"

#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

bool WavHeader::readByAtest() const {
    return format == 1 && (fmtBytes == 16 || fmtBytes == 18) &&
           (bitsPerSample == 8 || bitsPerSample == 16) && (channels == 1 || channels == 2) &&
           dataAfterFmt && !lengthOpen;
}

namespace {

/// Whole sample frames in `bytes`.
std::uint64_t sampleFrames(const WavHeader& h, std::uint64_t bytes) {
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(h.channels) *
                                     static_cast<std::uint64_t>((h.bitsPerSample + 7) / 8);
    return frameBytes == 0 ? 0 : bytes / frameBytes;
}

} // namespace

double WavHeader::seconds(std::uint64_t bytes) const {
    return sampleRate == 0 ? 0 : static_cast<double>(sampleFrames(*this, bytes)) / sampleRate;
}

std::int64_t WavHeader::millisecondsHeld() const {
    return sampleRate == 0
               ? 0
               : static_cast<std::int64_t>(sampleFrames(*this, bytesHeld) * 1000 / sampleRate);
}

std::optional<WavHeader> readWavHeader(std::span<const std::uint8_t> head, std::uint64_t fileBytes,
                                       std::string& why) {
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
        why = "no RIFF WAVE header";
        return std::nullopt;
    }
    WavHeader header;
    bool haveFmt = false;
    std::size_t fmtEnd = 0;
    // Chunks: a four-letter name, a 32-bit size, the bytes, padded to an even size.
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const std::uint8_t* chunk = head.data() + at;
        const std::uint32_t size = little32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || at + 8 + 16 > head.size()) {
                why = "a fmt chunk too short";
                return std::nullopt;
            }
            header.fmtBytes = size;
            header.format = little16(chunk + 8);
            header.channels = little16(chunk + 10);
            header.sampleRate = little32(chunk + 12);
            header.bitsPerSample = little16(chunk + 22);
            haveFmt = true;
            fmtEnd = at + 8 + size + (size & 1);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt) {
                why = "a data chunk before its fmt chunk";
                return std::nullopt;
            }
            if (header.channels == 0 || header.sampleRate == 0 || header.bitsPerSample == 0) {
                why = "a fmt chunk of no channels, rate or sample size";
                return std::nullopt;
            }
            header.dataAfterFmt = at == fmtEnd && fmtEnd == 12 + 8 + header.fmtBytes;
            const std::uint64_t held = fileBytes > at + 8 ? fileBytes - (at + 8) : 0;
            header.lengthOpen = size == 0xFFFFFFFF;
            header.dataBytes = header.lengthOpen ? held : size;
            header.bytesHeld = std::min<std::uint64_t>(header.dataBytes, held);
            return header;
        }
        at += 8 + std::size_t{size} + (size & 1);
    }
    why = "no data chunk";
    return std::nullopt;
}

} // namespace vesk

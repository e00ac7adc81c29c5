#pragma once

// What a WAV file's header says, as far as atest needs it: atest reads only the plain form
// (a 16- or 18-byte fmt chunk of 8- or 16-bit PCM, the data chunk right after it); any other
// recording goes through sox first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk {

/// Bytes of a file's start that readWavHeader looks at, at most.
inline constexpr std::size_t wavHeadBytes = 64 * 1024;

struct WavHeader {
    std::uint16_t format = 0; ///< 1 PCM, 3 floating point, 0xFFFE extensible
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t fmtBytes = 0;  ///< the fmt chunk's size
    bool dataAfterFmt = false;   ///< the data chunk follows the fmt chunk at once
    std::uint64_t dataBytes = 0; ///< as the header gives it
    std::uint64_t bytesHeld = 0; ///< of those, what the file holds
    /// The header gives no length (0xFFFFFFFF, as a writer that could not go back leaves it):
    /// the data runs to the file's end. atest reads none of it; sox reads it all.
    bool lengthOpen = false;

    /// atest takes the file as it is.
    bool readByAtest() const;
    /// The file holds less than its header promises.
    bool cutShort() const { return bytesHeld < dataBytes; }
    /// Seconds of audio the file holds (whole sample frames), and its header promises.
    double secondsHeld() const { return seconds(bytesHeld); }
    double secondsPromised() const { return seconds(dataBytes); }
    /// Milliseconds of audio the file holds, rounded down.
    std::int64_t millisecondsHeld() const;

private:
    double seconds(std::uint64_t bytes) const;
};

/// The header of a WAV file of `fileBytes` bytes from its first bytes `head` (up to
/// wavHeadBytes); nullopt with the reason in `why` when it is not a WAV file one can read
/// ("no RIFF WAVE header", "no data chunk").
std::optional<WavHeader> readWavHeader(std::span<const std::uint8_t> head, std::uint64_t fileBytes,
                                       std::string& why);

} // namespace vesk

#include "wav_header.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vesk {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t size) {
    b.insert(b.end(), id, id + 4);
    put32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2)
        b.push_back(0);
}

struct Wav {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    std::uint32_t fmtBytes = 16;
    std::uint32_t dataBytes = 96000; ///< one second of mono 16-bit at 48 kHz
    std::uint32_t bytesHeld = 96000;
    bool listBeforeData = false;
    bool dataFirst = false;
};

/// The file's bytes: RIFF, WAVE, then the chunks.
Bytes build(const Wav& w) {
    Bytes fmt;
    put16(fmt, w.format);
    put16(fmt, w.channels);
    put32(fmt, w.rate);
    put32(fmt, w.rate * w.channels * w.bits / 8);
    put16(fmt, static_cast<std::uint16_t>(w.channels * w.bits / 8));
    put16(fmt, w.bits);
    fmt.resize(w.fmtBytes, 0);
    Bytes chunks;
    Bytes data(w.bytesHeld, 0);
    if (w.dataFirst)
        chunk(chunks, "data", {}, 0);
    chunk(chunks, "fmt ", fmt, w.fmtBytes);
    if (w.listBeforeData)
        chunk(chunks, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'}, 5); // an odd size, padded
    chunk(chunks, "data", data, w.dataBytes);
    Bytes file{'R', 'I', 'F', 'F'};
    put32(file, static_cast<std::uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

TEST(WavHeader, TellsWhatAtestReadsAsItIs) {
    const auto with = [](auto change) {
        Wav w;
        change(w);
        return w;
    };
    const struct {
        const char* name;
        Wav wav;
        bool readByAtest;
        double seconds;
        bool cutShort;
    } cases[] = {
        {"16-bit mono PCM", Wav{}, true, 1.0, false},
        {"8-bit stereo PCM", with([](Wav& w) { w.channels = 2, w.bits = 8; }), true, 1.0, false},
        {"an 18-byte fmt chunk", with([](Wav& w) { w.fmtBytes = 18; }), true, 1.0, false},
        {"floating point",
         with([](Wav& w) { w.format = 3, w.bits = 32, w.dataBytes = w.bytesHeld = 192000; }), false,
         1.0, false},
        {"24-bit, extensible", with([](Wav& w) {
             w.format = 0xFFFE, w.bits = 24, w.fmtBytes = 40, w.dataBytes = w.bytesHeld = 144000;
         }),
         false, 1.0, false},
        {"four channels", with([](Wav& w) { w.channels = 4, w.dataBytes = w.bytesHeld = 384000; }),
         false, 1.0, false},
        {"a LIST chunk before the data", with([](Wav& w) { w.listBeforeData = true; }), false, 1.0,
         false},
        {"cut short", with([](Wav& w) { w.bytesHeld = 48000; }), true, 0.5, true},
        {"an open length", with([](Wav& w) { w.dataBytes = 0xFFFFFFFF; }), false, 1.0, false},
        {"no data", with([](Wav& w) { w.dataBytes = w.bytesHeld = 0; }), true, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = build(c.wav);
        std::string why;
        const auto header = readWavHeader(file, file.size(), why);
        ASSERT_TRUE(header) << why;
        EXPECT_EQ(header->readByAtest(), c.readByAtest);
        EXPECT_DOUBLE_EQ(header->secondsHeld(), c.seconds);
        EXPECT_EQ(header->millisecondsHeld(), static_cast<std::int64_t>(c.seconds * 1000));
        EXPECT_EQ(header->cutShort(), c.cutShort);
        EXPECT_EQ(header->sampleRate, 48000u);
        if (c.cutShort) {
            EXPECT_DOUBLE_EQ(header->secondsPromised(), 1.0);
        }
    }
}

TEST(WavHeader, NamesWhatIsNoWavFile) {
    const Bytes wav = build(Wav{});
    const auto without = [&](std::size_t from, std::size_t to) {
        Bytes b = wav;
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(from),
                b.begin() + static_cast<std::ptrdiff_t>(to));
        return b;
    };
    Bytes zeroRate = wav;
    std::memset(zeroRate.data() + 24, 0, 4);
    Bytes text(100, 'x');
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
        {"text", text, "no RIFF WAVE header"},
        {"a header cut in its fmt chunk", Bytes(wav.begin(), wav.begin() + 30),
         "a fmt chunk too short"},
        {"no data chunk", Bytes(wav.begin(), wav.begin() + 36), "no data chunk"},
        {"no fmt chunk", without(12, 36), "a data chunk before its fmt chunk"},
        {"a rate of 0", zeroRate, "a fmt chunk of no channels, rate or sample size"},
        {"nothing", Bytes(), "no RIFF WAVE header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(readWavHeader(c.file, c.file.size(), why));
        EXPECT_EQ(why, c.why);
    }
    Wav dataFirst;
    dataFirst.dataFirst = true;
    const Bytes file = build(dataFirst);
    std::string why;
    EXPECT_FALSE(readWavHeader(file, file.size(), why));
    EXPECT_EQ(why, "a data chunk before its fmt chunk");
}

} // namespace
} // namespace vesk

#pragma once

// Recordings made of beacon frames with the real parts: gen_packets turns each frame into
// audio, sox joins the pieces with silence between them, adds noise and converts. The log
// they came from dates each frame where its audio puts it, so a decode can be held against it.

#include "frame_kind.h"
#include "kiss_writer.h"
#include "outside_programs.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vesk::testing {

/// A beacon frame as gen_packets sends it from VE5K to CQ: both addresses with the
/// command bits set (0xE0, 0xE1), as AX.25 2.0 writes a command.
inline Bytes airBeacon(const std::array<std::uint8_t, channelCount>& channelBytes) {
    Bytes frame = beaconFrame(channelBytes, "CQ", "VE5K");
    frame[7] = 0xE0;
    frame[14] = 0xE1;
    return frame;
}

/// gen_packets' monitor form of a frame (command byte first): every information byte as
/// <0xNN>, and no line end, which gen_packets would send as a byte of its own.
inline std::string monitorLine(const Bytes& frame) {
    std::string line = "VE5K>CQ:";
    char hex[8];
    for (std::size_t i = 17; i < frame.size(); ++i) {
        std::snprintf(hex, sizeof hex, "<0x%02x>", frame[i]);
        line += hex;
    }
    return line;
}

/// The programs the recording tests need, or why they cannot run.
inline std::optional<std::string> missingParts(const OutsidePrograms& programs) {
    for (const char* name : {"atest", "gen_packets", "direwolf"})
        if (programs.locate(QString::fromLatin1(name)).isEmpty())
            return std::string(name) + " is not installed (Debian package direwolf)";
    if (programs.locate(QStringLiteral("sox")).isEmpty())
        return std::string("sox is not installed (Debian packages sox and libsox-fmt-mp3)");
    return std::nullopt;
}

/// Runs a program of the recording tests, bounded; false, with its words, when it failed.
inline ::testing::AssertionResult runPart(const OutsidePrograms& programs, const QString& name,
                                          const QStringList& arguments) {
    const ProgramOutcome outcome =
        programs.run({programs.locate(name), arguments, std::chrono::seconds(60)}, {});
    if (outcome.succeeded())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name.toStdString() << " " << arguments.join(' ').toStdString()
           << " failed: " << outcome.errors.toStdString() << outcome.output.toStdString();
}

inline QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// The samples of a mono 16-bit WAV sox or gen_packets wrote (a 44-byte header).
inline std::int64_t wavSamples(const std::filesystem::path& wav) {
    return static_cast<std::int64_t>((std::filesystem::file_size(wav) - 44) / 2);
}

/// A recording of `frames`, each after `gapMillis` of silence, and `gapMillis` after the
/// last; and where each frame ends in it.
struct Recording {
    std::filesystem::path wav;
    int rate = 48000;
    int baud = 1200;
    std::vector<Bytes> frames;
    /// Where each frame's closing flag ends: gen_packets sends two more flags after it.
    std::vector<double> frameEndsMillis;
    double millis = 0;
};

inline Recording makeRecording(const OutsidePrograms& programs, const std::filesystem::path& folder,
                               const std::vector<Bytes>& frames, int baud, int gapMillis = 300,
                               int rate = 48000) {
    Recording recording;
    recording.wav = folder / ("recording-" + std::to_string(baud) + ".wav");
    recording.rate = rate;
    recording.baud = baud;
    recording.frames = frames;
    QStringList pieces;
    std::int64_t samples = 0;
    const std::int64_t gap = std::int64_t{rate} * gapMillis / 1000;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto message = folder / ("frame-" + std::to_string(k) + ".txt");
        std::ofstream(message) << monitorLine(frames[k]);
        const auto piece = folder / ("frame-" + std::to_string(k) + ".wav");
        EXPECT_TRUE(runPart(programs, QStringLiteral("gen_packets"),
                            {"-r", QString::number(rate), "-B", QString::number(baud), "-o",
                             text(piece), text(message)}));
        const std::int64_t pieceSamples = wavSamples(piece);
        samples += gap + pieceSamples;
        recording.frameEndsMillis.push_back((static_cast<double>(samples) - 16.0 * rate / baud) *
                                            1000.0 / rate);
        const auto padded = folder / ("padded-" + std::to_string(k) + ".wav");
        EXPECT_TRUE(runPart(programs, QStringLiteral("sox"),
                            {text(piece), text(padded), "pad", QString::number(gap) + "s", "0"}));
        pieces << text(padded);
    }
    samples += gap;
    recording.millis = static_cast<double>(samples) * 1000.0 / rate;
    EXPECT_TRUE(runPart(programs, QStringLiteral("sox"),
                        QStringList(pieces) << text(recording.wav) << "pad"
                                            << "0" << QString::number(gap) + "s"));
    return recording;
}

/// `recording` with white noise of `amplitude` (of full scale) added, the same on every run.
inline std::filesystem::path withNoise(const OutsidePrograms& programs, const Recording& recording,
                                       double amplitude) {
    const auto noise = recording.wav.parent_path() / "noise.wav";
    const auto noisy = recording.wav.parent_path() /
                       ("noisy-" + std::to_string(static_cast<int>(amplitude * 100)) + ".wav");
    EXPECT_TRUE(runPart(programs, QStringLiteral("sox"),
                        {"-R", "-n", "-r", QString::number(recording.rate), "-c", "1", "-b", "16",
                         text(noise), "synth", QString::number(recording.millis / 1000.0, 'f', 3),
                         "whitenoise", "vol", QString::number(amplitude)}));
    EXPECT_TRUE(
        runPart(programs, QStringLiteral("sox"),
                {"-R", "-m", "-v", "1", text(recording.wav), "-v", "1", text(noise), text(noisy)}));
    return noisy;
}

/// `wav` converted by sox to the file `to` (the extension names the format).
inline std::filesystem::path converted(const OutsidePrograms& programs,
                                       const std::filesystem::path& wav,
                                       const std::filesystem::path& to,
                                       const QStringList& options = {}) {
    EXPECT_TRUE(
        runPart(programs, QStringLiteral("sox"), QStringList{text(wav)} << options << text(to)));
    return to;
}

/// The log the recording came from: each frame after a binary time frame of `startMillis`
/// plus where the frame ends.
inline Bytes sourceLog(const Recording& recording, std::int64_t startMillis) {
    Bytes log;
    for (std::size_t k = 0; k < recording.frames.size(); ++k) {
        appendKiss(log, binaryTimeFrame(startMillis + std::llround(recording.frameEndsMillis[k])));
        appendKiss(log, recording.frames[k]);
    }
    return log;
}

} // namespace vesk::testing

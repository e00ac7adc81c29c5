#pragma once

// atest, sox and direwolf as a test plays them: found where it says, answering as Dire Wolf
// 1.6 and sox do (atest with its real output of tests/data/atest), every run kept.

#include "kiss_writer.h"
#include "outside_programs.h"

#include <QFile>
#include <QString>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vesk::testing {

/// A file of tests/data/atest.
inline std::string atestFixture(const std::string& name) {
    std::ifstream in(std::string(VESK_ATEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

/// A mono 16-bit WAV of `seconds` of silence at `rate`.
inline Bytes silentWav(int rate, double seconds) {
    const auto samples = static_cast<std::uint32_t>(rate * seconds);
    Bytes b{'R', 'I', 'F', 'F'};
    const auto put32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto put16 = [&b](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put32(36 + samples * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(samples * 2);
    b.resize(b.size() + samples * 2, 0);
    return b;
}

/// The programs as the test plays them: found where `installed` says, answering as `answer`
/// does, every run kept.
struct FakePrograms {
    std::map<QString, QString> installed{{"atest", "/usr/bin/atest"},
                                         {"/usr/bin/direwolf", "/usr/bin/direwolf"},
                                         {"sox", "/usr/bin/sox"}};
    std::string atestOutput = atestFixture("two-beacons-1200.txt");
    QByteArray direwolfSays = "Dire Wolf version 1.6\n";
    QByteArray soxChannels = "1\n"; ///< what sox --i -c says
    std::function<ProgramOutcome(const ProgramRun&, std::stop_token)> atest;
    std::function<ProgramOutcome(const ProgramRun&)> sox;
    std::vector<ProgramRun> runs;

    OutsidePrograms programs() {
        return {[this](const QString& name) {
                    const auto at = installed.find(name);
                    return at == installed.end() ? QString() : at->second;
                },
                [this](const ProgramRun& run, std::stop_token stop) {
                    runs.push_back(run);
                    ProgramOutcome outcome;
                    outcome.end = ProgramOutcome::End::Exited;
                    outcome.exitCode = 0;
                    if (run.program.endsWith("direwolf")) {
                        outcome.output = direwolfSays;
                        outcome.exitCode = 1; // after its usage, as direwolf -h does
                    } else if (run.program.endsWith("atest")) {
                        if (atest)
                            return atest(run, stop);
                        outcome.output = QByteArray::fromStdString(atestOutput);
                    } else if (run.arguments.value(0) == "--i") {
                        outcome.output = soxChannels;
                    } else if (sox) {
                        return sox(run);
                    } else { // a WAV of two seconds where sox was told to write it
                        const QString to = run.arguments.at(9);
                        QFile out(to);
                        const Bytes wav = silentWav(48000, 2.1);
                        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
                        EXPECT_EQ(out.write(reinterpret_cast<const char*>(wav.data()),
                                            qint64(wav.size())),
                                  qint64(wav.size()));
                    }
                    return outcome;
                }};
    }
    /// The first run of `name` whose first argument is `first` (any when empty).
    const ProgramRun* runOf(const QString& name, const QString& first = {}) const {
        for (const ProgramRun& run : runs)
            if (run.program.endsWith(name) && (first.isEmpty() || run.arguments.value(0) == first))
                return &run;
        return nullptr;
    }
};

} // namespace vesk::testing

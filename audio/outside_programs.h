#pragma once

// The one way the recording decoder reaches programs outside it (atest, sox, direwolf): found
// on PATH, started with their arguments as a list (no shell), in the C locale, each run
// bounded in time and in the output kept, and stopped when asked.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <stop_token>

namespace vesk {

struct ProgramRun {
    QString program; ///< a path, as locate() gives it
    QStringList arguments;
    std::chrono::milliseconds limit{60'000}; ///< it is killed after this
};

struct ProgramOutcome {
    enum class End {
        Exited,     ///< on its own, with exitCode
        NotStarted, ///< it could not be started; reason says why
        Crashed,
        TimedOut, ///< it ran longer than its limit and was killed
        Stopped,  ///< the stop token asked, and it was killed
        TooMuch,  ///< it wrote more than maxProgramOutput and was killed
    };
    End end = End::NotStarted;
    int exitCode = -1;
    QByteArray output; ///< its standard output
    QByteArray errors; ///< its standard error
    QString reason;

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
};

/// The output of one run that is kept at most, standard output and error together.
inline constexpr qsizetype maxProgramOutput = qsizetype{256} << 20;

struct OutsidePrograms {
    /// The path of the program `name` on PATH; empty when there is none.
    std::function<QString(const QString& name)> locate;
    /// Runs a program to its end, its limit or a stop request; blocks the calling thread.
    std::function<ProgramOutcome(const ProgramRun& run, std::stop_token stop)> run;
};

/// The system's: PATH and QProcess.
OutsidePrograms systemPrograms();

} // namespace vesk

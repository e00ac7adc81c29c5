#include "outside_programs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace vesk {

namespace {

ProgramOutcome runProgram(const ProgramRun& run, std::stop_token stop) {
    ProgramOutcome outcome;
    QProcess process;
    // The C locale: numbers with a point and messages in English, as they are read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(run.program, run.arguments);
    if (!process.waitForStarted(10'000)) {
        outcome.reason = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return outcome;
    }
    QElapsedTimer clock;
    clock.start();
    const auto end = [&](ProgramOutcome::End why) {
        outcome.end = why;
        process.kill();
        process.waitForFinished(5000);
    };
    for (;;) {
        const bool finished = process.waitForFinished(50);
        outcome.output += process.readAllStandardOutput();
        outcome.errors += process.readAllStandardError();
        if (finished || process.state() == QProcess::NotRunning)
            break;
        if (stop.stop_requested())
            return end(ProgramOutcome::End::Stopped), outcome;
        if (clock.elapsed() > run.limit.count())
            return end(ProgramOutcome::End::TimedOut), outcome;
        if (outcome.output.size() + outcome.errors.size() > maxProgramOutput)
            return end(ProgramOutcome::End::TooMuch), outcome;
    }
    outcome.output += process.readAllStandardOutput();
    outcome.errors += process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit) {
        outcome.end = ProgramOutcome::End::Crashed;
        outcome.reason = process.errorString();
    } else {
        outcome.end = ProgramOutcome::End::Exited;
        outcome.exitCode = process.exitCode();
    }
    return outcome;
}

} // namespace

OutsidePrograms systemPrograms() {
    return {[](const QString& name) { return QStandardPaths::findExecutable(name); }, runProgram};
}

} // namespace vesk

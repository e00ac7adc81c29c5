#include "recording_decoder.h"

#include "escaped_text.h"
#include "frame_recorder.h"
#include "reception_time.h"
#include "recording_start.h"
#include "stamp.h"
#include "wav_header.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

namespace vesk {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::filesystem::path& file, const QString& reason) {
    throw LogReadError(file.string(), reason.toStdString());
}

/// The first bytes of the file, and its size; throws the system's reason.
std::vector<std::uint8_t> readHead(const std::filesystem::path& file, std::uint64_t& size) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec)
        fail(file, QString::fromStdString(ec.message()));
    if (std::filesystem::is_directory(status))
        fail(file,
             QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message()));
    if (!std::filesystem::is_regular_file(status))
        fail(file, QStringLiteral("not a regular file"));
    size = std::filesystem::file_size(file, ec);
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in || ec)
        fail(file, QString::fromStdString(std::generic_category().message(errno ? errno : EIO)));
    std::vector<std::uint8_t> head(wavHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (in.bad())
        fail(file, QString::fromStdString(std::generic_category().message(errno ? errno : EIO)));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

/// A line of an outside program's text as it is shown: without its terminal colours and the
/// spaces at its ends, its control characters (and bytes that are not UTF-8) escaped.
QString shownLine(std::string_view line) {
    const QByteArray plain = QByteArray::fromStdString(withoutTerminalEscapes(line)).trimmed();
    return QString::fromStdString(
        escapedText({plain.constData(), static_cast<std::size_t>(plain.size())}));
}

QString shownLine(const QByteArray& line) {
    return shownLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

/// The first line of a program's text that says something, as it is shown.
QString firstLine(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n'))
        if (QString shown = shownLine(line); !shown.isEmpty())
            return shown;
    return {};
}

QString endText(const ProgramOutcome& outcome, const QString& name,
                std::chrono::milliseconds limit) {
    switch (outcome.end) {
    case ProgramOutcome::End::TimedOut:
        return name +
               QStringLiteral(" ran longer than %1 s and was stopped").arg(limit.count() / 1000);
    case ProgramOutcome::End::TooMuch:
        return name + QStringLiteral(" wrote more output than is read, and was stopped");
    case ProgramOutcome::End::Crashed:
        return name + QStringLiteral(" crashed");
    case ProgramOutcome::End::NotStarted:
        return name + QStringLiteral(" could not be started: ") + outcome.reason;
    case ProgramOutcome::End::Exited:
    case ProgramOutcome::End::Stopped:
        break;
    }
    const QString said =
        firstLine(outcome.errors).isEmpty() ? firstLine(outcome.output) : firstLine(outcome.errors);
    return name + QStringLiteral(" ended with status %1").arg(outcome.exitCode) +
           (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
}

/// The Dire Wolf version of the atest at `atest`: the direwolf beside it says it with -h, which
/// prints its usage and exits without opening audio or a port. Empty when none says.
QString atestVersion(const QString& atest, const OutsidePrograms& programs, std::stop_token stop) {
    const QString direwolf =
        programs.locate(QFileInfo(atest).dir().filePath(QStringLiteral("direwolf")));
    if (direwolf.isEmpty())
        return {};
    const ProgramOutcome outcome = programs.run({direwolf, {QStringLiteral("-h")}, 5s}, stop);
    static const QRegularExpression version(
        QStringLiteral("Dire Wolf (?:DEVELOPMENT )?version ([0-9]+\\.[0-9]+)"));
    const QRegularExpressionMatch match =
        version.match(QString::fromLocal8Bit(outcome.output + outcome.errors));
    return match.hasMatch() ? match.captured(1) : QString();
}

/// The file's modification time in UNIX milliseconds.
std::optional<std::int64_t> modifiedMillis(const std::filesystem::path& file) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    using namespace std::chrono;
    return floor<milliseconds>(file_clock::to_sys(time)).time_since_epoch().count();
}

void checkStop(const ReadOptions& options) {
    if (options.stop.stop_requested())
        throw ReadCancelled();
}

QString startText(TimeSource source) {
    switch (source) {
    case TimeSource::RecordingName:
        return QStringLiteral("the time in its name");
    case TimeSource::RecordingModified:
        return QStringLiteral("its modification time less its duration");
    default:
        return QStringLiteral("the start given");
    }
}

} // namespace

QStringList RecordingReport::notes() const {
    QStringList notes;
    const QString audio =
        QStringLiteral("%1 s of audio at %2 bit/s").arg(seconds, 0, 'f', 1).arg(baud);
    if (frames() == 0)
        notes << QStringLiteral("no frames in ") + audio;
    else
        notes << QStringLiteral("%1 frame%2 in %3, dated from %4, %5 (%6)")
                     .arg(frames())
                     .arg(frames() == 1 ? "" : "s")
                     .arg(audio)
                     .arg(QString::fromStdString(isoUtcOfMillis(startMillis)))
                     .arg(startText(startSource))
                     .arg(QLatin1String(timeSourceName(startSource)));
    const QString checked = QLatin1String(checkedAtestVersion);
    if (atestVersion.isEmpty())
        notes << QStringLiteral("atest's version is not known (there is no direwolf beside it "
                                "to say it); its output was read as Dire Wolf %1's atest prints it")
                     .arg(checked);
    else if (atestVersion != checked)
        notes << QStringLiteral(
                     "atest is Dire Wolf %1's; its output was read as %2's atest prints it")
                     .arg(atestVersion, checked);
    if (atest.sampleRateTooLow)
        notes << QStringLiteral("atest says its sample rate is too low for %1 bit/s to decode "
                                "well (48 kHz is)")
                     .arg(baud);
    if (secondsPromised)
        notes << QStringLiteral("it is cut short: its header promises %1 s, it holds %2 s")
                     .arg(*secondsPromised, 0, 'f', 1)
                     .arg(seconds, 0, 'f', 1);
    if (atest.troubled()) {
        QStringList problems;
        for (const std::string& problem : atest.problems)
            problems << shownLine(problem); // lines of atest's among them
        notes << QStringLiteral("atest's output: %1 frame%2 not taken, %3 line%4 unexpected: %5")
                     .arg(atest.framesRefused)
                     .arg(atest.framesRefused == 1 ? "" : "s")
                     .arg(atest.unexpectedLines)
                     .arg(atest.unexpectedLines == 1 ? "" : "s")
                     .arg(problems.join(QStringLiteral("; ")));
    }
    if (!atestErrors.isEmpty())
        notes << QStringLiteral("atest wrote to its standard error: ") +
                     atestErrors.mid(0, int(maxAtestProblems)).join(QStringLiteral("; "));
    if (atest.framesRemarked > 0)
        notes << QStringLiteral("atest made %1 remark%2 on %3 frame%4, as its APRS checks do of "
                                "what is no APRS (taken all the same): %5")
                     .arg(atest.remarks)
                     .arg(atest.remarks == 1 ? "" : "s")
                     .arg(atest.framesRemarked)
                     .arg(atest.framesRemarked == 1 ? "" : "s")
                     .arg(shownLine(atest.firstRemark));
    return notes;
}

bool RecordingReport::troubled() const {
    return atestVersion != QLatin1String(checkedAtestVersion) || secondsPromised ||
           atest.sampleRateTooLow || atest.troubled() || !atestErrors.isEmpty();
}

QString automaticStart(const std::filesystem::path& file) {
    if (const auto named = startInFileName(file.filename().string()))
        return QStringLiteral("the time in its name, ") +
               QString::fromStdString(isoUtcOfMillis(*named));
    return QStringLiteral("its modification time less its length");
}

LogStats decodeRecording(const RecordingRequest& request, DecodeState& state,
                         const ReadOptions& options, const OutsidePrograms& programs,
                         RecordingReport& report) {
    const std::filesystem::path& file = request.file;
    report = RecordingReport();
    report.baud = request.baud;
    std::uint64_t size = 0;
    const std::vector<std::uint8_t> head = readHead(file, size);

    const QString atest = programs.locate(QStringLiteral("atest"));
    if (atest.isEmpty())
        fail(file, QStringLiteral("atest is not installed; it comes with Dire Wolf (Debian package "
                                  "direwolf)"));
    report.atestVersion = atestVersion(atest, programs, options.stop);
    checkStop(options);

    std::string why;
    std::optional<WavHeader> wav = readWavHeader(head, size, why);
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/vesk-recording-XXXXXX"));
    if (!temporary.isValid())
        fail(file, QStringLiteral("no temporary folder: ") + temporary.errorString());
    // sox and atest get a link of a plain name to the file: a name such as "-d" or "|cmd" is
    // then never an option, a device or a command to them, and bytes that are not UTF-8 reach
    // them unchanged. sox tells the format by the extension, which the link keeps.
    const QString extension = QString::fromStdString(file.extension().string());
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
    const QString input = temporary.filePath(
        QStringLiteral("recording") + (plain.match(extension).hasMatch() ? extension : QString()));
    std::error_code linked;
    const std::filesystem::path target = std::filesystem::absolute(file, linked);
    if (!linked)
        std::filesystem::create_symlink(target, input.toStdString(), linked);
    if (linked)
        fail(file, QStringLiteral("cannot link it for atest: ") +
                       QString::fromStdString(linked.message()));
    QString wavPath = input;
    if (!wav || !wav->readByAtest()) {
        const QString sox = programs.locate(QStringLiteral("sox"));
        if (sox.isEmpty())
            fail(file, QStringLiteral("not a WAV file atest reads as it is, and sox, which would "
                                      "convert it, is not installed (Debian packages sox and "
                                      "libsox-fmt-mp3)"));
        wavPath = temporary.filePath(QStringLiteral("converted.wav"));
        // 16-bit PCM of the first channel, which atest decodes of a stereo WAV too. sox is
        // asked the channels first: taking the first of one costs it half its time again.
        QStringList arguments{QStringLiteral("--no-show-progress"),
                              QStringLiteral("-V1"),
                              input,
                              QStringLiteral("-t"),
                              QStringLiteral("wav"),
                              QStringLiteral("-e"),
                              QStringLiteral("signed-integer"),
                              QStringLiteral("-b"),
                              QStringLiteral("16"),
                              wavPath};
        const ProgramOutcome channels = programs.run(
            {sox, {QStringLiteral("--i"), QStringLiteral("-c"), input}, 10s}, options.stop);
        checkStop(options);
        if (channels.succeeded() && channels.output.trimmed().toInt() > 1)
            arguments << QStringLiteral("remix") << QStringLiteral("1");
        const auto limit =
            std::chrono::milliseconds(30'000 + 2'000 * static_cast<std::int64_t>(size >> 20));
        const ProgramOutcome converted = programs.run({sox, arguments, limit}, options.stop);
        checkStop(options);
        if (!converted.succeeded()) {
            if (converted.end != ProgramOutcome::End::Exited)
                fail(file, endText(converted, QStringLiteral("sox"), limit));
            // sox names the link; the user knows the file.
            QString said = firstLine(converted.errors)
                               .replace(input, QString::fromStdString(file.string()))
                               .remove(QRegularExpression(QStringLiteral("^\\S*/(?=sox )")));
            if (said.isEmpty())
                said = QStringLiteral("sox ended with status %1").arg(converted.exitCode);
            fail(file, QStringLiteral("not audio sox can read: ") + said);
        }
        std::uint64_t convertedSize = 0;
        const std::vector<std::uint8_t> convertedHead =
            readHead(std::filesystem::path(wavPath.toStdString()), convertedSize);
        wav = readWavHeader(convertedHead, convertedSize, why);
        if (!wav || !wav->readByAtest())
            fail(file, QStringLiteral("sox made no WAV file atest reads: ") +
                           QString::fromStdString(wav ? "not 16-bit PCM" : why));
    }
    report.seconds = wav->secondsHeld();
    if (wav->cutShort())
        report.secondsPromised = wav->secondsPromised();

    // At 1200 bit/s every second sample of a 44.1 or 48 kHz recording is enough (atest -D):
    // the same frames in less than half the time.
    QStringList arguments{QStringLiteral("-B"), QString::number(request.baud)};
    if (const std::uint32_t divide = wav->sampleRate / 22050; request.baud == 1200 && divide > 1)
        arguments << QStringLiteral("-D") << QString::number(divide);
    arguments << QStringLiteral("-h") << wavPath;
    const auto limit = std::chrono::milliseconds(30'000 + wav->millisecondsHeld() / 4);
    const ProgramOutcome demodulated = programs.run({atest, arguments, limit}, options.stop);
    checkStop(options);
    if (!demodulated.succeeded())
        fail(file, endText(demodulated, QStringLiteral("atest"), limit));
    report.atest = readAtestOutput(std::string_view(
        demodulated.output.constData(), static_cast<std::size_t>(demodulated.output.size())));
    for (const QByteArray& line : demodulated.errors.split('\n'))
        if (QString shown = shownLine(line); !shown.isEmpty())
            report.atestErrors << std::move(shown);

    if (request.startMillis) {
        report.startMillis = *request.startMillis;
        report.startSource = TimeSource::RecordingStart;
    } else if (const auto named = startInFileName(file.filename().string())) {
        report.startMillis = *named;
        report.startSource = TimeSource::RecordingName;
    } else if (const auto modified = modifiedMillis(file)) {
        report.startMillis = *modified - wav->millisecondsHeld();
        report.startSource = TimeSource::RecordingModified;
    } else {
        fail(file, QStringLiteral("no start time: none given, none in its name, and its "
                                  "modification time cannot be read"));
    }

    for (const AtestFrame& frame : report.atest.frames) {
        appendBinaryTimeFrame(report.log, report.startMillis + frame.offsetMillis);
        std::vector<std::uint8_t> kiss{0x00}; // a data frame on port 0
        kiss.insert(kiss.end(), frame.bytes.begin(), frame.bytes.end());
        appendKissFrame(report.log, kiss);
    }
    LogDecoder decoder(options.onFrame ? &options.onFrame : nullptr);
    decoder.dateBinaryTimesAs(report.startSource);
    decoder.feed(report.log);
    decoder.finish();
    checkStop(options);
    const int first = state.beacons.beaconCount() + 1;
    decoder.appendTo(state);
    state.beacons.recordLog(file.string(), first);
    if (options.bytesRead)
        *options.bytesRead += size;
    if (options.onAppended)
        options.onAppended(state.beacons.beaconCount());
    return decoder.stats();
}

} // namespace vesk

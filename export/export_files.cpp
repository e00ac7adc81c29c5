#include "export_files.h"

#include "file_names.h"
#include "log_guard.h"
#include "log_reader.h"
#include "value_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace vesk {

namespace {

constexpr char lineEnd[] = "\r\n";

void appendLine(QByteArray& out, const QString& text) {
    out += text.toLatin1();
    out += lineEnd;
}

} // namespace

QString padRight(const QString& text, int width) {
    return text.size() < width ? text + QString(width - text.size(), QLatin1Char(' ')) : text;
}

qsizetype fileNameStart(const QString& path) {
    qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    separator = std::max(separator, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return separator + 1;
}

QString exportPath(const QString& currentFile, const QString& extension) {
    const qsizetype nameStart = fileNameStart(currentFile);
    const qsizetype dot = currentFile.indexOf(QLatin1Char('.'), nameStart);
    return (dot < 0 ? currentFile : currentFile.left(dot)) + QLatin1Char('.') + extension;
}

namespace {

bool put(const ByteSink& sink, const QByteArray& bytes) {
    return sink(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

unsigned writerThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

/// A value's text and the separator after it, at most 31 bytes, copied whole.
struct CsvText {
    char text[31];
    std::uint8_t length;
};
static_assert(sizeof(CsvText) == 32);

} // namespace

bool writeCsv(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale,
              const ByteSink& sink, const ExportProgress& progress) {
    QString header;
    for (const QString& caption : panel.captions)
        header += caption + QLatin1Char(';');
    if (!put(sink, header.toLatin1() + lineEnd))
        return false;
    // A value derives from one frame byte: format each of the 9 x 256 texts once.
    std::array<std::array<QByteArray, 256>, channelCount> texts;
    std::size_t longest = 0;
    for (int i = 0; i < channelCount; ++i) {
        for (int b = 0; b < 256; ++b) {
            const double value = channelValue(i, static_cast<std::uint8_t>(b));
            // Mode channels as numbers, so that every column reads back as a number.
            texts[i][b] = (ChannelTable[i].display == ChannelDisplay::Number
                               ? formatChannelValue(i, value, locale)
                               : QString::number(static_cast<int>(value)))
                              .toLatin1() +
                          ';';
            longest = std::max(longest, static_cast<std::size_t>(texts[i][b].size()));
        }
    }
    const std::size_t lineRoom = channelCount * std::max<std::size_t>(longest, 32) + 2;
    PieceFormatter format;
    std::vector<std::array<CsvText, 256>> table;
    if (longest <= sizeof(CsvText::text)) { // the usual case: fixed-size copies
        table.resize(channelCount);
        for (int i = 0; i < channelCount; ++i)
            for (int b = 0; b < 256; ++b) {
                CsvText& t = table[i][b];
                std::memcpy(t.text, texts[i][b].constData(), texts[i][b].size());
                t.length = static_cast<std::uint8_t>(texts[i][b].size());
            }
        format = [&](int first, int last, char* p) {
            for (int k = first; k <= last; ++k) {
                const BeaconList::Beacon beacon = beacons.beacon(k);
                for (int i = 0; i < channelCount; ++i) {
                    const CsvText& t = table[i][beacon.channelByte(i)];
                    std::memcpy(p, &t, sizeof t); // cheaper than an exact copy
                    p += t.length;
                }
                *p++ = '\r';
                *p++ = '\n';
            }
            return p;
        };
    } else { // a locale with long texts
        format = [&](int first, int last, char* p) {
            for (int k = first; k <= last; ++k) {
                const BeaconList::Beacon beacon = beacons.beacon(k);
                for (int i = 0; i < channelCount; ++i) {
                    const QByteArray& t = texts[i][beacon.channelByte(i)];
                    p = std::copy_n(t.constData(), t.size(), p);
                }
                *p++ = '\r';
                *p++ = '\n';
            }
            return p;
        };
    }
    return writeInPieces(beacons.beaconCount(), exportPieceBeacons, lineRoom, format, sink,
                         progress, writerThreads());
}

bool writeTlm(const BeaconList& beacons, const PanelTexts& panel, const ByteSink& sink,
              const ExportProgress& progress) {
    QByteArray head;
    appendLine(head, QString::fromLatin1(reportBanner));
    appendLine(head, QString(qsizetype(sizeof reportBanner - 1), QLatin1Char('=')));
    appendLine(head, {});
    if (!put(sink, head))
        return false;
    const auto format = [&](int first, int last, char* p) {
        for (int k = first; k <= last; ++k) {
            // The stamp's bytes are the log's own characters; copy them unchanged.
            p = beacons.beacon(k).writeStamp(p);
            std::memcpy(p, " | \r\n", 5);
            p += 5;
        }
        return p;
    };
    if (!writeInPieces(beacons.beaconCount(), exportPieceBeacons, stampLength + 5, format, sink,
                       progress, writerThreads()))
        return false;
    QByteArray tail;
    appendLine(tail, {});
    for (int i = 0; i < 8; i += 2) {
        appendLine(tail, padRight(panel.captions[i], 32) + padRight(panel.values[i], 10) +
                             padRight(panel.units[i], 10) + QStringLiteral(" |  ") +
                             padRight(panel.captions[i + 1], 32) +
                             padRight(panel.values[i + 1], 10) + padRight(panel.units[i + 1], 8));
    }
    return put(sink, tail);
}

namespace {

ByteSink intoByteArray(QByteArray& bytes) {
    return [&bytes](const char* data, std::size_t size) {
        bytes.append(data, static_cast<qsizetype>(size));
        return true;
    };
}

/// Streams a file's bytes into the atomic file at `path`, unless it is a log of the run.
ExportResult writeExport(const QString& path, const RunState& state,
                         const std::function<bool(const ByteSink&)>& write) {
    // A log named like an export ("pass.csv"), or linked to from one, would be overwritten.
    if (const auto log = logAtTarget(path, state))
        return {false, path + QStringLiteral(" not written: ") + *log};
    AtomicFile file(path);
    std::optional<QString> reason = file.open();
    if (!reason) {
        try {
            write([&file](const char* data, std::size_t size) { return file.write(data, size); });
        } catch (const std::bad_alloc&) {
            return {false, path + QStringLiteral(" could not be written: out of memory")};
        }
        reason = file.commit(); // also the reason of a failed write
    }
    if (reason)
        return {false, path + QStringLiteral(" could not be written: ") + *reason};
    return {true, path + QStringLiteral(" has been written")};
}

} // namespace

QByteArray csvContent(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale) {
    QByteArray bytes;
    writeCsv(beacons, panel, locale, intoByteArray(bytes));
    return bytes;
}

QByteArray tlmContent(const BeaconList& beacons, const PanelTexts& panel) {
    QByteArray bytes;
    writeTlm(beacons, panel, intoByteArray(bytes));
    return bytes;
}

ExportResult writeCsvFile(const RunState& state, const PanelTexts& panel, const QLocale& locale,
                          const ExportProgress& progress) {
    if (state.currentFile.empty())
        return {false, QStringLiteral("no input file")};
    return writeExport(exportPath(fileNameText(state.currentFile), QStringLiteral("csv")), state,
                       [&](const ByteSink& sink) {
                           return writeCsv(state.beacons, panel, locale, sink, progress);
                       });
}

ExportResult writeTlmFile(const RunState& state, const PanelTexts& panel,
                          const ExportProgress& progress) {
    if (state.currentFile.empty())
        return {false, QStringLiteral("no input file")};
    return writeExport(
        exportPath(fileNameText(state.currentFile), QStringLiteral("tlm")), state,
        [&](const ByteSink& sink) { return writeTlm(state.beacons, panel, sink, progress); });
}

} // namespace vesk

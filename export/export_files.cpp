#include "export_files.h"

#include "file_names.h"
#include "log_guard.h"
#include "value_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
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

/// Collects a file's bytes and hands them to the sink about a megabyte at a time.
class ChunkedOutput {
public:
    static constexpr std::size_t chunk = std::size_t{1} << 20;

    ChunkedOutput(const ByteSink& sink, const ExportProgress& progress, int total)
        : m_sink(sink), m_progress(progress), m_total(total),
          m_buffer(std::make_unique_for_overwrite<char[]>(chunk + reserve)) {}

    /// Room for at least `reserve` bytes at the returned pointer; end() hands them back.
    char* room() { return m_buffer.get() + m_size; }
    void end(char* at) { m_size = static_cast<std::size_t>(at - m_buffer.get()); }
    void append(const QByteArray& bytes) {
        for (qsizetype done = 0; done < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(reserve, bytes.size() - done);
            std::memcpy(room(), bytes.constData() + done, n);
            m_size += n;
            done += static_cast<qsizetype>(n);
            if (!maybeFlush(0))
                return;
        }
    }
    /// Hands the bytes on once a chunk is full; `done` beacons are in it. False once the sink
    /// refused.
    bool maybeFlush(int done) {
        if (m_size >= chunk)
            flush(done);
        return m_ok;
    }
    bool flush(int done) {
        if (m_ok && m_size > 0)
            m_ok = m_sink(m_buffer.get(), m_size);
        m_size = 0;
        if (m_progress && m_ok)
            m_progress(done, m_total);
        return m_ok;
    }

    static constexpr std::size_t reserve = 4096; ///< the most one step may write

private:
    const ByteSink& m_sink;
    const ExportProgress& m_progress;
    int m_total;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size = 0;
    bool m_ok = true;
};

/// A value's text and the separator after it, at most 31 bytes, copied whole.
struct CsvText {
    char text[31];
    std::uint8_t length;
};
static_assert(sizeof(CsvText) == 32);

} // namespace

bool writeCsv(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale,
              const ByteSink& sink, const ExportProgress& progress) {
    const int count = beacons.beaconCount();
    ChunkedOutput out(sink, progress, count);
    QString header;
    for (const QString& caption : panel.captions)
        header += caption + QLatin1Char(';');
    out.append(header.toLatin1() + lineEnd);
    // A value derives from one frame byte: format each of the 9 x 256 texts once.
    std::array<std::array<QByteArray, 256>, channelCount> texts;
    bool fixed = true; // every text fits a CsvText
    for (int i = 0; i < channelCount; ++i) {
        for (int b = 0; b < 256; ++b) {
            const double value = channelValue(i, static_cast<std::uint8_t>(b));
            // Mode channels as numbers, so that every column reads back as a number.
            texts[i][b] = (ChannelTable[i].display == ChannelDisplay::Number
                               ? formatChannelValue(i, value, locale)
                               : QString::number(static_cast<int>(value)))
                              .toLatin1() +
                          ';';
            fixed = fixed && texts[i][b].size() <= 31;
        }
    }
    if (!fixed) { // an unusual locale: the plain way
        for (int k = 1; k <= count; ++k) {
            const BeaconList::Beacon beacon = beacons.beacon(k);
            QByteArray line;
            for (int i = 0; i < channelCount; ++i)
                line += texts[i][beacon.channelByte(i)];
            out.append(line + lineEnd);
            if (!out.maybeFlush(k))
                return false;
        }
        return out.flush(count);
    }
    std::vector<std::array<CsvText, 256>> table(channelCount);
    for (int i = 0; i < channelCount; ++i)
        for (int b = 0; b < 256; ++b) {
            CsvText& t = table[i][b];
            std::memcpy(t.text, texts[i][b].constData(), texts[i][b].size());
            t.length = static_cast<std::uint8_t>(texts[i][b].size());
        }
    static_assert(channelCount * 32 + 2 <= ChunkedOutput::reserve);
    for (int k = 1; k <= count; ++k) {
        const BeaconList::Beacon beacon = beacons.beacon(k);
        char* p = out.room();
        for (int i = 0; i < channelCount; ++i) {
            const CsvText& t = table[i][beacon.channelByte(i)];
            std::memcpy(p, &t, sizeof t); // a fixed-size copy is cheaper than an exact one
            p += t.length;
        }
        *p++ = '\r';
        *p++ = '\n';
        out.end(p);
        if (!out.maybeFlush(k))
            return false;
    }
    return out.flush(count);
}

bool writeTlm(const BeaconList& beacons, const PanelTexts& panel, const ByteSink& sink,
              const ExportProgress& progress) {
    const int count = beacons.beaconCount();
    ChunkedOutput out(sink, progress, count);
    QByteArray head;
    appendLine(head, QString::fromLatin1(reportBanner));
    appendLine(head, QString(qsizetype(sizeof reportBanner - 1), QLatin1Char('=')));
    appendLine(head, {});
    out.append(head);
    for (int k = 1; k <= count; ++k) {
        // The stamp's bytes are the log's own characters; copy them unchanged.
        char* p = beacons.beacon(k).writeStamp(out.room());
        std::memcpy(p, " | \r\n", 5);
        out.end(p + 5);
        if (!out.maybeFlush(k))
            return false;
    }
    QByteArray tail;
    appendLine(tail, {});
    for (int i = 0; i < 8; i += 2) {
        appendLine(tail, padRight(panel.captions[i], 32) + padRight(panel.values[i], 10) +
                             padRight(panel.units[i], 10) + QStringLiteral(" |  ") +
                             padRight(panel.captions[i + 1], 32) +
                             padRight(panel.values[i + 1], 10) + padRight(panel.units[i + 1], 8));
    }
    out.append(tail);
    return out.flush(count);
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

#include "expect_text.h"
#include "export_files.h"
#include "file_names.h"
#include "kiss_writer.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <gtest/gtest.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using testing::crlfLines;

// Three beacons covering both ends of every conversion, and an empty stamp.
BeaconList threeBeacons() {
    constexpr std::array<std::array<std::uint8_t, channelCount>, 3> bytes{{
        {1, 19, 127, 40, 80, 61, 0, 255, 3},
        {0, 0, 0, 255, 1, 59, 4, 100, 17},
        {2, 255, 255, 1, 0, 1, 255, 60, 5},
    }};
    constexpr std::string_view stamps[] = {"2017-05-26 10:15:00", "", "2017-05-26 10:16:39"};
    DecodeState state;
    for (int i = 0; i < 3; ++i) {
        state.lastStamp = stamps[i].empty() ? Stamp() : *Stamp::parse(stamps[i].data());
        state.lastStampSource = TimeSource::TextFrame; // as carried over from an earlier log
        testing::decodeLogBytes(testing::kissLog({testing::beaconFrame(bytes[i], "CQ", "VE5K")}),
                                state);
    }
    return std::move(state.beacons);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(PadRight, FillsButNeverCuts) {
    const struct {
        const char* text;
        int width;
        const char* expected;
    } cases[] = {
        {"abc", 5, "abc  "},     {"", 2, "  "},    {"ab", 2, "ab"},
        {"abcdef", 3, "abcdef"}, {"ab", -1, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(padRight(QString::fromLatin1(c.text), c.width), QString::fromLatin1(c.expected));
    }
}

TEST(ExportPath, CutsTheFileNameAtItsFirstDot) {
    const struct {
        const char* log;
        const char* expected;
    } cases[] = {
        {"/logs/pass1.kss", "/logs/pass1.csv"},           {"/logs/pass.1.kss", "/logs/pass.csv"},
        {"/data.2017/pass1.kss", "/data.2017/pass1.csv"}, {"/logs/pass", "/logs/pass.csv"},
        {"/data.2017/pass", "/data.2017/pass.csv"},       {"pass1.KSS", "pass1.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(exportPath(QString::fromUtf8(c.log), QStringLiteral("csv")),
                  QString::fromUtf8(c.expected));
    }
}

TEST(CsvContent, HeaderThenNineNumbersPerBeacon) {
    const struct {
        const char* name;
        QLocale locale;
        QByteArray expected;
    } cases[] = {
        {"C", QLocale::c(),
         crlfLines({"Mode;Batt Voltage;Batt Current;3V3 Bus Current;5V Bus Current;COMM "
                    "Temperature;EPS Temperature;Battery Temperature;Spacecraft Mode;",
                    "1;3.95;0.00;1000.00;2000.00;0.25;-15.00;48.75;3;",
                    "0;3.00;-1000.00;6375.00;25.00;-0.25;-14.00;10.00;17;",
                    "2;15.75;1007.87;25.00;0.00;-14.75;48.75;0.00;5;"})},
        {"German", QLocale(QLocale::German),
         crlfLines({"Mode;Batt Voltage;Batt Current;3V3 Bus Current;5V Bus Current;COMM "
                    "Temperature;EPS Temperature;Battery Temperature;Spacecraft Mode;",
                    "1;3,95;0,00;1000,00;2000,00;0,25;-15,00;48,75;3;",
                    "0;3,00;-1000,00;6375,00;25,00;-0,25;-14,00;10,00;17;",
                    "2;15,75;1007,87;25,00;0,00;-14,75;48,75;0,00;5;"})},
    };
    const BeaconList beacons = threeBeacons();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(
            testing::sameText(csvContent(beacons, emptyPanelTexts(), c.locale), c.expected));
    }
}

TEST(CsvContent, EmptyStoreGivesTheHeaderAlone) {
    EXPECT_TRUE(testing::sameText(csvContent(BeaconList(), emptyPanelTexts(), QLocale::c()),
                                  crlfLines({"Mode;Batt Voltage;Batt Current;3V3 Bus Current;5V "
                                             "Bus Current;COMM Temperature;EPS Temperature;"
                                             "Battery Temperature;Spacecraft Mode;"})));
}

TEST(TlmContent, StampsThenThePanelsChannelLines) {
    const BeaconList beacons = threeBeacons();
    const BeaconList empty;
    PanelTexts longValue = panelTextsFor(beacons, 1, QLocale::c());
    longValue.values[1] = QStringLiteral("12345678901");
    const struct {
        const char* name;
        const BeaconList* beacons;
        PanelTexts panel;
        QByteArray expected;
    } cases[] = {
        {"beacon 2 in German", &beacons, panelTextsFor(beacons, 2, QLocale(QLocale::German)),
         crlfLines({
             "VESK Telemetry Decoder   (c) VESK ground software team",
             "======================================================",
             "",
             "2017-05-26 10:15:00 | ",
             " | ",
             "2017-05-26 10:16:39 | ",
             "",
             "Mode                            SAFE                 |  Batt Voltage                 "
             "   3,00      V       ",
             "Batt Current                    -1000,00  mA         |  3V3 Bus Current              "
             "   6375,00   mA      ",
             "5V Bus Current                  25,00     mA         |  COMM Temperature             "
             "   -0,25     C       ",
             "EPS Temperature                 -14,00    C          |  Battery Temperature          "
             "   10,00     C       ",
         })},
        {"empty store", &empty, panelTextsFor(empty, 1, QLocale::c()),
         crlfLines({
             "VESK Telemetry Decoder   (c) VESK ground software team",
             "======================================================",
             "",
             "",
             "Mode                                                 |  Batt Voltage                 "
             "             V       ",
             "Batt Current                              mA         |  3V3 Bus Current              "
             "             mA      ",
             "5V Bus Current                            mA         |  COMM Temperature             "
             "             C       ",
             "EPS Temperature                           C          |  Battery Temperature          "
             "             C       ",
         })},
        {"a value longer than its field", &empty, longValue,
         crlfLines({
             "VESK Telemetry Decoder   (c) VESK ground software team",
             "======================================================",
             "",
             "",
             "Mode                            MISSION              |  Batt Voltage                 "
             "   12345678901V       ",
             "Batt Current                    0.00      mA         |  3V3 Bus Current              "
             "   1000.00   mA      ",
             "5V Bus Current                  2000.00   mA         |  COMM Temperature             "
             "   0.25      C       ",
             "EPS Temperature                 -15.00    C          |  Battery Temperature          "
             "   48.75     C       ",
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(testing::sameText(tlmContent(*c.beacons, c.panel), c.expected));
    }
}

// The window's two menu commands; the tool calls the same functions.
struct Command {
    const char* name;
    const char* extension;
    ExportResult (*write)(const RunState&);
    QByteArray (*content)(const BeaconList&);
};
void PrintTo(const Command& command, std::ostream* os) {
    *os << command.name;
}
const Command commands[] = {
    {"csv", "csv",
     [](const RunState& s) { return writeCsvFile(s, emptyPanelTexts(), QLocale(QLocale::German)); },
     [](const BeaconList& b) {
         return csvContent(b, emptyPanelTexts(), QLocale(QLocale::German));
     }},
    {"tlm", "tlm", [](const RunState& s) { return writeTlmFile(s, emptyPanelTexts()); },
     [](const BeaconList& b) {
         return tlmContent(b, emptyPanelTexts());
     }},
};

class WriteCommand : public ::testing::TestWithParam<Command> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("pass.1.kss"));
        const auto log = vesk::testing::syntheticLog(1, 3);
        m_logBytes = QByteArray(reinterpret_cast<const char*>(log.data()),
                                static_cast<qsizetype>(log.size()));
        ASSERT_TRUE(writeAll(m_log, m_logBytes));
        m_state.beacons = threeBeacons();
        m_state.currentFile = m_log.toStdString();
    }
    void TearDown() override { EXPECT_EQ(readAll(m_log), m_logBytes) << "the log was modified"; }

    QString output() const {
        return m_dir.filePath(QStringLiteral("pass.") + QLatin1String(GetParam().extension));
    }

    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_logBytes;
    RunState m_state;
};

TEST_P(WriteCommand, WithoutALogWritesNothing) {
    m_state.currentFile.clear();
    const ExportResult result = GetParam().write(m_state);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.status, QStringLiteral("no input file"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pass.1.kss")});
}

TEST_P(WriteCommand, ReplacesAnExistingFileWhole) {
    ASSERT_TRUE(writeAll(output(), QByteArray(5000, 'x')));
    for (int run = 0; run < 2; ++run) {
        const ExportResult result = GetParam().write(m_state);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(result.status, output() + QStringLiteral(" has been written"));
    }
    EXPECT_EQ(readAll(output()), GetParam().content(m_state.beacons));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2) << "a temporary file was left";
}

TEST_P(WriteCommand, FailureNamesThePathAndKeepsTheOldFile) {
    const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(writeAll(blocker, "not a folder"));
    const struct {
        const char* name;
        QString log; // beside which the export would go
    } cases[] = {
        {"missing folder", m_dir.filePath(QStringLiteral("missing/pass.kss"))},
        {"parent is a file", blocker + QStringLiteral("/pass.kss")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_state.currentFile = c.log.toStdString();
        const QString path = exportPath(c.log, QLatin1String(GetParam().extension));
        const ExportResult result = GetParam().write(m_state);
        EXPECT_FALSE(result.written);
        EXPECT_TRUE(result.status.startsWith(path + QStringLiteral(" could not be written: ")))
            << result.status.toStdString();
        EXPECT_GT(result.status.size(), path.size() + 23) << "no reason given";
    }
    m_state.currentFile = m_log.toStdString();
}

TEST_P(WriteCommand, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(writeAll(output(), "old"));
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ExportResult result = GetParam().write(m_state);
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.status.startsWith(output() + QStringLiteral(" could not be written: ")))
        << result.status.toStdString();
    EXPECT_EQ(readAll(output()), QByteArray("old"));
}

TEST_P(WriteCommand, UnreadableFolderIsWrittenAndSaysSo) {
    // A folder that may be written but not read cannot be synced: the file is written all
    // the same, and the export says it was.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    ASSERT_TRUE(writeAll(output(), "old"));
    QFile::setPermissions(m_dir.path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ExportResult result = GetParam().write(m_state);
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(result.written) << result.status.toStdString();
    EXPECT_NE(readAll(output()), QByteArray("old"));
}

TEST_P(WriteCommand, NeverReplacesALogOfTheRun) {
    // Another log of the run that the export's name reaches: by name, by link or hard link.
    const QString earlier = m_dir.filePath(QStringLiteral("earlier.kss"));
    ASSERT_TRUE(writeAll(earlier, m_logBytes));
    enum class Reach { Name, Link, HardLink };
    const struct {
        const char* name;
        Reach reach;
        bool current; // the export's name is the log read last
    } cases[] = {
        {"the log read last has the export's name", Reach::Name, true},
        {"an earlier log has the export's name", Reach::Name, false},
        {"the export's name links to an earlier log", Reach::Link, false},
        {"the export's name is a hard link of an earlier log", Reach::HardLink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(output());
        QString log = earlier;
        if (c.reach == Reach::Name) {
            log = output();
            ASSERT_TRUE(writeAll(log, m_logBytes));
        } else if (c.reach == Reach::Link) {
            ASSERT_TRUE(QFile::link(earlier, output()));
        } else {
            ASSERT_EQ(::link(earlier.toLocal8Bit().constData(), output().toLocal8Bit().constData()),
                      0);
        }
        m_state.currentFile = c.current ? log.toStdString() : m_log.toStdString();
        m_state.logsRead = {log.toStdString(), m_state.currentFile};
        const ExportResult result = GetParam().write(m_state);
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.status,
                  output() + " not written: it is the log " + log + " read by this run");
        EXPECT_EQ(readAll(log), m_logBytes);
    }
    m_state.currentFile = m_log.toStdString();
}

TEST_P(WriteCommand, NeverPutsAFileInPlaceOfAFifoOrAFifosLink) {
    // Replaced by a rename, a FIFO or device (for root, a link to /dev/null) would be lost.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"the export's name is a FIFO", false}, {"the export's name links to one", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(output());
        if (c.link)
            ASSERT_TRUE(QFile::link(fifo, output()));
        else
            ASSERT_EQ(::mkfifo(output().toLocal8Bit().constData(), 0600), 0);
        const ExportResult result = GetParam().write(m_state);
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.status,
                  output() + QStringLiteral(" could not be written: it is not a regular file"));
        struct stat st;
        ASSERT_EQ(::stat(output().toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(::lstat(fifo.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::System).size(), 3)
        << "a temporary file was left";
}

TEST(WriteInPieces, HandsThePiecesOnInOrderWhateverTheThreads) {
    const auto format = [](int first, int last, char* p) {
        for (int k = first; k <= last; ++k)
            p = std::to_chars(p, p + 12, k).ptr;
        return p;
    };
    std::string expected;
    for (int k = 1; k <= 1000; ++k)
        expected += std::to_string(k);
    for (const unsigned threads : {1u, 2u, 7u}) {
        for (const int piece : {1, 33, 1000, 5000}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, pieces of " << piece);
            std::string written;
            int lastDone = 0;
            const bool ok = writeInPieces(
                1000, piece, 12, format,
                [&](const char* data, std::size_t size) {
                    written.append(data, size);
                    return true;
                },
                [&](int done, int total) {
                    EXPECT_GT(done, lastDone);
                    EXPECT_EQ(total, 1000);
                    lastDone = done;
                },
                threads);
            EXPECT_TRUE(ok);
            EXPECT_EQ(written, expected);
            EXPECT_EQ(lastDone, 1000);

            int handed = 0;
            EXPECT_FALSE(writeInPieces(
                1000, piece, 12, format, [&](const char*, std::size_t) { return ++handed < 1; }, {},
                threads))
                << "a refused piece stops the writing";
            EXPECT_EQ(handed, 1);
            EXPECT_THROW(writeInPieces(
                             1000, piece, 12,
                             [](int, int last, char* p) -> char* {
                                 if (last == 1000)
                                     throw std::bad_alloc();
                                 return p;
                             },
                             [](const char*, std::size_t) { return true; }, {}, threads),
                         std::bad_alloc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, WriteCommand, ::testing::ValuesIn(commands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SortLogPaths, IgnoresCaseAndBreaksTiesByBytesWhateverTheInputOrder) {
    const std::vector<std::string> sorted{"/logs/A.kss", "/logs/a.kss", "/logs/b.KSS",
                                          "/logs/b.kss", "/logs/c.kss"};
    std::vector<std::string> paths = sorted;
    std::sort(paths.begin(), paths.end());
    do {
        std::vector<std::string> order = paths;
        sortLogPaths(order);
        ASSERT_EQ(order, sorted) << ::testing::PrintToString(paths);
    } while (std::next_permutation(paths.begin(), paths.end()));
}

} // namespace
} // namespace vesk

#include "analysis_commands.h"
#include "beacon_table.h"
#include "kiss_writer.h"
#include "log_health_view.h"
#include "log_reader.h"
#include "pass_list.h"

#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <sys/stat.h>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::textFrame;

/// Two logs: the second brings the first log's second beacon again, 20 s later.
DecodeState twoLogs() {
    Bytes a, b;
    appendKiss(a, textFrame("2021-03-01 00:00:30"));
    appendKiss(a, beaconFrame({1, 0x50}));
    appendKiss(a, textFrame("2021-03-01 00:00:10"));
    appendKiss(a, beaconFrame({0, 0x10}, "CQ", "ZZ9"));
    appendKiss(b, textFrame("2021-03-01 00:00:30"));
    appendKiss(b, beaconFrame({0, 0x10}, "CQ", "ZZ9"));
    DecodeState state;
    testing::decodeLogBytes(a, state);
    state.beacons.recordLog("/logs/a.kss", 1);
    testing::decodeLogBytes(b, state);
    state.beacons.recordLog("/logs/b.kss", 3);
    return state;
}

/// Every column of `view` shows its header and the cells the view measures whole.
void expectColumnsFit(const QTableView& view) {
    const QHeaderView& header = *view.horizontalHeader();
    for (int c = 0; c < header.count(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(view.columnWidth(c),
                  static_cast<const QAbstractItemView&>(view).sizeHintForColumn(c));
        EXPECT_GE(view.columnWidth(c), header.sectionSizeHint(c));
    }
}

TEST(BeaconTable, ShowsTheMillisecondsOfBinaryTimesAndSortsByThem) {
    // The recorder's binary time frames 1.1 s and 0.3 s apart; a text stamp has whole seconds.
    Bytes log;
    for (const std::int64_t millis : {1'614'556'849'103, 1'614'556'848'003, 1'614'556'848'303}) {
        appendKiss(log, testing::binaryTimeFrame(millis));
        appendKiss(log, beaconFrame({1, 0x50}));
    }
    appendKiss(log, textFrame("2021-03-01 00:00:48"));
    appendKiss(log, beaconFrame({1, 0x50}));
    DecodeState state;
    testing::decodeLogBytes(log, state);
    BeaconTableModel model;
    model.setStore(&state.beacons);
    EXPECT_EQ(model.text(0, BeaconTableModel::Stamp), "2021-03-01 00:00:49.103");
    EXPECT_EQ(model.text(1, BeaconTableModel::Stamp), "2021-03-01 00:00:48.003");
    EXPECT_EQ(model.text(3, BeaconTableModel::Stamp), "2021-03-01 00:00:48");
    model.sort(BeaconTableModel::Stamp, Qt::AscendingOrder);
    std::vector<int> order;
    for (int row = 0; row < 4; ++row)
        order.push_back(model.text(row, BeaconTableModel::Position).toInt());
    EXPECT_EQ(order, (std::vector<int>{4, 2, 3, 1}));
}

TEST(BeaconTable, ShowsEveryBeaconAndSortsByAnyColumn) {
    const DecodeState state = twoLogs();
    BeaconTableModel model;
    model.setStore(&state.beacons);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), BeaconTableModel::Source + 1);
    EXPECT_EQ(model.headerData(BeaconTableModel::FirstChannel + 1, Qt::Horizontal, Qt::DisplayRole),
              "Batt Voltage [V]");
    EXPECT_EQ(model.text(0, BeaconTableModel::Stamp), "2021-03-01 00:00:30");
    EXPECT_EQ(model.text(1, BeaconTableModel::Path), "CQ     -> ZZ9   ");
    EXPECT_EQ(model.text(0, BeaconTableModel::FirstChannel), "MISSION");
    EXPECT_EQ(model.text(2, BeaconTableModel::LogColumn), "/logs/b.kss");
    EXPECT_EQ(model.data(model.index(2, BeaconTableModel::LogColumn), Qt::DisplayRole), "b.kss");
    EXPECT_EQ(model.text(2, BeaconTableModel::Source), "text");

    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<int> positions;
    } cases[] = {
        {BeaconTableModel::Stamp, Qt::AscendingOrder, {2, 1, 3}},
        {BeaconTableModel::FirstChannel + 1, Qt::DescendingOrder, {1, 2, 3}},
        {BeaconTableModel::FirstChannel + 1, Qt::AscendingOrder, {2, 3, 1}},
        {BeaconTableModel::Path, Qt::AscendingOrder, {1, 2, 3}},
        {BeaconTableModel::LogColumn, Qt::DescendingOrder, {3, 1, 2}},
        {BeaconTableModel::Position, Qt::DescendingOrder, {3, 2, 1}},
        // Equal keys keep store order either way.
        {BeaconTableModel::FirstChannel, Qt::AscendingOrder, {2, 3, 1}},
        {BeaconTableModel::FirstChannel, Qt::DescendingOrder, {1, 2, 3}},
        {BeaconTableModel::Path, Qt::DescendingOrder, {2, 3, 1}},
        {BeaconTableModel::Source, Qt::DescendingOrder, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        model.sort(c.column, c.order);
        std::vector<int> positions;
        for (int row = 0; row < model.rowCount(); ++row)
            positions.push_back(model.positionAt(row));
        EXPECT_EQ(positions, c.positions);
    }
}

TEST(BeaconTable, TheChosenRowsStayOnTheirBeaconsWhenSorted) {
    const DecodeState state = twoLogs();
    BeaconTable table;
    table.model()->setStore(&state.beacons);
    table.view()->selectRow(0);                                       // beacon #1
    table.model()->sort(BeaconTableModel::Stamp, Qt::AscendingOrder); // #2, #1, #3
    EXPECT_EQ(table.view()->currentIndex().row(), 1);
    const QStringList lines = table.selectedTsv().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("1\t")) << lines[1].toStdString();
}

TEST(BeaconTable, BeaconsArrivingKeepTheOrderAndTheChosenRow) {
    DecodeState state = twoLogs();
    BeaconTable table;
    table.model()->setStore(&state.beacons);
    const int voltage = BeaconTableModel::FirstChannel + 1;
    table.view()->sortByColumn(voltage, Qt::AscendingOrder); // #2, #3, #1
    table.view()->selectRow(2);                              // beacon #1
    const auto positions = [&] {
        std::vector<int> shown;
        for (int row = 0; row < table.model()->rowCount(); ++row)
            shown.push_back(table.model()->positionAt(row));
        return shown;
    };

    Bytes more;
    appendKiss(more, beaconFrame({0, 0x30}));
    testing::decodeLogBytes(more, state); // #4, between the others
    table.model()->appended();
    EXPECT_EQ(positions(), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(table.view()->currentIndex().row(), 3);
    EXPECT_EQ(table.view()->selectionModel()->selectedRows().size(), 1);

    // Filled afresh (the window does that when merging is switched), still in that order.
    table.model()->setStore(&state.beacons);
    EXPECT_EQ(positions(), (std::vector<int>{2, 3, 4, 1}));
}

TEST(BeaconTable, MergesDuplicatesAndCopiesRowsAsTsv) {
    const DecodeState state = twoLogs();
    const Duplicates duplicates = findDuplicates(state.beacons, receptionTimes(state.beacons));
    BeaconTable table;
    table.model()->setStore(&state.beacons, &duplicates);
    ASSERT_EQ(table.model()->rowCount(), 2);
    EXPECT_EQ(table.model()->text(1, BeaconTableModel::Receptions), "2");
    EXPECT_EQ(table.model()->text(1, BeaconTableModel::LogColumn), "/logs/a.kss|/logs/b.kss");
    const QModelIndex logs = table.model()->index(1, BeaconTableModel::LogColumn);
    EXPECT_EQ(table.model()->data(logs, Qt::DisplayRole), "a.kss|b.kss");
    EXPECT_EQ(table.model()->data(logs, Qt::ToolTipRole), "/logs/a.kss|/logs/b.kss");

    table.view()->selectRow(1);
    const QString tsv = table.selectedTsv();
    const QStringList lines = tsv.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3); // header, row, and the empty text after the last line end
    EXPECT_TRUE(lines[0].startsWith("#\tStamp (UTC)\tPath\tMode\tBatt Voltage [V]"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("\tLog\tTime source\tReceptions"));
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), BeaconTableModel::Receptions + 1);
    EXPECT_TRUE(lines[1].startsWith("2\t2021-03-01 00:00:10\tCQ     -> ZZ9   \tSAFE\t"))
        << lines[1].toStdString();

    std::vector<int> activated;
    QObject::connect(&table, &BeaconTable::beaconActivated,
                     [&](int position) { activated.push_back(position); });
    emit table.view()->doubleClicked(table.model()->index(1, 3));
    EXPECT_EQ(activated, std::vector<int>{2});
}

TEST(BeaconTable, ColumnsFitTheWidestValueOfTheirChannel) {
    // Byte 127 is 0.00 mA, byte 0 is -1000.00 mA: the column is wide enough for both.
    const auto store = [](std::uint8_t current) {
        Bytes log;
        appendKiss(log, textFrame("2021-03-01 00:00:30"));
        appendKiss(log, beaconFrame({1, 0, current}));
        DecodeState state;
        testing::decodeLogBytes(log, state);
        state.beacons.recordLog("/logs/a-log-with-a-long-name.kss", 1);
        return state;
    };
    const DecodeState narrow = store(127), wide = store(0);
    BeaconTable shown, widest;
    shown.model()->setStore(&narrow.beacons);
    widest.model()->setStore(&wide.beacons);
    expectColumnsFit(*shown.view());
    const int column = BeaconTableModel::FirstChannel + 2;
    EXPECT_GE(shown.view()->columnWidth(column),
              static_cast<const QAbstractItemView*>(widest.view())->sizeHintForColumn(column));

    // A width the operator set stays while the contents keep their width.
    const int narrower = shown.view()->columnWidth(column) - 5;
    shown.view()->setColumnWidth(column, narrower);
    shown.model()->refresh();
    EXPECT_EQ(shown.view()->columnWidth(column), narrower);
}

TEST(LogHealthView, ShowsOneRowALogAndTheTotal) {
    LogStats a, b;
    a.frames = 4;
    a.beacons = 2;
    a.firstStamp = "2021-03-01 00:00:10";
    b.frames = 1;
    b.unterminatedLastFrame = true;
    TimeChecks times;
    times.backwards.add(7);
    LogHealthView view;
    view.model()->setLogs({{"/logs/a.kss", a, times}, {"/logs/b.kss", b, {}}});
    const LogHealthModel& m = *view.model();
    ASSERT_EQ(m.rowCount(), 3);
    const auto cell = [&](int row, int column) {
        return m.data(m.index(row, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(cell(0, 0), "a.kss");
    EXPECT_EQ(cell(2, 0), "all logs");
    EXPECT_EQ(cell(2, 1), "5");
    EXPECT_EQ(cell(2, 8), "yes");
    EXPECT_EQ(cell(2, 10), "2021-03-01 00:00:10");
    EXPECT_EQ(cell(0, 14), "1 (first #7)");
    EXPECT_EQ(cell(1, 14), "0");
    expectColumnsFit(*view.view());
}

TEST(PassList, ChoosingAPassNamesItsBeacons) {
    const std::vector<UnixSeconds> times = {100, 110, 5000, 5010, 5020};
    PassList list;
    list.model()->setPasses(findPasses(times));
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.model()->data(list.model()->index(1, 1), Qt::DisplayRole),
              "1970-01-01T01:23:20Z");
    EXPECT_EQ(list.model()->data(list.model()->index(1, 4), Qt::DisplayRole), "100%");
    expectColumnsFit(*list.view());
    // The window opens wide enough for every column.
    list.show();
    EXPECT_LE(list.view()->horizontalHeader()->length(), list.view()->viewport()->width());
    std::vector<std::pair<int, int>> chosen;
    QObject::connect(&list, &PassList::passChosen,
                     [&](int first, int last) { chosen.emplace_back(first, last); });
    // A row made current without being chosen (the view taking the focus does that) zooms
    // nothing.
    list.view()->selectionModel()->setCurrentIndex(list.model()->index(0, 0),
                                                   QItemSelectionModel::NoUpdate);
    EXPECT_TRUE(chosen.empty());
    list.view()->selectRow(1);
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{3, 5}}));
    // Choosing the chosen pass again zooms again, after the operator moved the chart away.
    emit list.view()->activated(list.model()->index(1, 2));
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{3, 5}, {3, 5}}));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(AnalysisCommands, ExportBeaconsByTheChosenTypeAndNeverOverALog) {
    QTemporaryDir dir;
    RunState state;
    static_cast<DecodeState&>(state) = twoLogs();
    const QString log = dir.filePath(QStringLiteral("pass.lp"));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("log bytes");
    }
    state.logsRead = {log.toStdString()};
    const QLocale german(QLocale::German);

    EXPECT_EQ(withExportExtension(dir.filePath("a"), beaconExportFilters()[3]),
              dir.filePath("a.json"));
    EXPECT_EQ(withExportExtension(dir.filePath("a.tsv"), beaconExportFilters()[0]),
              dir.filePath("a.tsv"));
    const QString csv = dir.filePath(QStringLiteral("beacons.csv"));
    const ExportResult written = exportBeaconsTo(
        state, csv, isDecimalCommaFilter(beaconExportFilters()[1]), nullptr, german);
    EXPECT_TRUE(written.written) << written.status.toStdString();
    EXPECT_EQ(written.status, csv + " has been written");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(";1;CQ     -> AB1CDE;/logs/a.kss;MISSION;7;"));

    const ExportResult refused = exportBeaconsTo(state, log, false, nullptr, german);
    EXPECT_FALSE(refused.written);
    EXPECT_TRUE(refused.status.contains("not written")) << refused.status.toStdString();
    QFile kept(log);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "log bytes");
}

TEST(AnalysisCommands, SaveJustTheChartAsPngOrSvgAtTheChosenSize) {
    QTemporaryDir dir;
    QCustomPlot chart;
    chart.resize(300, 200);
    const QString png = dir.filePath("chart.png"), svg = dir.filePath("chart.svg");
    EXPECT_EQ(saveChartImage(chart, png, QSize(640, 360)), std::nullopt);
    EXPECT_EQ(QImage(png).size(), QSize(640, 360));
    EXPECT_EQ(saveChartImage(chart, svg, chart.size()), std::nullopt);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("width=\"300\"")) << text.left(400).toStdString();
    EXPECT_TRUE(saveChartImage(chart, dir.filePath("none/x.png"), chart.size()).has_value());
    EXPECT_TRUE(saveChartImage(chart, png, QSize(0, 10)).has_value());
}

TEST(AnalysisCommands, SaveChartNeverPutsAFileInPlaceOfAFifo) {
    QTemporaryDir dir;
    QCustomPlot chart;
    chart.resize(300, 200);
    for (const char* name : {"chart.png", "chart.svg"}) {
        SCOPED_TRACE(name);
        const QString fifo = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        EXPECT_TRUE(saveChartImage(chart, fifo, chart.size()).has_value());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

} // namespace
} // namespace vesk

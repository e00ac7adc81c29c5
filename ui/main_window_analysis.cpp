// The main window's analysis commands: the beacon table, log health and pass views, merged
// duplicates, limit colours and bands, the analysis export and the chart picture.

#include "analysis_commands.h"
#include "channel_chart.h"
#include "file_names.h"
#include "log_guard.h"
#include "main_window.h"
#include "passes.h"
#include "status_line.h"
#include "window_analysis.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <qcustomplot.h>

namespace vesk {

void Form1::setUpAnalysis() {
    m_analysis = std::make_unique<WindowAnalysis>();
    const auto action = [this](QMenu* menu, QAction* before, const char* name,
                               const QString& caption) {
        auto* item = new QAction(caption, this);
        item->setObjectName(QLatin1String(name));
        menu->insertAction(before, item);
        return item;
    };
    MnuFile->insertSeparator(MenuFileExit);
    MenuFileExportBeacons = action(MnuFile, MenuFileExit, "MenuFileExportBeacons",
                                   QStringLiteral("Export &Beacons..."));
    MenuFileExportBeacons->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    MenuFileSaveChart =
        action(MnuFile, MenuFileExit, "MenuFileSaveChart", QStringLiteral("Save Chart &As..."));
    MnuFile->insertSeparator(MenuFileExit);
    MnuView->addSeparator();
    MenuViewBeacons = action(MnuView, nullptr, "MenuViewBeacons", QStringLiteral("&Beacons"));
    MenuViewLogHealth =
        action(MnuView, nullptr, "MenuViewLogHealth", QStringLiteral("&Log Health"));
    MenuViewPasses = action(MnuView, nullptr, "MenuViewPasses", QStringLiteral("&Passes"));
    MenuViewMergeDuplicates =
        action(MnuView, nullptr, "MenuViewMergeDuplicates", QStringLiteral("&Merge Duplicates"));
    MenuViewMergeDuplicates->setCheckable(true); // off: every reception is a beacon of its own
    connect(MenuFileExportBeacons, &QAction::triggered, this, &Form1::MenuFileExportBeacons_Click);
    connect(MenuFileSaveChart, &QAction::triggered, this, &Form1::MenuFileSaveChart_Click);
    connect(MenuViewBeacons, &QAction::triggered, this, &Form1::MenuViewBeacons_Click);
    connect(MenuViewLogHealth, &QAction::triggered, this, &Form1::MenuViewLogHealth_Click);
    connect(MenuViewPasses, &QAction::triggered, this, &Form1::MenuViewPasses_Click);
    connect(MenuViewMergeDuplicates, &QAction::triggered, this,
            &Form1::MenuViewMergeDuplicates_Click);

    // Looked up as conf.ini is: the user's config folder, then the settings folder.
    const std::filesystem::path program = nativePath(m_seams.settingsFolder);
    const std::filesystem::path user = m_seams.userConfigFolder.isEmpty()
                                           ? std::filesystem::path()
                                           : nativePath(m_seams.userConfigFolder);
    m_analysis->limits = loadLimits(user, program);
    const auto conf = findConfigFile(user, program, "conf.ini");
    if (!conf.empty())
        if (const auto text = readTextFile(conf))
            m_analysis->missionStart = readMissionStart(*text).time;
    m_analysis->views = new AnalysisViews(*m_store, m_analysis->missionStart, this);
    m_analysis->views->setLimits(&m_analysis->limits.file.limits);
    connect(m_analysis->views, &AnalysisViews::beaconChosen, HScroll1, &QScrollBar::setValue);
    // The chart marks where passes begin, found by the pass list's rule and gap.
    connect(m_analysis->views, &AnalysisViews::passesChanged, this, [this] {
        MSChart1->setPassStarts(m_analysis->views->passStarts());
        MSChart1->replot();
    });
    connect(m_analysis->views, &AnalysisViews::passChosen, this, [this](int first, int last) {
        const auto from = MSChart1->keyOf(first), to = MSChart1->keyOf(last);
        if (!from || !to)
            return;
        // Half a category to spare, as the whole range has.
        const double spare = MSChart1->timeAxis() ? 0 : 0.5;
        MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->setRange(*from - spare, *to + spare);
        // The pass is shaded, and the panel shows its first beacon.
        MSChart1->setSpan(first, last);
        HScroll1->setValue(first);
    });
    const auto& problems = m_analysis->limits.file.problems;
    if (m_analysis->limits.readError) {
        m_status->setLasting(QString::fromStdString(*m_analysis->limits.readError),
                             StatusKind::Warning);
    } else if (!problems.empty()) {
        QString text = QString::fromStdString(describeProblem(problems.front()));
        if (problems.size() > 1)
            text += problems.size() == 2
                        ? QStringLiteral(" (and 1 more line skipped)")
                        : QStringLiteral(" (and %1 more lines skipped)").arg(problems.size() - 1);
        m_status->setLasting(text, StatusKind::Warning);
    }
}

const Limits& Form1::limits() const {
    static const Limits none{};
    return m_analysis ? m_analysis->limits.file.limits : none;
}

void Form1::showLimits() {
    const int position = HScroll1->value();
    const BeaconList& beacons = m_store->beacons();
    const bool any = beacons.beaconCount() > 0 && position <= beacons.beaconCount();
    const QColor normal = QApplication::palette().color(QPalette::Text);
    for (int i = 0; i < channelCount; ++i) {
        const ChannelLimits& channel = limits()[static_cast<std::size_t>(i)];
        const LimitZone zone = any ? judge(channel, beacons.value(position, i)) : LimitZone::Normal;
        const LimitLevel level = levelOf(zone);
        // Not by the text's colour alone: the box takes the zone's background, and its
        // tooltip says which limit the value is beyond.
        QPalette palette = Text1[i]->palette();
        palette.setColor(QPalette::Text, limitTextColour(level, normal));
        palette.setColor(QPalette::Base,
                         limitBackground(level, m_boxBase[static_cast<std::size_t>(i)]));
        Text1[i]->setPalette(palette);
        Text1[i]->setToolTip(limitNote(zone, channel));
    }
}

void Form1::drawLimitBands() {
    if (!m_analysis || (!m_analysis->limits.file.any() && !m_analysis->bandsDrawn))
        return;
    m_analysis->bands.update(*MSChart1, limits());
    m_analysis->bandsDrawn = m_analysis->bands.count() > 0;
    MSChart1->replot();
}

void Form1::MenuViewBeacons_Click() {
    m_analysis->views->showTable();
}

void Form1::MenuViewLogHealth_Click() {
    m_analysis->views->showHealth();
}

void Form1::MenuViewPasses_Click() {
    m_analysis->views->showPasses();
}

void Form1::MenuViewMergeDuplicates_Click() {
    m_analysis->views->setMerged(MenuViewMergeDuplicates->isChecked());
}

void Form1::MenuFileExportBeacons_Click() {
    if (busy())
        return;
    const RunState& state = m_store->state();
    // Not Write CSV File's NAME.csv, which is another layout: one would replace the other.
    const QString suggested =
        state.currentFile.empty()
            ? QStringLiteral("beacons.csv")
            : exportPath(fileNameText(state.currentFile), QStringLiteral("beacons.csv"));
    const auto choice = m_seams.chooseSaveFile(this, QStringLiteral("Export Beacons"), suggested,
                                               beaconExportFilters());
    if (!choice)
        return;
    const bool merge = m_analysis->views->merged();
    const ExportResult result =
        exportBeaconsTo(state, withExportExtension(choice->path, choice->filter),
                        isDecimalCommaFilter(choice->filter),
                        merge ? &m_analysis->views->duplicates() : nullptr, QLocale());
    m_status->showTransient(result.status, result.written ? StatusKind::Normal : StatusKind::Error);
}

void Form1::MenuFileSaveChart_Click() {
    if (busy())
        return;
    const RunState& state = m_store->state();
    const QString suggested =
        state.currentFile.empty()
            ? QStringLiteral("chart.png")
            : exportPath(fileNameText(state.currentFile), QStringLiteral("png"));
    const auto choice = m_seams.chooseSaveFile(this, QStringLiteral("Save Chart As"), suggested,
                                               chartImageFilters());
    if (!choice)
        return;
    const auto size = m_seams.chooseImageSize(this, MSChart1->size());
    if (!size)
        return;
    QString path = choice->path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg"))
        path += choice->filter.contains(QStringLiteral("*.svg")) ? QStringLiteral(".svg")
                                                                 : QStringLiteral(".png");
    if (const auto reason = logAtTarget(path, state)) {
        m_status->showTransient(path + QStringLiteral(" not written: ") + *reason,
                                StatusKind::Error);
        return;
    }
    if (const auto reason = saveChartImage(*MSChart1, path, *size))
        m_status->showTransient(path + QStringLiteral(" could not be written: ") + *reason,
                                StatusKind::Error);
    else
        m_status->showTransient(path + QStringLiteral(" has been written"), StatusKind::Normal);
}

} // namespace vesk

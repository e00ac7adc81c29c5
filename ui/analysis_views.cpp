#include "analysis_views.h"

#include "reception_time.h"
#include "store_model.h"
#include "time_checks.h"
#include "view_placement.h"

#include <QAction>
#include <QWidget>
#include <algorithm>
#include <cstddef>

namespace vesk {

namespace {

// A view opens beside the main window, and Esc or Ctrl+W closes it.
void showWindow(QWidget* view, const QWidget& window) {
    if (!view->findChild<QAction*>(QStringLiteral("closeView"))) {
        auto* close = new QAction(QStringLiteral("Close"), view);
        close->setObjectName(QStringLiteral("closeView"));
        close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
        close->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(close, &QAction::triggered, view, &QWidget::close);
        view->addAction(close);
    }
    if (!view->isVisible())
        placeBeside(*view, window);
    view->show();
    view->raise();
    view->activateWindow();
}

// A beacon chosen in a view is shown in the main window, which comes to the front.
void raise(QWidget* window) {
    window->raise();
    window->activateWindow();
}

bool shown(const QWidget* view) {
    return view && view->isVisible();
}

} // namespace

AnalysisViews::AnalysisViews(const StoreModel& store, std::optional<UnixSeconds> missionStart,
                             QWidget* window)
    : QObject(window), m_store(store), m_missionStart(missionStart), m_window(window) {
    m_recompute.setSingleShot(true);
    m_recompute.setInterval(recomputeInterval);
    connect(&m_recompute, &QTimer::timeout, this, &AnalysisViews::refillShown);
    m_timesStep.setSingleShot(true);
    m_timesStep.setInterval(0);
    connect(&m_timesStep, &QTimer::timeout, this, &AnalysisViews::convertTimesStep);
    connect(&store, &StoreModel::reset, this, &AnalysisViews::storeReset);
    connect(&store, &StoreModel::appended, this, &AnalysisViews::storeAppended);
}

AnalysisViews::~AnalysisViews() {
    if (m_search.joinable())
        m_search.join();
}

void AnalysisViews::setLogs(std::vector<LogHealth> logs) {
    m_logs = std::move(logs);
}

void AnalysisViews::setLimits(const Limits* limits) {
    m_limits = limits;
    if (m_table)
        m_table->model()->setLimits(limits);
}

void AnalysisViews::setMerged(bool merged) {
    m_merged = merged;
    m_tableAt = m_passesAt = -1;
    refillShown();
    passesMayHaveChanged();
}

const std::vector<int>& AnalysisViews::passStarts() {
    m_passStartsWanted = true;
    // Views may ask before they hear of a new store: its generation tells.
    if (m_passStartsOf != m_store.generation()) {
        m_passStarts.clear();
        m_passStartsAt = -1;
        m_passStartsOf = m_store.generation();
    }
    if (m_passStartsAt != m_store.beaconCount())
        findPassStarts();
    return m_passStarts;
}

bool AnalysisViews::passStartsCurrent() const {
    return m_passStartsAt == m_store.beaconCount() && m_passStartsOf == m_store.generation();
}

void AnalysisViews::passesMayHaveChanged() {
    ++m_passRule;
    m_passStartsAt = -1;
    if (m_passStartsWanted)
        findPassStarts();
}

void AnalysisViews::findPassStarts() {
    if (m_searchAt >= 0 || m_timesStep.isActive())
        return; // what is under way looks again when it ends
    m_timesStep.start();
}

void AnalysisViews::convertTimesStep() {
    // A million beacons' times take a few milliseconds: the window goes on taking its events
    // between the parts.
    constexpr std::size_t timesPerStep = std::size_t{1} << 20;
    const BeaconList& beacons = m_store.beacons();
    const auto count = static_cast<std::size_t>(beacons.beaconCount());
    // Within a store the times so far stay: live beacons only add theirs.
    if (m_timesOf != m_store.generation() || m_times.size() > count) {
        m_times = {};
        m_timesOf = m_store.generation();
    }
    if (m_times.capacity() < count)
        m_times.reserve(std::max(count, 2 * m_times.size())); // pages touched a part at a time
    appendReceptionTimes(beacons, m_times,
                         static_cast<int>(std::min(count, m_times.size() + timesPerStep)));
    if (m_times.size() < count) {
        m_timesStep.start();
        return;
    }
    std::vector<int> positions;
    if (m_merged)
        positions = duplicates().shown;
    m_searchAt = static_cast<int>(count);
    m_searchOf = m_store.generation();
    m_searchRule = m_passRule;
    if (m_search.joinable())
        m_search.join(); // the last search has posted its result and ended
    // The pass rule sorts the times of logs that overlap: off the window's thread.
    m_search = std::jthread([this, times = std::move(m_times), positions = std::move(positions),
                             gap = m_passGap]() mutable {
        std::vector<int> starts;
        for (const Pass& pass : findPasses(times, positions, gap).passes)
            if (pass.firstPosition > 1)
                starts.push_back(pass.firstPosition);
        std::sort(starts.begin(), starts.end());
        QMetaObject::invokeMethod(
            this,
            [this, starts = std::move(starts), times = std::move(times)]() mutable {
                passStartsFound(std::move(starts), std::move(times));
            },
            Qt::QueuedConnection);
    });
}

void AnalysisViews::passStartsFound(std::vector<int> starts, std::vector<UnixSeconds> times) {
    const int at = m_searchAt;
    m_searchAt = -1;
    if (m_searchOf == m_store.generation())
        m_times = std::move(times); // lent to the search; of another store they go
    if (m_searchOf == m_store.generation() && m_searchRule == m_passRule) {
        const bool changed = starts != m_passStarts || m_passStartsOf != m_searchOf;
        m_passStarts = std::move(starts);
        m_passStartsAt = at;
        m_passStartsOf = m_searchOf;
        if (changed)
            emit passesChanged();
    }
    if (m_passStartsWanted && !passStartsCurrent())
        findPassStarts();
}

const Duplicates& AnalysisViews::duplicates() {
    const BeaconList& beacons = m_store.beacons();
    if (m_duplicatesAt != beacons.beaconCount()) {
        m_duplicates = findDuplicates(beacons, receptionTimes(beacons));
        m_duplicatesAt = beacons.beaconCount();
    }
    return m_duplicates;
}

void AnalysisViews::storeReset() {
    m_recompute.stop();
    m_duplicatesAt = m_tableAt = m_passesAt = -1;
    m_healthFilled = false;
    m_times = {}; // of the store that is gone
    // A table not shown lets go of the rows of the store that is gone.
    if (m_table && !m_table->isVisible())
        m_table->model()->setStore(nullptr);
    refillShown();
}

void AnalysisViews::storeAppended(int first, int last) {
    if (shown(m_table) && m_tableAt == first - 1 && !m_merged && !m_table->model()->sorted()) {
        m_table->model()->appended();
        m_tableAt = last;
    }
    const bool behind = (shown(m_table) && m_tableAt != last) ||
                        (shown(m_passes) && m_passesAt != last) ||
                        (m_passStartsWanted && m_passStartsAt != last);
    if (behind && !m_recompute.isActive())
        m_recompute.start();
}

void AnalysisViews::refillShown() {
    const int count = m_store.beaconCount();
    if (shown(m_table) && m_tableAt != count)
        fillTable();
    if (shown(m_passes) && m_passesAt != count)
        fillPasses();
    if (shown(m_health) && !m_healthFilled)
        fillHealth();
    if (m_passStartsWanted && !passStartsCurrent())
        findPassStarts();
}

void AnalysisViews::fillTable() {
    const BeaconList& beacons = m_store.beacons();
    BeaconTableModel& model = *m_table->model();
    const Duplicates* merged = m_merged ? &duplicates() : nullptr;
    // More beacons in the same store: the table adds rows and keeps its order and the chosen
    // rows.
    if (m_tableAt > 0 && !merged && model.store() == &beacons && !model.merged())
        model.appended();
    else
        model.setStore(&beacons, merged);
    m_tableAt = beacons.beaconCount();
}

PassTable AnalysisViews::currentPasses() {
    const std::vector<UnixSeconds> times = receptionTimes(m_store.beacons());
    const std::span<const int> positions =
        m_merged ? std::span<const int>(duplicates().shown) : std::span<const int>();
    return findPasses(times, positions, m_passGap);
}

void AnalysisViews::fillPasses() {
    m_passes->model()->setPasses(currentPasses());
    m_passesAt = m_store.beaconCount();
}

void AnalysisViews::fillHealth() {
    const BeaconList& beacons = m_store.beacons();
    const std::vector<UnixSeconds> times = receptionTimes(beacons);
    const std::vector<TimeChecks> checks = checkStoreTimes(beacons, times, m_missionStart);
    std::vector<LogHealth> rows = m_logs;
    for (std::size_t i = 0; i < rows.size() && i < checks.size(); ++i)
        rows[i].times = checks[i];
    m_health->model()->setLogs(std::move(rows));
    m_healthFilled = true;
}

BeaconTable* AnalysisViews::showTable() {
    if (!m_table) {
        m_table = new BeaconTable(m_window);
        m_table->model()->setLimits(m_limits);
        connect(m_table, &BeaconTable::beaconActivated, this, &AnalysisViews::beaconChosen);
        connect(m_table, &BeaconTable::beaconActivated, this, [this] { raise(m_window); });
    }
    fillTable();
    showWindow(m_table.data(), *m_window);
    return m_table;
}

LogHealthView* AnalysisViews::showHealth() {
    if (!m_health) {
        m_health = new LogHealthView(m_window);
        connect(m_health, &LogHealthView::beaconChosen, this, &AnalysisViews::beaconChosen);
        connect(m_health, &LogHealthView::beaconChosen, this, [this] { raise(m_window); });
    }
    fillHealth();
    showWindow(m_health.data(), *m_window);
    return m_health;
}

PassList* AnalysisViews::showPasses() {
    if (!m_passes) {
        m_passes = new PassList(m_window);
        connect(m_passes, &PassList::passChosen, this, &AnalysisViews::passChosen);
        connect(m_passes, &PassList::gapChanged, this, [this](int minutes) {
            m_passGap = UnixSeconds{minutes} * 60;
            fillPasses();
            passesMayHaveChanged();
        });
    }
    fillPasses();
    showWindow(m_passes.data(), *m_window);
    return m_passes;
}

} // namespace vesk

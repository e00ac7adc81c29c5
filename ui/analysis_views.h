#pragma once

#include "beacon_table.h"
#include "duplicates.h"
#include "log_health_view.h"
#include "pass_list.h"
#include "passes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

class QWidget;

namespace vesk {

class StoreModel;

/// The window's analysis views, View > Beacons, Log Health and Passes, and the duplicates
/// merged while View > Merge Duplicates is on, kept up to date with the store model. A new
/// store refills the views shown at once. Live beacons add rows to the beacon table in store
/// order; what must look at the whole store (the passes, merged duplicates, a sorted table) is
/// worked out again at most every recomputeInterval. A view not shown is filled when shown.
class AnalysisViews : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds recomputeInterval{250};

    /// The views are windows of `window`; `store` outlives this.
    AnalysisViews(const StoreModel& store, std::optional<UnixSeconds> missionStart,
                  QWidget* window);
    /// Waits for a pass search under way: its thread posts to this object.
    ~AnalysisViews() override;

    /// The logs the next store holds, with what the reader counted: set before it comes.
    void setLogs(std::vector<LogHealth> logs);
    /// The limits the beacon table colours by (they must outlive this).
    void setLimits(const Limits* limits);
    /// Duplicates merged in the table and the passes, or every reception on its own.
    void setMerged(bool merged);
    bool merged() const { return m_merged; }
    /// The duplicates of the store as it stands.
    const Duplicates& duplicates();
    /// The store positions where a pass begins, but the first, ascending: the chart marks
    /// them. Once asked for, they are found again as the store grows, off the window's
    /// thread for a large store; passesChanged() says when they are ready. Until then the
    /// last found for this store, none for a new one.
    const std::vector<int>& passStarts();

    /// Each opens its view (made the first time) filled from the store as it stands.
    BeaconTable* showTable();
    LogHealthView* showHealth();
    PassList* showPasses();
    BeaconTable* table() const { return m_table; }
    LogHealthView* health() const { return m_health; }
    PassList* passes() const { return m_passes; }

signals:
    /// The operator chose a beacon in the table.
    void beaconChosen(int position);
    /// The operator chose a pass; its lowest and highest store position.
    void passChosen(int firstPosition, int lastPosition);
    /// passStarts() changed: live beacons, another gap, duplicates merged or not.
    void passesChanged();

private:
    void storeReset();
    void storeAppended(int first, int last);
    /// Fills every view shown that does not show the store as it stands.
    void refillShown();
    void fillTable();
    void fillPasses();
    void fillHealth();
    /// The passes of the store as it stands, as the pass list shows them; the chart's marks
    /// are found by the same rule off the window's thread.
    PassTable currentPasses();
    void passesMayHaveChanged();
    bool passStartsCurrent() const;
    /// Starts finding the pass starts of the store as it stands, unless a search is under way.
    void findPassStarts();
    /// Works out the next part of the store's reception times; with all of them, hands the
    /// pass rule to a thread.
    void convertTimesStep();
    void passStartsFound(std::vector<int> starts, std::vector<UnixSeconds> times);

    const StoreModel& m_store;
    std::optional<UnixSeconds> m_missionStart;
    QWidget* m_window;
    std::vector<LogHealth> m_logs;
    const Limits* m_limits = nullptr;
    bool m_merged = false;
    UnixSeconds m_passGap = defaultPassGapSeconds;
    Duplicates m_duplicates;
    // The store's count each was last filled at; -1: not since the store was replaced.
    int m_duplicatesAt = -1, m_tableAt = -1, m_passesAt = -1, m_passStartsAt = -1;
    unsigned m_passStartsOf = 0; // the store generation they were found in
    bool m_passStartsWanted = false;
    std::vector<int> m_passStarts;
    // The pass starts are found from the store's reception times, worked out a part at a
    // time on the window's thread, kept for the store (live beacons add theirs) and lent to
    // the search's thread.
    std::vector<UnixSeconds> m_times;
    unsigned m_timesOf = 0;  // the store generation they are of
    unsigned m_passRule = 0; // counts changes of the gap and of merging
    int m_searchAt = -1;     // the store's count a search under way was given
    unsigned m_searchOf = 0, m_searchRule = 0;
    QTimer m_timesStep;
    std::jthread m_search;
    bool m_healthFilled = false; // live beacons are of no log: only a new store changes it
    QTimer m_recompute;
    QPointer<BeaconTable> m_table;
    QPointer<LogHealthView> m_health;
    QPointer<PassList> m_passes;
};

} // namespace vesk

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
    /// them. Once asked for, they are found again as the store grows (passesChanged).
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
    /// The passes of the store as it stands, as the pass list and the chart show them.
    PassTable currentPasses();
    void passesMayHaveChanged();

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
    bool m_healthFilled = false; // live beacons are of no log: only a new store changes it
    QTimer m_recompute;
    QPointer<BeaconTable> m_table;
    QPointer<LogHealthView> m_health;
    QPointer<PassList> m_passes;
};

} // namespace vesk

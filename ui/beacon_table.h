#pragma once

#include "beacon_filter.h"
#include "beacon_store.h"
#include "channel_limits.h"
#include "duplicates.h"
#include "reception_time.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace vesk {

/// Every beacon of the store as a table row, read from the store as rows are painted, so two
/// million rows cost only the sort order (4 bytes a row, and only once sorted). With merged
/// duplicates a beacon received more than once is one row, with its receptions and logs.
class BeaconTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Position,
        Stamp,
        Path,
        FirstChannel,
        LogColumn = FirstChannel + channelCount,
        Source,
        Receptions
    };

    explicit BeaconTableModel(QObject* parent = nullptr);

    /// Shows `beacons` (which must outlive the model or the next call), all of them, or with
    /// `merged` the beacons it shows, in the order last sorted by.
    void setStore(const BeaconList* beacons, const Duplicates* merged = nullptr);
    /// The store's beacons changed (cleared or replaced): rows are read afresh.
    void refresh();
    /// Beacons were appended to the store (live input): their rows are added, in the order
    /// sorted by, and the chosen rows stay where they are.
    void appended();
    /// The limits that colour out-of-limit values, and that "out of limits only" judges by
    /// (they must outlive the model); nullptr: none.
    void setLimits(const Limits* limits);
    /// Only the beacons that pass `filter` are rows, in the order sorted by.
    void setFilter(BeaconFilter filter);
    const BeaconFilter& filter() const { return m_filter; }
    /// Beacons before the filter: all of them, or the merged ones.
    int unfilteredCount() const { return baseCount(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    const BeaconList* store() const { return m_beacons; }
    /// Sorted by a column: an append sorts every row again.
    bool sorted() const { return m_sortColumn >= 0; }
    /// The duplicates shown merged, or nullptr.
    const Duplicates* merged() const { return m_merged; }

    /// The store position of a row.
    int positionAt(int row) const;
    /// The text of a cell, as shown.
    QString text(int row, int column) const;
    /// `rows` as tab-separated lines under a header line, for the clipboard.
    QString tsv(const std::vector<int>& rows) const;

private:
    // The beacons shown: the store's (or the merged ones), then those passing the filter.
    int baseCount() const;
    int basePosition(int index) const;
    int shownCount() const;
    int shownPosition(int index) const;
    // Filters the beacons from the `from`-th one on into m_filtered.
    void filterFrom(int from);

    const BeaconList* m_beacons = nullptr;
    const Duplicates* m_merged = nullptr;
    const Limits* m_limits = nullptr;
    BeaconFilter m_filter;
    std::vector<int> m_filtered; // with a filter: the positions passing it, in shown order
    int m_filteredUpTo = 0;      // the beacons (of baseCount) filtered so far
    std::vector<int> m_order;    // positions in display order; empty: the shown order
    int m_rows = 0;              // the rows the views were told of
    int m_sortColumn = -1;       // the column last sorted by; -1: none, store order
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

/// View > Beacons: the table of every beacon; Ctrl+C copies the chosen rows as TSV, a
/// double-click chooses that beacon in the window.
class BeaconTable : public QWidget {
    Q_OBJECT
public:
    explicit BeaconTable(QWidget* parent = nullptr);

    BeaconTableModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    /// The chosen rows as TSV (what Ctrl+C puts on the clipboard).
    QString selectedTsv() const;
    void copySelection() const;
    /// Shows the rows that pass the filter fields as they stand (a field's Enter, a box ticked,
    /// a log chosen); a time that cannot be read is said beside the count and lets all through.
    void applyFilter();

signals:
    void beaconActivated(int position);

private:
    void buildFilterRow();
    /// The filter's log box lists the logs of the store shown.
    void fillLogs();
    void showCount(const QString& problem = {});

    /// Fits the columns to the widest text each can hold: every value a channel's byte can
    /// give, the highest position, every log's name; the rest as the view measures them.
    void fitColumns();

    BeaconTableModel* m_model;
    QTableView* m_view;
    QCheckBox* m_outOfLimits;
    QLineEdit* m_path;
    QComboBox* m_log;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_search;
    QLabel* m_count;
    std::vector<int> m_fitted; // the column widths last fitted to the contents
};

} // namespace vesk

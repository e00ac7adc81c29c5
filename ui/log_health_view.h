#pragma once

#include "log_reader.h"
#include "time_checks.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <string>
#include <vector>

class QTableView;

namespace vesk {

/// One log as the health report sees it.
struct LogHealth {
    std::string path;
    LogStats stats;
    TimeChecks times;
};

/// The tool's per-log health report as a table: one row a log, then the total.
class LogHealthModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setLogs(std::vector<LogHealth> logs);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /// The first beacon a time check's cell names; 0 for any other cell, or a check passed.
    int firstFlagged(const QModelIndex& index) const;

private:
    std::vector<LogHealth> m_rows; // the logs, then the total
};

/// View > Log Health; a double-click on a time check's cell ("2 (first #3)") chooses its first
/// beacon.
class LogHealthView : public QWidget {
    Q_OBJECT
public:
    explicit LogHealthView(QWidget* parent = nullptr);
    LogHealthModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }

signals:
    void beaconChosen(int position);

private:
    LogHealthModel* m_model;
    QTableView* m_view;
    std::vector<int> m_fitted; // the column widths last fitted to the contents
};

} // namespace vesk

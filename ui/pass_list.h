#pragma once

#include "passes.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

class QSpinBox;
class QTableView;

namespace vesk {

/// The passes as a table: start, end (UTC), beacons and the share received.
class PassListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setPasses(PassTable table);
    const PassTable& passes() const { return m_table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    PassTable m_table;
};

/// View > Passes: choosing a pass zooms the chart to its beacons.
class PassList : public QWidget {
    Q_OBJECT
public:
    explicit PassList(QWidget* parent = nullptr);
    PassListModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    /// The gap, in minutes, that starts a new pass.
    QSpinBox* gapBox() const { return m_gap; }

signals:
    /// The operator chose another gap that starts a pass.
    void gapChanged(int minutes);
    /// The lowest and highest store position of the chosen pass.
    void passChosen(int firstPosition, int lastPosition);

private:
    PassListModel* m_model;
    QTableView* m_view;
    QSpinBox* m_gap;
    std::vector<int> m_fitted; // the column widths last fitted to the contents
};

} // namespace vesk

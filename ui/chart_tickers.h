#pragma once

// The chart's axis tickers: beacon rows, mode states and UTC times.

#include "beacon_store.h"

#include <qcustomplot.h>

namespace vesk {

/// The rows 1 to `rows` that lie in `range`, counted.
int visibleRows(const QCPRange& range, int rows);

/// Pixels that one upright row label needs along the category axis.
int labelPixels(const QCPAxis& axis);

/// Category-axis ticks: one per beacon row, thinned on the visible range so labels never
/// overlap; labels are the rows' times of day (with the date when the beacons span more than a
/// day), made only for the ticks drawn and never two the same in a row (tickLabels).
class RowTicker : public QCPAxisTicker {
public:
    explicit RowTicker(const QCPAxis* axis) : m_axis(axis) {}

    void setRows(const BeaconList* beacons, int rows, bool withDate) {
        m_beacons = beacons;
        m_rows = rows;
        m_withDate = withDate;
    }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar,
                                       int) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    const QCPAxis* m_axis;
    const BeaconList* m_beacons = nullptr;
    int m_rows = 0;
    bool m_withDate = false;
};

/// Mode names at their numbers; names that would overlap their neighbour below are left out.
class ModeTicker : public QCPAxisTickerText {
public:
    explicit ModeTicker(const QCPAxis* axis) : m_axis(axis) {}

protected:
    QVector<double> createTickVector(double step, const QCPRange& range) override;

private:
    const QCPAxis* m_axis;
};

/// Stamps have whole seconds: finer ticks would repeat one label.
class UtcTicker : public QCPAxisTickerDateTime {
protected:
    double getTickStep(const QCPRange& range) override;
};

} // namespace vesk

#pragma once

#include "beacon_store.h"

#include <qcustomplot.h>

namespace vesk {

/// Chart types in the numbering the window's settings use.
enum class ChartType { Bars = 1, Lines = 3 };

struct ChartStyle {
    ChartType type = ChartType::Bars;
    float penWidth = 1; ///< in twips
};

/// Pixels that one upright row label needs along the category axis.
int labelPixels(const QCPAxis& axis);

/// Category-axis ticks: one per beacon row, thinned on the visible range so labels never
/// overlap; labels are the rows' times of day, made only for the ticks drawn.
class RowTicker : public QCPAxisTicker {
public:
    explicit RowTicker(const QCPAxis* axis) : m_axis(axis) {}

    void setRows(const BeaconList* beacons, int rows) {
        m_beacons = beacons;
        m_rows = rows;
    }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    const QCPAxis* m_axis;
    const BeaconList* m_beacons = nullptr;
    int m_rows = 0;
};

/// The channel chart: one category per beacon. Bars are drawn as bars while there is about a
/// pixel per bar and as impulses beyond that, which look the same and stay fast at millions of
/// beacons. The wheel zooms and dragging pans the category axis; a double-click shows all rows.
class ChannelChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit ChannelChart(QWidget* parent = nullptr);

    /// Rebuilds the chart from the stored values of `channel` at positions 1 to beaconCount.
    void plot(const BeaconList& beacons, int channel, const ChartStyle& style);

    ChartType chartType() const { return m_style.type; }
    float penWidth() const { return m_style.penWidth; }
    int rowCount() const { return m_rows; }
    /// The plottable that shows the rows now (bars, impulses or line).
    const QCPAbstractPlottable* shownPlottable() const;

    void restoreFullRange();

private:
    void onCategoryRangeChanged(const QCPRange& range);

    QCPBars* m_bars;
    QCPGraph* m_graph; // impulses or line
    QSharedPointer<RowTicker> m_ticker;
    ChartStyle m_style;
    int m_rows = 0;
};

} // namespace vesk

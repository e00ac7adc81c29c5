#include "channel_chart.h"

#include "chart_axis.h"
#include "design_font.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

const QColor seriesColour(0, 102, 204);

int visibleRows(const QCPRange& range, int rows) {
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(rows, static_cast<int>(std::floor(range.upper)));
    return std::max(0, last - first + 1);
}

QCPRange fullRange(int rows) {
    return {0.5, std::max(rows, 1) + 0.5};
}

// The axis length from the widget's own width: the plot's layout, set only when painted, lags
// behind (and a widget never shown has none).
int axisPixels(const QCPAxis& axis) {
    const QMargins margins = axis.axisRect()->margins();
    return std::max(1, axis.parentPlot()->width() - margins.left() - margins.right());
}

} // namespace

int labelPixels(const QCPAxis& axis) {
    // Labels stand upright, so the height of their digits, and a gap, must fit between ticks.
    const QFontMetrics metrics(axis.tickLabelFont());
    return metrics.tightBoundingRect(QStringLiteral("00:00:00")).height() + 3;
}

double RowTicker::getTickStep(const QCPRange& range) {
    return tickStep(visibleRows(range, m_rows), axisPixels(*m_axis), labelPixels(*m_axis));
}

QVector<double> RowTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks;
    if (m_rows < 1)
        return ticks;
    const int step = std::max(1, static_cast<int>(tickStep));
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(m_rows, static_cast<int>(std::floor(range.upper)));
    // Ticks stay on rows 1, 1 + step, ... so panning does not make them jump.
    int row = first + (step - (first - 1) % step) % step;
    ticks.reserve((last - row) / step + 1);
    for (; row <= last; row += step)
        ticks.append(row);
    return ticks;
}

QString RowTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    if (!m_beacons)
        return {};
    const auto stamp = m_beacons->stamp(static_cast<int>(tick));
    return rowLabel(std::string_view(stamp.data(), stamp.size()));
}

ChannelChart::ChannelChart(QWidget* parent) : QCustomPlot(parent) {
    m_ticker = QSharedPointer<RowTicker>::create(xAxis);
    xAxis->setTicker(m_ticker);
    xAxis->setTickLabelRotation(90);
    const QFont font = designFont(QStringLiteral("MS Sans Serif"), 8.25);
    xAxis->setTickLabelFont(font);
    yAxis->setTickLabelFont(font);
    xAxis->setSubTicks(false);
    xAxis->grid()->setVisible(false);
    m_bars = new QCPBars(xAxis, yAxis);
    m_bars->setWidthType(QCPBars::wtPlotCoords);
    m_bars->setWidth(0.8);
    m_bars->setBrush(seriesColour);
    m_graph = addGraph(xAxis, yAxis);
    // Wide pens are drawn as one polyline; as segments they cost a twentyfold at a million rows.
    setPlottingHint(QCP::phFastPolylines, true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChannelChart::onCategoryRangeChanged);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        restoreFullRange();
        replot();
    });
    xAxis->setRange(fullRange(0));
}

void ChannelChart::plot(const BeaconList& beacons, int channel, const ChartStyle& style) {
    m_style = style;
    m_rows = beacons.beaconCount();
    m_ticker->setRows(&beacons, m_rows);

    QVector<QCPGraphData> points(m_rows);
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = 1; i <= m_rows; ++i) {
        const double v = channelValue(channel, beacons.beacon(i).channelByte(channel));
        points[i - 1] = QCPGraphData(i, v);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const int pen = penPixels(style.penWidth);
    if (style.type == ChartType::Bars) {
        QVector<QCPBarsData> bars(m_rows);
        for (int i = 0; i < m_rows; ++i)
            bars[i] = QCPBarsData(points[i].key, points[i].value);
        m_bars->data()->set(bars, true);
        m_bars->setPen(QPen(seriesColour.darker(130), pen));
        m_graph->setLineStyle(QCPGraph::lsImpulse);
        m_graph->setAntialiased(false);
        m_graph->setPen(QPen(seriesColour, pen));
    } else {
        m_bars->data()->clear();
        m_graph->setLineStyle(QCPGraph::lsLine);
        m_graph->setAntialiased(true);
        m_graph->setPen(QPen(seriesColour, pen));
    }
    m_graph->data()->set(points, true);

    if (style.type == ChartType::Bars || m_rows == 0) {
        // Bars grow from zero, so zero belongs in view.
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    const double margin = std::max((high - low) * 0.05, 1e-9);
    if (low == high)
        yAxis->setRange(low - 1, high + 1);
    else
        yAxis->setRange(low == 0 ? 0 : low - margin, high + margin);
    restoreFullRange();
    replot();
}

const QCPAbstractPlottable* ChannelChart::shownPlottable() const {
    return m_bars->visible() ? static_cast<const QCPAbstractPlottable*>(m_bars) : m_graph;
}

void ChannelChart::restoreFullRange() {
    xAxis->setRange(fullRange(m_rows));
    onCategoryRangeChanged(xAxis->range());
}

void ChannelChart::onCategoryRangeChanged(const QCPRange& range) {
    const QCPRange full = fullRange(m_rows);
    constexpr double slack = 1e-9;
    if (range.lower < full.lower - slack || range.upper > full.upper + slack) {
        // Zooming and panning stay within the rows; setRange comes back here once.
        const double size = std::min(range.size(), full.size());
        const double lower = std::clamp(range.lower, full.lower, full.upper - size);
        xAxis->setRange(lower, lower + size);
        return;
    }
    const bool asBars =
        m_style.type == ChartType::Bars && visibleRows(range, m_rows) <= axisPixels(*xAxis);
    m_bars->setVisible(asBars);
    m_graph->setVisible(!asBars);
}

} // namespace vesk

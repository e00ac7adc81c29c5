#include "chart_tickers.h"

#include "chart_axis.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// The axis length from the widget's own width: the plot's layout, set only when painted, lags
// behind (and a widget never shown has none).
int axisPixels(const QCPAxis& axis) {
    const QMargins margins = axis.axisRect()->margins();
    return std::max(1, axis.parentPlot()->width() - margins.left() - margins.right());
}

} // namespace

int visibleRows(const QCPRange& range, int rows) {
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(rows, static_cast<int>(std::floor(range.upper)));
    return std::max(0, last - first + 1);
}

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

QVector<QString> RowTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar,
                                              int) {
    if (!m_beacons)
        return QVector<QString>(ticks.size());
    // The labels are made together, so that no two in a row are the same.
    std::vector<std::string> stamps;
    stamps.reserve(static_cast<std::size_t>(ticks.size()));
    for (const double tick : ticks) {
        const auto stamp = m_beacons->stamp(static_cast<int>(tick));
        stamps.emplace_back(stamp.data(), stamp.size());
    }
    const QStringList labels =
        tickLabels(std::vector<std::string_view>(stamps.begin(), stamps.end()), m_withDate);
    return QVector<QString>(labels.begin(), labels.end());
}

QVector<double> ModeTicker::createTickVector(double step, const QCPRange& range) {
    const QVector<double> all = QCPAxisTickerText::createTickVector(step, range);
    const double room = QFontMetrics(m_axis->tickLabelFont()).height();
    QVector<double> kept;
    for (const double tick : all)
        if (kept.isEmpty() ||
            std::abs(m_axis->coordToPixel(tick) - m_axis->coordToPixel(kept.back())) >= room)
            kept.append(tick);
    return kept;
}

double UtcTicker::getTickStep(const QCPRange& range) {
    return std::max(1.0, QCPAxisTickerDateTime::getTickStep(range));
}

} // namespace vesk

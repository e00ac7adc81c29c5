#include "envelope_graph.h"

#include "channel_chart.h"
#include "chart_axis.h"
#include "chart_style.h"

#include <algorithm>
#include <cmath>

namespace vesk {

EnvelopeGraph::EnvelopeGraph(const ChannelChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_chart(chart) {}

QCPRange EnvelopeGraph::getKeyRange(bool& found, QCP::SignDomain) const {
    found = m_chart.rowCount() > 0;
    return m_chart.fullRange();
}

QCPRange EnvelopeGraph::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
    found = m_chart.rowCount() > 0;
    if (!found)
        return {};
    return {channelValue(m_channel, m_chart.summary().lowest(m_channel)),
            channelValue(m_channel, m_chart.summary().highest(m_channel))};
}

double EnvelopeGraph::valuePixel(std::uint8_t byte) const {
    return valueAxis()->coordToPixel(channelValue(m_channel, byte));
}

void EnvelopeGraph::draw(QCPPainter* painter) {
    const BeaconList* beacons = m_chart.beacons();
    if (!beacons || m_chart.rowCount() == 0)
        return;
    const QCPRange range = keyAxis()->range();
    const int columns = std::max(1, keyAxis()->axisRect()->width());
    const CacheKey key{range.lower, range.upper,           columns,
                       m_channel,   m_chart.dataVersion(), m_chart.times() != nullptr};
    if (!(key == m_drawnKey)) {
        m_drawn = envelope(*beacons, m_chart.summary(), m_chart.times(), m_channel, range.lower,
                           range.upper, columns);
        m_drawnKey = key;
    }
    const bool steps = isModeChannel(m_channel);
    if (steps || m_chart.style().type == ChartType::Lines)
        drawLines(painter, m_drawn, steps);
    else
        drawBars(painter, m_drawn);
}

void EnvelopeGraph::drawBars(QCPPainter* painter, const Envelope& shape) const {
    const QCPAxis* key = keyAxis();
    painter->setAntialiasing(false);
    if (shape.perBeacon) {
        const int pen = penPixels(m_chart.style().penWidth);
        const auto& points = shape.points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double x = key->coordToPixel(points[i].key);
            double half;
            if (!m_chart.times()) {
                half = std::abs(key->coordToPixel(points[i].key + 0.4) - x);
            } else {
                // On the time axis a bar takes most of the room to its nearer neighbour.
                double room = 20;
                if (i > 0)
                    room = std::min(room, x - key->coordToPixel(points[i - 1].key));
                if (i + 1 < points.size())
                    room = std::min(room, key->coordToPixel(points[i + 1].key) - x);
                half = std::clamp(0.4 * room, 0.5, 20.0);
            }
            const double y = valuePixel(points[i].byte);
            const double zero = valueAxis()->coordToPixel(0);
            const QRectF bar(x - half, std::min(y, zero), 2 * half, std::abs(y - zero));
            if (2 * half > 2 * pen + 1) {
                painter->setPen(QPen(seriesColour.darker(130), pen));
                painter->setBrush(seriesColour);
                painter->drawRect(bar);
            } else {
                // Too narrow for a gap between bars: they stand side by side, evenly.
                const QRectF column(std::floor(x - 1.25 * half), bar.top(),
                                    std::max(1.0, std::round(2.5 * half)), bar.height() + 1);
                painter->fillRect(column, seriesColour);
            }
        }
        return;
    }
    // A column shows, from zero, the part every beacon's bar covers in full and, lighter, the
    // part that only some reach.
    const double left = key->axisRect()->left();
    for (std::size_t c = 0; c < shape.columns.size(); ++c) {
        const ChartColumn& column = shape.columns[c];
        if (!column.filled)
            continue;
        const double x = left + static_cast<double>(c);
        const double low = channelValue(m_channel, column.low);
        const double high = channelValue(m_channel, column.high);
        const auto fill = [&](double from, double to, const QColor& colour) {
            const double a = valueAxis()->coordToPixel(from), b = valueAxis()->coordToPixel(to);
            painter->fillRect(QRectF(x, std::min(a, b), 1, std::abs(a - b) + 1), colour);
        };
        fill(std::min(low, 0.0), std::max(high, 0.0), envelopeColour);
        if (low > 0)
            fill(0, low, seriesColour);
        else if (high < 0)
            fill(high, 0, seriesColour);
    }
}

void EnvelopeGraph::drawLines(QCPPainter* painter, const Envelope& shape, bool steps) const {
    const QCPAxis* key = keyAxis();
    painter->setAntialiasing(m_chart.style().type == ChartType::Lines);
    painter->setPen(QPen(seriesColour, penPixels(m_chart.style().penWidth), Qt::SolidLine,
                         Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    QPolygonF run;
    const auto flush = [&] {
        if (run.size() == 1)
            painter->drawPoint(run.front());
        else if (run.size() > 1)
            painter->drawPolyline(run);
        run.clear();
    };
    if (shape.perBeacon) {
        run.reserve(static_cast<qsizetype>(shape.points.size()) * (steps ? 2 : 1));
        for (const ChartPoint& point : shape.points) {
            if (point.gapBefore)
                flush();
            const double x = key->coordToPixel(point.key), y = valuePixel(point.byte);
            if (steps && !run.isEmpty())
                run.append(QPointF(x, run.back().y()));
            run.append(QPointF(x, y));
        }
        flush();
        return;
    }
    // Each column is an upright stroke from its lowest to its highest value, stretched to where
    // the column before ended, so the strokes join into the envelope. Filled rectangles: a wide
    // pen's polyline over every column costs tens of milliseconds.
    const double left = key->axisRect()->left();
    const double width = penPixels(m_chart.style().penWidth);
    bool joined = false; // a stroke before this one to join
    double before = 0;   // where it ended
    for (std::size_t c = 0; c < shape.columns.size(); ++c) {
        const ChartColumn& column = shape.columns[c];
        if (!column.filled)
            continue;
        double first = valuePixel(column.low), second = valuePixel(column.high);
        joined = joined && !column.gapBefore;
        if (joined && std::abs(before - second) < std::abs(before - first))
            std::swap(first, second);
        const double from = joined ? before : first;
        const double top = std::min({first, second, from}),
                     bottom = std::max({first, second, from});
        const double x = left + static_cast<double>(c) + 0.5;
        painter->fillRect(QRectF(x - width / 2, top - width / 2, width, bottom - top + width),
                          seriesColour);
        before = second;
        joined = true;
    }
}

} // namespace vesk

#include "envelope_graph.h"

#include "channel_chart.h"
#include "chart_axis.h"
#include "chart_style.h"
#include "value_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

constexpr int minPassPixels = 4; // pass marks closer than this are left out

} // namespace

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
    return {coordOf(m_chart.summary().lowest(m_channel)),
            coordOf(m_chart.summary().highest(m_channel))};
}

bool EnvelopeGraph::isMode() const {
    return isModeChannel(m_channel);
}

void EnvelopeGraph::setStates(const std::bitset<256>& seen) {
    m_states = 0;
    m_row.fill(0);
    for (int b = 0; b < 256; ++b) {
        if (!seen.test(static_cast<std::size_t>(b)))
            continue;
        m_stateByte[static_cast<std::size_t>(m_states)] = static_cast<std::uint8_t>(b);
        m_row[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(m_states++);
    }
}

double EnvelopeGraph::coordOf(std::uint8_t byte) const {
    return isMode() ? m_row[byte] : channelValue(m_channel, byte);
}

double EnvelopeGraph::limitCoord(double value, bool high) const {
    if (!isMode())
        return value;
    // A value equal to a limit is inside: it stays below a high limit, above a low one.
    int below = 0;
    for (int row = 0; row < m_states; ++row) {
        const double state = channelValue(m_channel, m_stateByte[static_cast<std::size_t>(row)]);
        below += high ? state <= value : state < value;
    }
    return below - 0.5;
}

double EnvelopeGraph::valuePixel(std::uint8_t byte) const {
    return valueAxis()->coordToPixel(coordOf(byte));
}

const Envelope& EnvelopeGraph::prepare() {
    const BeaconList* beacons = m_chart.beacons();
    if (!beacons || m_chart.rowCount() == 0) {
        m_drawn = Envelope();
        m_drawnKey = CacheKey();
        return m_drawn;
    }
    const QCPRange range = keyAxis()->range();
    const int columns = std::max(1, keyAxis()->axisRect()->width());
    const CacheKey key{range.lower, range.upper,           columns,
                       m_channel,   m_chart.dataVersion(), m_chart.times() != nullptr};
    if (!(key == m_drawnKey)) {
        m_drawn = envelope(*beacons, m_chart.summary(), m_chart.times(), m_channel, range.lower,
                           range.upper, columns);
        m_drawnKey = key;
    }
    return m_drawn;
}

ViewStats EnvelopeGraph::viewStats() const {
    ViewStats stats;
    double sum = 0;
    std::uint8_t low = 255, high = 0;
    double lastKey = -std::numeric_limits<double>::infinity();
    if (m_drawn.perBeacon) {
        for (const ChartPoint& point : m_drawn.points) {
            low = std::min(low, point.byte);
            high = std::max(high, point.byte);
            sum += channelValue(m_channel, point.byte);
            if (point.key >= lastKey) {
                lastKey = point.key;
                stats.last = channelValue(m_channel, point.byte);
            }
        }
        stats.count = static_cast<int>(m_drawn.points.size());
    } else {
        for (const ChartColumn& column : m_drawn.columns) {
            if (!column.filled)
                continue;
            low = std::min(low, column.low);
            high = std::max(high, column.high);
            sum += column.sum;
            stats.count += column.count;
            lastKey = std::max(lastKey, column.lastKey);
        }
        if (stats.count > 0) {
            const int last = m_chart.nearestBeacon(lastKey);
            stats.last = last > 0 ? m_chart.beacons()->value(last, m_channel) : 0;
        }
    }
    if (stats.count == 0)
        return stats;
    stats.low = channelValue(m_channel, low);
    stats.high = channelValue(m_channel, high);
    stats.mean = sum / stats.count;
    return stats;
}

QString EnvelopeGraph::viewStatsText() const {
    const ViewStats stats = viewStats();
    if (stats.count == 0)
        return {};
    const QString unit = latin1(ChannelTable[m_channel].unit);
    const auto value = [&](double v) {
        const QString text = formatChannelValue(m_channel, v, QLocale());
        return unit.isEmpty() ? text : text + ' ' + unit;
    };
    QString text = QStringLiteral("in view %1 beacon%2: ")
                       .arg(QLocale().toString(stats.count))
                       .arg(stats.count == 1 ? "" : "s");
    if (isMode())
        return text + QStringLiteral("last ") + value(stats.last);
    return text +
           QStringLiteral("min %1, max %2, mean %3, last %4")
               .arg(value(stats.low), value(stats.high), value(stats.mean), value(stats.last));
}

void EnvelopeGraph::draw(QCPPainter* painter) {
    const BeaconList* beacons = m_chart.beacons();
    if (!beacons || m_chart.rowCount() == 0)
        return;
    prepare();
    const bool steps = isMode();
    if (steps || m_chart.style().type == ChartType::Lines)
        drawLines(painter, m_drawn, steps);
    else
        drawBars(painter, m_drawn);
    drawPassStarts(painter);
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
    // part that only some reach; a dark line through the columns is their mean.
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
    drawMeans(painter, shape, 1, meanColour);
}

void EnvelopeGraph::drawPassStarts(QCPPainter* painter) const {
    // On the count axis, a dashed line before the first beacon of each pass, while they are at
    // least a few pixels apart (two million beacons have hundreds of thousands of passes).
    const std::vector<int>& starts = m_chart.passStarts();
    if (m_chart.times() || starts.empty())
        return;
    const QCPAxis* key = keyAxis();
    const QCPRange range = key->range();
    const auto first = std::lower_bound(starts.begin(), starts.end(), range.lower + 0.5);
    const auto last = std::upper_bound(first, starts.end(), range.upper + 0.5);
    const int columns = std::max(1, key->axisRect()->width());
    if ((last - first) * minPassPixels > columns)
        return;
    painter->setAntialiasing(false);
    painter->setPen(QPen(passColour, 1, Qt::DashLine));
    const QRect rect = key->axisRect()->rect();
    for (auto at = first; at != last; ++at) {
        const double x = std::round(key->coordToPixel(*at - 0.5));
        painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    }
}

template <class Ends>
void EnvelopeGraph::strokeColumns(QCPPainter* painter, const Envelope& shape, double width,
                                  const QColor& colour, Ends ends) const {
    // Each column is an upright stroke, stretched to where the column before ended, so the
    // strokes join. Filled rectangles: a wide pen's polyline over every column costs tens of
    // milliseconds.
    const double left = keyAxis()->axisRect()->left();
    bool joined = false; // a stroke before this one to join
    double before = 0;   // where it ended
    for (std::size_t c = 0; c < shape.columns.size(); ++c) {
        const ChartColumn& column = shape.columns[c];
        if (!column.filled)
            continue;
        auto [first, second] = ends(column);
        joined = joined && !column.gapBefore;
        if (joined && std::abs(before - second) < std::abs(before - first))
            std::swap(first, second);
        const double from = joined ? before : first;
        const double top = std::min({first, second, from}),
                     bottom = std::max({first, second, from});
        const double x = left + static_cast<double>(c) + 0.5;
        painter->fillRect(QRectF(x - width / 2, top - width / 2, width, bottom - top + width),
                          colour);
        before = second;
        joined = true;
    }
}

void EnvelopeGraph::drawMeans(QCPPainter* painter, const Envelope& shape, double width,
                              const QColor& colour) const {
    strokeColumns(painter, shape, width, colour, [&](const ChartColumn& column) {
        const double y = valueAxis()->coordToPixel(column.mean());
        return std::pair(y, y);
    });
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
    // Each column is a stroke from its lowest to its highest value, joined into the envelope:
    // a mode channel's in the series colour, a number channel's lighter, as the band its dark
    // mean runs through.
    const double width = penPixels(m_chart.style().penWidth);
    strokeColumns(painter, shape, width, steps ? seriesColour : envelopeColour,
                  [&](const ChartColumn& column) {
                      return std::pair(valuePixel(column.low), valuePixel(column.high));
                  });
    if (!steps)
        drawMeans(painter, shape, width, meanColour);
}

// --- EnvelopeLegendItem ---

namespace {

constexpr int iconWidth = 18, iconGap = 5;

} // namespace

EnvelopeLegendItem::EnvelopeLegendItem(QCPLegend* legend, Kind kind)
    : QCPAbstractLegendItem(legend), m_kind(kind) {
    setFont(chartFont());
    setSelectable(false);
}

QString EnvelopeLegendItem::text() const {
    return m_kind == Band ? QStringLiteral("lowest to highest of a column's beacons")
                          : QStringLiteral("their mean");
}

QSize EnvelopeLegendItem::minimumOuterSizeHint() const {
    const QFontMetrics metrics(mFont);
    return QSize(iconWidth + iconGap + metrics.horizontalAdvance(text()), metrics.height()) +
           QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
}

void EnvelopeLegendItem::draw(QCPPainter* painter) {
    const QRect inner = mRect;
    const QFontMetrics metrics(mFont);
    const QRect icon(inner.left(), inner.top() + 2, iconWidth, metrics.height() - 4);
    painter->setAntialiasing(false);
    if (m_kind == Band) {
        painter->fillRect(icon, envelopeColour);
    } else {
        painter->fillRect(icon, envelopeColour);
        painter->fillRect(QRect(icon.left(), icon.center().y() - 1, icon.width(), 2), meanColour);
    }
    painter->setFont(mFont);
    painter->setPen(QPen(mTextColor));
    painter->drawText(QRect(icon.right() + iconGap, inner.top(), inner.width(), metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vesk

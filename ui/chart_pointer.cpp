// The chart under the pointer: a click chooses a beacon, and hovering reads out the beacon
// under it in every lane at once, with one crosshair through them all.

#include "channel_chart.h"
#include "chart_style.h"
#include "reception_time.h"
#include "value_format.h"

namespace vesk {

namespace {

const QColor crosshairColour(110, 110, 110);

} // namespace

void ChannelChart::addPointerItems(Lane& lane) {
    lane.crosshair = new QCPItemStraightLine(this);
    lane.crosshair->setLayer(beaconLayer);
    lane.crosshair->setClipAxisRect(lane.rect);
    lane.crosshair->setPen(QPen(crosshairColour, 1)); // solid: pass marks are dashed
    lane.crosshair->setAntialiased(false);
    for (QCPItemPosition* point : {lane.crosshair->point1, lane.crosshair->point2}) {
        point->setAxisRect(lane.rect);
        point->setAxes(lane.x, lane.y);
    }
    lane.crosshair->setVisible(false);

    lane.readout = new QCPItemText(this);
    lane.readout->setLayer(beaconLayer);
    lane.readout->setFont(chartFont());
    lane.readout->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    lane.readout->setPadding(QMargins(3, 1, 3, 1));
    lane.readout->setBrush(QColor(255, 255, 255, 225));
    lane.readout->setPen(QPen(QColor(160, 160, 160)));
    lane.readout->setClipAxisRect(lane.rect);
    lane.readout->position->setType(QCPItemPosition::ptAxisRectRatio);
    lane.readout->position->setAxisRect(lane.rect);
    lane.readout->position->setCoords(0.01, 0.03);
    lane.readout->setVisible(false);
}

QString ChannelChart::readoutText(int position, int channel) const {
    if (!m_beacons || position < 1 || position > m_beacons->beaconCount())
        return {};
    const auto stamp = m_beacons->stamp(position);
    QString text =
        QStringLiteral("#%1  %2  %3")
            .arg(position)
            .arg(QString::fromLatin1(stamp.data(), static_cast<qsizetype>(stamp.size())))
            .arg(formatChannelValue(channel, m_beacons->value(position, channel), QLocale()));
    const QString unit = latin1(ChannelTable[channel].unit);
    if (!unit.isEmpty())
        text += ' ' + unit;
    // Where the reception time came from, so a carried-over or missing time is seen.
    text += QStringLiteral("  (time: ") +
            latin1(timeSourceName(m_beacons->beacon(position).timeSource())) + ')';
    return text;
}

QString ChannelChart::readout() const {
    return m_pointerLane >= 0 ? m_lanes[static_cast<std::size_t>(m_pointerLane)].readout->text()
                              : QString();
}

QStringList ChannelChart::readouts() const {
    QStringList texts;
    for (const Lane& lane : m_lanes)
        texts << (lane.readout->visible() ? lane.readout->text() : QString());
    return texts;
}

int ChannelChart::pointedBeacon() const {
    return m_pointed;
}

int ChannelChart::laneAt(const QPointF& pos) const {
    for (std::size_t i = 0; i < m_lanes.size(); ++i)
        if (m_lanes[i].rect->rect().contains(pos.toPoint()))
            return static_cast<int>(i);
    return -1;
}

void ChannelChart::point(int lane, int position) {
    const std::optional<double> key = position > 0 ? keyOf(position) : std::nullopt;
    if (!key) {
        lane = -1;
        position = 0;
    }
    if (lane == m_pointerLane && position == m_pointed)
        return;
    m_pointerLane = lane;
    m_pointed = position;
    // Every lane reads out its own channel at the same beacon, under one crosshair.
    for (Lane& each : m_lanes) {
        each.crosshair->setVisible(key.has_value());
        each.readout->setVisible(key.has_value());
        if (!key)
            continue;
        each.crosshair->point1->setCoords(*key, 0);
        each.crosshair->point2->setCoords(*key, 1);
        each.readout->setText(readoutText(position, each.channel));
    }
    layer(beaconLayer)->replot();
}

void ChannelChart::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressedAt = event->pos();
    m_markerAtPress = m_marker;
    QCustomPlot::mousePressEvent(event);
}

void ChannelChart::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       (event->pos() - m_pressedAt).manhattanLength() <= 3;
    m_pressed = false;
    if (!click)
        return;
    const int lane = laneAt(event->position());
    if (lane < 0)
        return;
    const int position = nearestBeacon(m_lanes[lane].x->pixelToCoord(event->position().x()));
    if (position > 0)
        emit beaconChosen(position);
}

void ChannelChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        return;
    const int lane = laneAt(event->position());
    point(lane, lane < 0 ? 0 : nearestBeacon(m_lanes[lane].x->pixelToCoord(event->position().x())));
}

void ChannelChart::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    point(-1, 0);
}

} // namespace vesk

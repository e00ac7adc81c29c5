#include "channel_chart.h"

#include "chart_axis.h"
#include "chart_style.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vesk {

namespace {

constexpr int cornerBoxPixels = 30;
constexpr int cornerBoxHeight = 18; // the box's 255 twips, and a pixel

QString channelCaption(int channel) {
    const QString caption = latin1(ChannelTable[channel].caption);
    const QString unit = latin1(ChannelTable[channel].unit);
    return unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + ')';
}

} // namespace

ChannelChart::ChannelChart(QWidget* parent) : QCustomPlot(parent) {
    m_rowTicker = QSharedPointer<RowTicker>::create(xAxis);
    m_timeTicker = QSharedPointer<UtcTicker>::create();
    m_timeTicker->setTimeZone(QTimeZone::utc());
    m_timeTicker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    m_margins = new QCPMarginGroup(this);
    addLayer(beaconLayer, layer(QStringLiteral("axes")), limAbove);
    // The marker and the readout change often: they repaint on their own.
    layer(beaconLayer)->setMode(QCPLayer::lmBuffered);
    plotLayout()->setRowSpacing(0);

    setAutoAddPlottableToLegend(false); // the legend names the parts of a column instead
    m_lanes.push_back(makeLane(axisRect()));
    m_channels = {0};
    addStatsRow();
    m_emptyText = new QCPItemText(this);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setFont(chartFont());
    m_emptyText->setClipToAxisRect(false);
    m_emptyText->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_emptyText->position->setAxisRect(axisRect());
    m_emptyText->position->setCoords(0.5, 0.5);
    m_emptyText->setPositionAlignment(Qt::AlignCenter);
    m_emptyText->setTextAlignment(Qt::AlignCenter);
    m_emptyText->setColor(QColor(64, 64, 64));
    m_emptyText->setVisible(false);

    // What the band and the line of a column are, while columns are drawn.
    legend->setFont(chartFont());
    legend->setBrush(QColor(255, 255, 255, 225));
    legend->setBorderPen(QPen(QColor(160, 160, 160)));
    legend->setRowSpacing(0);
    legend->setMargins(QMargins(4, 2, 4, 2));
    legend->addItem(new EnvelopeLegendItem(legend, EnvelopeLegendItem::Band));
    legend->addItem(new EnvelopeLegendItem(legend, EnvelopeLegendItem::Mean));
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    legend->setVisible(false);

    // Wide pens are drawn as one polyline; as segments they cost a twentyfold.
    setPlottingHint(QCP::phFastPolylines, true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        restoreFullRange();
        replot();
        // The double-click's first click chose a beacon: the one shown before comes back.
        if (m_markerAtPress > 0 && m_markerAtPress != m_marker)
            emit beaconChosen(m_markerAtPress);
    });
    setupKeyAxes();
    xAxis->setRange(fullRange());
}

ChannelChart::Lane ChannelChart::makeLane(QCPAxisRect* rect) {
    Lane lane;
    lane.rect = rect;
    lane.x = rect->axis(QCPAxis::atBottom);
    lane.y = rect->axis(QCPAxis::atLeft);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    rect->setRangeDragAxes(lane.x, nullptr);
    rect->setRangeZoomAxes(lane.x, nullptr);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_margins);
    // The window's bars/lines box covers the chart's lower right corner: the last upright
    // label stays left of it.
    rect->setMinimumMargins(QMargins(0, 6, cornerBoxPixels, 0));
    const QFont font = chartFont();
    lane.x->setTickLabelFont(font);
    lane.x->setLabelFont(font);
    lane.y->setTickLabelFont(font);
    lane.x->setSubTicks(false);
    lane.x->grid()->setVisible(false);
    lane.graph = new EnvelopeGraph(*this, lane.x, lane.y);
    lane.marker = new QCPItemStraightLine(this);
    lane.marker->setLayer(beaconLayer);
    lane.marker->setClipAxisRect(rect);
    lane.marker->setPen(QPen(markerColour, 1));
    lane.marker->setAntialiased(false); // one crisp pixel, also over a bar
    for (QCPItemPosition* point : {lane.marker->point1, lane.marker->point2}) {
        point->setAxisRect(rect);
        point->setAxes(lane.x, lane.y);
    }
    lane.marker->setVisible(false);
    lane.span = new QCPItemRect(this);
    lane.span->setLayer(QStringLiteral("grid"));
    lane.span->setClipAxisRect(rect);
    lane.span->setPen(Qt::NoPen);
    lane.span->setBrush(spanColour);
    for (QCPItemPosition* corner : {lane.span->topLeft, lane.span->bottomRight}) {
        corner->setAxes(lane.x, lane.y);
        corner->setAxisRect(rect);
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    lane.span->setVisible(false);
    addPointerItems(lane);
    connect(lane.x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChannelChart::onKeyRangeChanged);
    return lane;
}

void ChannelChart::dropExtraLanes() {
    point(-1, 0); // the lanes under the pointer change
    while (m_lanes.size() > 1) {
        Lane& lane = m_lanes.back();
        removePlottable(lane.graph);
        // Items placed on the lane go with it (limit bands, the marker): on an axis rect that
        // is gone they could not be drawn.
        for (QCPAbstractItem* item : lane.rect->items())
            removeItem(item);
        plotLayout()->remove(lane.caption);
        plotLayout()->remove(lane.rect);
        m_lanes.pop_back();
    }
    if (m_lanes.front().caption) {
        plotLayout()->remove(m_lanes.front().caption);
        m_lanes.front().caption = nullptr;
    }
    plotLayout()->simplify();
}

void ChannelChart::setLanes(const std::vector<int>& channels) {
    Q_ASSERT(!channels.empty() && channels.size() <= channelCount);
    if (channels.size() != m_lanes.size()) {
        if (m_statsRow) { // a single lane's; stacked lanes say theirs in their captions
            plotLayout()->remove(m_statsRow);
            m_statsRow = nullptr;
            plotLayout()->simplify();
        }
        dropExtraLanes();
        if (channels.size() > 1) {
            // Stacked: a caption row above every lane's axis rect.
            const auto caption = [this] {
                auto* text = new QCPTextElement(this, QString(), chartFont());
                text->setMargins(QMargins(0, 1, 0, 1));
                text->setMinimumSize(0, QFontMetrics(chartFont()).height() + 2);
                return text;
            };
            plotLayout()->insertRow(0);
            m_lanes.front().caption = caption();
            plotLayout()->addElement(0, 0, m_lanes.front().caption);
            for (std::size_t i = 1; i < channels.size(); ++i) {
                const int row = plotLayout()->rowCount();
                QCPTextElement* text = caption();
                plotLayout()->addElement(row, 0, text);
                auto* rect = new QCPAxisRect(this);
                plotLayout()->addElement(row + 1, 0, rect);
                Lane lane = makeLane(rect);
                lane.caption = text;
                m_lanes.push_back(lane);
            }
            for (int row = 0; row < plotLayout()->rowCount(); ++row)
                plotLayout()->setRowStretchFactor(row, row % 2 == 0 ? 0.001 : 1);
        } else {
            addStatsRow();
        }
        setupKeyAxes();
    }
    m_channels = channels;
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        Lane& lane = m_lanes[i];
        lane.channel = channels[i];
        lane.graph->setChannel(lane.channel);
        if (lane.caption)
            lane.caption->setText(channelCaption(lane.channel));
        lane.x->setRange(xAxis->range());
    }
}

void ChannelChart::setEmptyText(const QString& text) {
    m_emptyText->setText(text);
}

QString ChannelChart::emptyText() const {
    return m_emptyText->visible() ? m_emptyText->text() : QString();
}

void ChannelChart::addStatsRow() {
    m_statsRow = new QCPTextElement(this, QString(), chartFont());
    m_statsRow->setObjectName(QStringLiteral("viewStats"));
    // The window's bars/lines box stands in its right end, below the axis labels.
    m_statsRow->setMargins(QMargins(0, 1, cornerBoxPixels, 1));
    m_statsRow->setMinimumSize(0,
                               std::max(QFontMetrics(chartFont()).height() + 2, cornerBoxHeight));
    m_statsRow->setTextColor(QColor(64, 64, 64));
    const int row = plotLayout()->rowCount();
    plotLayout()->addElement(row, 0, m_statsRow);
    plotLayout()->setRowStretchFactor(row, 0.001);
}

QStringList ChannelChart::viewStats() const {
    QStringList texts;
    for (const Lane& lane : m_lanes)
        texts << lane.graph->viewStatsText();
    return texts;
}

void ChannelChart::setupKeyAxes() {
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        QCPAxis* x = m_lanes[i].x;
        const bool last = i + 1 == m_lanes.size();
        if (m_timeAxis) {
            x->setTicker(m_timeTicker);
            x->setTickLabelRotation(0);
        } else {
            x->setTicker(m_rowTicker);
            x->setTickLabelRotation(90);
        }
        x->setLabel(last && m_timeAxis ? QStringLiteral("UTC") : QString());
    }
    showKeyLabels();
}

void ChannelChart::updateLayout() {
    // Ticks are made before the layout, and mode names are thinned by their distance in
    // pixels: after a lane changed its height they were thinned for the old one.
    std::vector<int> heights;
    for (const Lane& lane : m_lanes)
        heights.push_back(lane.rect->height());
    QCustomPlot::updateLayout();
    bool again = false;
    for (std::size_t i = 0; i < m_lanes.size(); ++i)
        again =
            again || (isModeChannel(m_lanes[i].channel) && m_lanes[i].rect->height() != heights[i]);
    // The legend says what a column's band and line are while some lane draws them: known once
    // the lanes have their widths.
    bool means = false;
    for (Lane& lane : m_lanes) {
        lane.graph->prepare();
        means = means || lane.graph->drawsMeans();
        // What the beacons in view reach: under a single lane, in a stacked lane's caption.
        const QString stats = lane.graph->viewStatsText();
        if (lane.caption)
            lane.caption->setText(stats.isEmpty() ? channelCaption(lane.channel)
                                                  : channelCaption(lane.channel) +
                                                        QStringLiteral("   ") + stats);
        else if (m_statsRow)
            m_statsRow->setText(stats);
    }
    again = again || means != legend->visible();
    legend->setVisible(means);
    m_emptyText->setVisible(rowCount() == 0 && !m_emptyText->text().isEmpty());
    if (again)
        QCustomPlot::updateLayout();
}

void ChannelChart::showKeyLabels() {
    // A time axis without a single time would label the epoch.
    const bool any = !m_timeAxis || (m_timesBuilt && m_times.anyTime());
    for (std::size_t i = 0; i < m_lanes.size(); ++i)
        m_lanes[i].x->setTickLabels(any && i + 1 == m_lanes.size());
}

void ChannelChart::takeStore(const BeaconList& beacons) {
    const int count = beacons.beaconCount();
    bool showAll = false;
    if (&beacons != m_beacons || m_refill || count < m_summary.count()) {
        m_beacons = &beacons;
        if (m_prepared && m_prepared->count() == count)
            m_summary = std::move(*m_prepared);
        else
            m_summary.rebuild(beacons);
        m_prepared.reset();
        m_timesBuilt = m_preparedTimes && m_preparedTimes->count() == count;
        if (m_timesBuilt)
            m_times = std::move(*m_preparedTimes);
        m_preparedTimes.reset();
        m_refill = false;
        showAll = true;
        ++m_version;
    } else if (count > m_summary.count()) {
        showAll = showsAll();
        m_summary.extend(beacons);
        ++m_version;
    }
    if (m_timeAxis) {
        if (!m_timesBuilt)
            m_times.rebuild(beacons);
        else if (m_times.count() != count)
            m_times.extend(beacons);
        m_timesBuilt = true;
    }
    m_spansDays = stampSpanSeconds(m_summary) > 86400;
    m_rowTicker->setRows(&beacons, count, m_spansDays);
    showKeyLabels();
    if (showAll)
        restoreFullRange();
}

void ChannelChart::plot(const BeaconList& beacons, int channel, const ChartStyle& style) {
    plotChannels(beacons, {channel}, style);
}

void ChannelChart::plotChannels(const BeaconList& beacons, const std::vector<int>& channels,
                                const ChartStyle& style) {
    m_style = style;
    const std::size_t lanesBefore = m_lanes.size();
    setLanes(channels);
    takeStore(beacons);
    for (Lane& lane : m_lanes)
        scaleValueAxis(lane);
    onKeyRangeChanged(xAxis->range());
    placeMarkers();
    // Ticks are placed before the layout is: new lanes are laid out once, then ticked.
    if (m_lanes.size() != lanesBefore)
        replot();
    replot();
}

void ChannelChart::storeCleared() {
    m_refill = true;
    m_span = {0, 0};
}

void ChannelChart::beaconsAppended() {
    if (!m_beacons)
        return;
    takeStore(*m_beacons);
    for (Lane& lane : m_lanes)
        scaleValueAxis(lane);
    placeMarkers();
    replot();
}

void ChannelChart::scaleValueAxis(Lane& lane) {
    const int channel = lane.channel;
    if (m_summary.count() == 0) {
        lane.y->setTicker(QSharedPointer<QCPAxisTicker>::create());
        lane.y->setRange(-1, 1);
        return;
    }
    const std::uint8_t lowByte = m_summary.lowest(channel), highByte = m_summary.highest(channel);
    if (isModeChannel(channel)) {
        // A state axis: one evenly spaced row per state that occurs, each by its name.
        auto ticker = QSharedPointer<ModeTicker>::create(lane.y);
        const auto& seen = m_summary.seen(channel);
        lane.graph->setStates(seen);
        for (int b = 0; b < 256; ++b) {
            if (!seen.test(b))
                continue;
            const auto name = modeName(channel, b);
            ticker->addTick(lane.graph->coordOf(static_cast<std::uint8_t>(b)),
                            name ? latin1(*name) : QString::number(b));
        }
        lane.y->setTicker(ticker);
        lane.y->setRange(-0.5, lane.graph->stateCount() - 0.5);
        return;
    }
    if (!qSharedPointerDynamicCast<QCPAxisTickerText>(lane.y->ticker()).isNull())
        lane.y->setTicker(QSharedPointer<QCPAxisTicker>::create());
    // Stacked lanes are low: fewer values, so their labels keep apart.
    lane.y->ticker()->setTickCount(m_lanes.size() == 1 ? 5 : m_lanes.size() == 2 ? 3 : 2);
    double low = channelValue(channel, lowByte), high = channelValue(channel, highByte);
    if (m_style.type == ChartType::Bars) {
        // Bars grow from zero, so zero belongs in view.
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    const double margin = std::max((high - low) * 0.05, 1e-9);
    if (low == high)
        lane.y->setRange(low - 1, high + 1);
    else
        lane.y->setRange(low == 0 ? 0 : low - margin, high + margin);
}

void ChannelChart::setTimeAxis(bool on) {
    if (on == m_timeAxis)
        return;
    const bool all = showsAll();
    const QCPRange shown = xAxis->range();
    m_timeAxis = on;
    if (m_beacons)
        takeStore(*m_beacons);
    setupKeyAxes();
    // The beacons in view stay in view on the other axis.
    const std::optional<QCPRange> carried = all || !m_beacons || !m_timesBuilt ? std::nullopt
                                            : on ? timesOfPositions(shown)
                                                 : positionsOfTimes(shown);
    if (carried)
        onKeyRangeChanged(*carried);
    else
        restoreFullRange();
    placeMarkers();
    replot();
}

std::optional<QCPRange> ChannelChart::timesOfPositions(const QCPRange& range) const {
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(m_times.count(), static_cast<int>(std::floor(range.upper)));
    double earliest = std::numeric_limits<double>::infinity(), latest = -earliest;
    for (int p = first; p <= last;) {
        const int b = (p - 1) / summaryBlockSize, end = (b + 1) * summaryBlockSize;
        if ((p - 1) % summaryBlockSize == 0 && end <= last) {
            // A whole block: its times are known.
            if (m_times.block(b).timed > 0) {
                earliest = std::min(earliest, m_times.block(b).low);
                latest = std::max(latest, m_times.block(b).high);
            }
            p = end + 1;
            continue;
        }
        if (const auto time = TimeIndex::timeOf(*m_beacons, p)) {
            earliest = std::min(earliest, *time);
            latest = std::max(latest, *time);
        }
        ++p;
    }
    if (earliest > latest)
        return std::nullopt;
    const double pad = m_times.typicalSpacing() / 2;
    return QCPRange(earliest - pad, latest + pad);
}

std::optional<QCPRange> ChannelChart::positionsOfTimes(const QCPRange& range) const {
    const auto [first, last] = m_times.candidates(range.lower, range.upper);
    int low = 0, high = 0;
    for (int b = (first - 1) / summaryBlockSize;
         first <= last && b <= (std::min(last, m_times.count()) - 1) / summaryBlockSize; ++b) {
        const TimeIndex::Block& block = m_times.block(b);
        if (block.timed == 0 || block.high < range.lower || block.low > range.upper)
            continue;
        const int from = std::max(first, b * summaryBlockSize + 1);
        const int to = std::min({last, m_times.count(), (b + 1) * summaryBlockSize});
        for (int p = from; p <= to; ++p) {
            const auto time = TimeIndex::timeOf(*m_beacons, p);
            if (!time || *time < range.lower || *time > range.upper)
                continue;
            if (low == 0)
                low = p;
            high = std::max(high, p);
        }
    }
    if (low == 0)
        return std::nullopt;
    return QCPRange(low - 0.5, high + 0.5);
}

int ChannelChart::beaconsWithoutTime() const {
    return m_timeAxis && m_timesBuilt ? m_times.withoutTime() : 0;
}

QCPRange ChannelChart::fullRange() const {
    if (!m_timeAxis)
        return {0.5, std::max(m_summary.count(), 1) + 0.5};
    if (!m_timesBuilt || !m_times.anyTime())
        return {0, 1};
    const double pad =
        std::max(m_times.typicalSpacing(), (m_times.latest() - m_times.earliest()) * 0.01);
    return {m_times.earliest() - pad, m_times.latest() + pad};
}

bool ChannelChart::showsAll() const {
    const QCPRange full = fullRange(), shown = xAxis->range();
    const double slack = full.size() * 1e-9;
    return shown.lower <= full.lower + slack && shown.upper >= full.upper - slack;
}

QCPRange ChannelChart::clampedRange(const QCPRange& range) const {
    const QCPRange full = fullRange();
    const double fewest =
        m_timeAxis ? fewestBeaconsAcross * m_times.typicalSpacing() : fewestBeaconsAcross;
    const double size = std::clamp(range.size(), std::min(fewest, full.size()), full.size());
    const double lower = size == range.size() ? range.lower : range.center() - size / 2;
    const double clamped = std::clamp(lower, full.lower, full.upper - size);
    return {clamped, clamped + size};
}

void ChannelChart::restoreFullRange() {
    onKeyRangeChanged(fullRange());
}

void ChannelChart::onKeyRangeChanged(const QCPRange& range) {
    if (m_syncing)
        return;
    m_syncing = true;
    const QCPRange shown = clampedRange(range);
    for (Lane& lane : m_lanes)
        lane.x->setRange(shown);
    m_timeTicker->setDateTimeFormat(shown.size() > 86400 ? QStringLiteral("yyyy-MM-dd\nhh:mm")
                                                         : QStringLiteral("hh:mm:ss"));
    m_syncing = false;
}

std::optional<double> ChannelChart::keyOf(int position) const {
    if (position < 1 || position > m_summary.count())
        return std::nullopt;
    if (!m_timeAxis)
        return position;
    if (!m_timesBuilt || position > m_times.count())
        return std::nullopt;
    return TimeIndex::timeOf(*m_beacons, position);
}

int ChannelChart::nearestBeacon(double key) const {
    const int count = m_summary.count();
    if (count == 0)
        return 0;
    if (!m_timeAxis)
        return static_cast<int>(std::clamp<double>(std::lround(key), 1, count));
    return m_timesBuilt ? m_times.nearest(*m_beacons, key) : 0;
}

void ChannelChart::setMarker(int position) {
    m_marker = position;
    placeMarkers();
    // The beacon shown stays in view: a zoomed chart pans to it, a tenth of the view in from
    // the side it left by. A store being replaced shows all beacons anyway.
    const std::optional<double> key = m_refill ? std::nullopt : keyOf(position);
    const QCPRange shown = xAxis->range();
    if (key && (*key < shown.lower || *key > shown.upper)) {
        const double lower =
            *key < shown.lower ? *key - shown.size() / 10 : *key + shown.size() / 10 - shown.size();
        onKeyRangeChanged(QCPRange(lower, lower + shown.size()));
        replot();
        return;
    }
    if (QCPLayer* overlay = layer(beaconLayer))
        overlay->replot();
}

void ChannelChart::setSpan(int first, int last) {
    m_span = {first, last};
    placeMarkers();
    replot();
}

void ChannelChart::placeMarkers() {
    const std::optional<double> key = keyOf(m_marker);
    // The span shaded from its first beacon to its last, with half a category to spare.
    const std::optional<double> from = m_span.first > 0 ? keyOf(m_span.first) : std::nullopt;
    const std::optional<double> to = m_span.second > 0 ? keyOf(m_span.second) : std::nullopt;
    const double spare = m_timeAxis ? 0 : 0.5;
    for (Lane& lane : m_lanes) {
        lane.marker->setVisible(key.has_value());
        if (key) {
            lane.marker->point1->setCoords(*key, 0);
            lane.marker->point2->setCoords(*key, 1);
        }
        lane.span->setVisible(from && to);
        if (from && to) {
            lane.span->topLeft->setCoords(*from - spare, 0);
            lane.span->bottomRight->setCoords(*to + spare, 1);
        }
    }
}

} // namespace vesk
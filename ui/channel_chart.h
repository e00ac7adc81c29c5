#pragma once

#include "beacon_store.h"
#include "chart_data.h"
#include "chart_tickers.h"
#include "envelope_graph.h"

#include <optional>
#include <qcustomplot.h>
#include <vector>

namespace vesk {

/// Chart types in the numbering the window's settings use.
enum class ChartType { Bars = 1, Lines = 3 };

struct ChartStyle {
    ChartType type = ChartType::Bars;
    float penWidth = 1; ///< in twips
};

/// The channel chart: one or more channels stacked over one shared x axis, which counts beacons
/// (one category per beacon, as the window was designed) or, with the time axis, their reception
/// times in UTC. It reads the store on each paint and keeps no copy of the beacons. The wheel
/// zooms and dragging pans x; a double-click shows all beacons and keeps the beacon shown; a click
/// chooses the nearest beacon.
class ChannelChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit ChannelChart(QWidget* parent = nullptr);

    /// Plots `channel` alone from `beacons`. The zoom stays unless the store was refilled.
    void plot(const BeaconList& beacons, int channel, const ChartStyle& style);
    /// Plots `channels` stacked, the first on top; the zoom stays unless the store was refilled.
    void plotChannels(const BeaconList& beacons, const std::vector<int>& channels,
                      const ChartStyle& style);
    /// The store was emptied: the next plot reads it afresh and shows all beacons.
    void storeCleared();
    /// Beacons were appended to the store: the chart takes them in without a rebuild and, if it
    /// showed all beacons, goes on showing all.
    void beaconsAppended();

    /// The store positions where a pass begins: marked on the count axis where they keep
    /// apart.
    void setPassStarts(std::vector<int> positions) { m_passStarts = std::move(positions); }
    const std::vector<int>& passStarts() const { return m_passStarts; }

    void setTimeAxis(bool on);
    bool timeAxis() const { return m_timeAxis; }
    /// The beacon the panel shows, marked on the chart (0: none); a zoomed view pans to it.
    void setMarker(int position);
    int marker() const { return m_marker; }
    /// Shades the beacons first to last (a pass chosen) in every lane; 0, 0: none.
    void setSpan(int first, int last);
    std::pair<int, int> span() const { return m_span; }

    ChartType chartType() const { return m_style.type; }
    float penWidth() const { return m_style.penWidth; }
    int rowCount() const { return m_summary.count(); }
    const std::vector<int>& channels() const { return m_channels; }
    /// Beacons the time axis leaves out for want of a time.
    int beaconsWithoutTime() const;
    /// The axis rect and graph of the i-th plotted channel.
    QCPAxisRect* laneRect(int lane) const { return m_lanes[lane].rect; }
    const EnvelopeGraph* laneGraph(int lane) const { return m_lanes[lane].graph; }

    /// The beacon nearest to the key `key` on x; 0 when none.
    int nearestBeacon(double key) const;
    /// x of a beacon: its position, or its time on the time axis; nullopt without a time there.
    std::optional<double> keyOf(int position) const;
    /// The hover text of a beacon for a channel: "#position  stamp  value unit".
    QString readoutText(int position, int channel) const;
    /// The text shown in the lane under the pointer (empty while the pointer is on no beacon).
    QString readout() const;
    /// Every lane's readout, top to bottom: the same beacon's value in each.
    QStringList readouts() const;
    /// What the chart says while it has no beacon (how to open a log); empty: nothing.
    void setEmptyText(const QString& text);
    /// The text shown now: empty while there are beacons.
    QString emptyText() const;
    /// Each lane's statistics of the beacons in view (EnvelopeGraph::viewStatsText), top to
    /// bottom, as the last layout showed them.
    QStringList viewStats() const;
    /// The beacon under the pointer, where the crosshair stands; 0: none.
    int pointedBeacon() const;

    void restoreFullRange();
    /// The keys of all beacons, with half a category to spare on the category axis.
    QCPRange fullRange() const;

    // The chart's helpers read its data through these.
    const BeaconList* beacons() const { return m_beacons; }
    const StoreSummary& summary() const { return m_summary; }
    /// The summary and the time index of the store the next reset brings, worked out
    /// elsewhere; each is taken in place of working it out again when its count is the
    /// store's.
    void takeSummary(StoreSummary summary, std::optional<TimeIndex> times) {
        m_prepared = std::move(summary);
        m_preparedTimes = std::move(times);
    }
    const TimeIndex* times() const { return m_timeAxis ? &m_times : nullptr; }
    const ChartStyle& style() const { return m_style; }
    unsigned dataVersion() const { return m_version; }

signals:
    /// The operator clicked the chart near this beacon.
    void beaconChosen(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void updateLayout() override;

private:
    struct Lane {
        int channel = 0;
        QCPAxisRect* rect = nullptr;
        QCPAxis* x = nullptr;
        QCPAxis* y = nullptr;
        EnvelopeGraph* graph = nullptr;
        QCPTextElement* caption = nullptr;
        QCPItemStraightLine* marker = nullptr;
        QCPItemRect* span = nullptr;              // the pass chosen
        QCPItemStraightLine* crosshair = nullptr; // at the beacon under the pointer
        QCPItemText* readout = nullptr;           // its value in this lane
    };

    void takeStore(const BeaconList& beacons);
    void setLanes(const std::vector<int>& channels);
    Lane makeLane(QCPAxisRect* rect);
    void dropExtraLanes();
    void styleLane(Lane& lane);
    void scaleValueAxis(Lane& lane);
    void setupKeyAxes();
    void addStatsRow();
    void showKeyLabels();
    void onKeyRangeChanged(const QCPRange& range);
    QCPRange clampedRange(const QCPRange& range) const;
    // The same beacons on the other axis: the times of positions in `range`, or the positions
    // of times in `range`; nullopt when no beacon with a time is there.
    std::optional<QCPRange> timesOfPositions(const QCPRange& range) const;
    std::optional<QCPRange> positionsOfTimes(const QCPRange& range) const;
    void placeMarkers();
    bool showsAll() const;
    int laneAt(const QPointF& pos) const;
    void addPointerItems(Lane& lane);
    /// The pointer is over `lane` at `position` (0: over no beacon).
    void point(int lane, int position);

    const BeaconList* m_beacons = nullptr;
    StoreSummary m_summary;
    std::optional<StoreSummary> m_prepared;
    std::optional<TimeIndex> m_preparedTimes;
    TimeIndex m_times;
    bool m_timesBuilt = false;
    bool m_refill = true; // the store was emptied: read it afresh and show all
    unsigned m_version = 0;
    std::vector<int> m_channels;
    std::vector<Lane> m_lanes;
    QCPMarginGroup* m_margins;
    QCPItemText* m_emptyText;
    QCPTextElement* m_statsRow = nullptr; // a single lane's view statistics, under it
    QSharedPointer<RowTicker> m_rowTicker;
    QSharedPointer<QCPAxisTickerDateTime> m_timeTicker;
    int m_pointerLane = -1; // the lane under the pointer; -1: none
    int m_pointed = 0;      // the beacon under the pointer; 0: none
    ChartStyle m_style;
    bool m_timeAxis = false;
    bool m_spansDays = false;
    std::vector<int> m_passStarts;
    int m_marker = 0;
    std::pair<int, int> m_span{0, 0};
    int m_markerAtPress = 0; // the beacon shown when the button went down
    bool m_syncing = false;
    QPoint m_pressedAt;
    bool m_pressed = false;
};

} // namespace vesk

#pragma once

#include "chart_data.h"

#include <array>
#include <bitset>
#include <qcustomplot.h>

namespace vesk {

class ChannelChart;

/// The beacons a lane shows in its view: how many, their lowest, highest and mean value, and
/// the value of the last of them (by position, or by time on the time axis).
struct ViewStats {
    int count = 0;
    double low = 0, high = 0, mean = 0, last = 0;
};

/// Draws one channel straight from the store: single beacons while they fit the pixel columns,
/// otherwise each column's lowest and highest value as a band, and their mean as a line in it.
/// A mode channel is drawn on a state axis: one evenly spaced row per state that occurs.
class EnvelopeGraph : public QCPAbstractPlottable {
public:
    EnvelopeGraph(const ChannelChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis);

    void setChannel(int channel) { m_channel = channel; }
    int channel() const { return m_channel; }
    /// The states of a mode channel that occur, one row each from the lowest (row 0) up.
    void setStates(const std::bitset<256>& seen);
    int stateCount() const { return m_states; }
    /// Where a byte of the channel stands on the value axis: its value, or its state's row.
    double coordOf(std::uint8_t byte) const;
    /// Where a limit stands on the value axis. On a state axis it falls between rows: below
    /// it the states outside a low limit (or inside a high one, `high`), above it the others.
    double limitCoord(double value, bool high) const;
    /// Works out what the next paint draws, for the view as it stands.
    const Envelope& prepare();
    /// What the last paint drew.
    const Envelope& drawn() const { return m_drawn; }
    /// The beacons in view, from what prepare() worked out.
    ViewStats viewStats() const;
    /// viewStats() as a line: "in view 40 beacons: min 3.05 V, max 15.45 V, mean 9.80 V, last
    /// 12.30 V"; a mode channel's names only its last state. Empty with no beacon in view.
    QString viewStatsText() const;
    /// The last paint drew bands and means (a number channel over more beacons than columns).
    bool drawsMeans() const { return !m_drawn.perBeacon && !isMode(); }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
    QCPRange getKeyRange(bool& found, QCP::SignDomain) const override;
    QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    void drawBars(QCPPainter* painter, const Envelope& shape) const;
    void drawLines(QCPPainter* painter, const Envelope& shape, bool steps) const;
    // Joined upright strokes, one a column from `ends(column).first` to `.second` (pixels).
    template <class Ends>
    void strokeColumns(QCPPainter* painter, const Envelope& shape, double width,
                       const QColor& colour, Ends ends) const;
    void drawMeans(QCPPainter* painter, const Envelope& shape, double width,
                   const QColor& colour) const;
    void drawPassStarts(QCPPainter* painter) const;
    double valuePixel(std::uint8_t byte) const;
    bool isMode() const;

    const ChannelChart& m_chart;
    int m_channel = 0;
    std::array<std::int16_t, 256> m_row{};       // a mode byte's row on the state axis
    std::array<std::uint8_t, 256> m_stateByte{}; // the byte of each row
    int m_states = 0;
    Envelope m_drawn;
    struct CacheKey {
        double lower = 0, upper = 0;
        int columns = 0, channel = -1;
        unsigned version = 0;
        bool timeAxis = false;
        bool operator==(const CacheKey&) const = default;
    } m_drawnKey;
};

/// A line of the chart's legend: what the band or the line of a column stands for.
class EnvelopeLegendItem : public QCPAbstractLegendItem {
public:
    enum Kind { Band, Mean };
    EnvelopeLegendItem(QCPLegend* legend, Kind kind);
    QString text() const;

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    Kind m_kind;
};

} // namespace vesk

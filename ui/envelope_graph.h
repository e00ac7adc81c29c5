#pragma once

#include "chart_data.h"

#include <qcustomplot.h>

namespace vesk {

class ChannelChart;

/// Draws one channel straight from the store: single beacons while they fit the pixel columns,
/// otherwise each column's lowest and highest value.
class EnvelopeGraph : public QCPAbstractPlottable {
public:
    EnvelopeGraph(const ChannelChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis);

    void setChannel(int channel) { m_channel = channel; }
    int channel() const { return m_channel; }
    /// What the last paint drew.
    const Envelope& drawn() const { return m_drawn; }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
    QCPRange getKeyRange(bool& found, QCP::SignDomain) const override;
    QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    void drawBars(QCPPainter* painter, const Envelope& shape) const;
    void drawLines(QCPPainter* painter, const Envelope& shape, bool steps) const;
    double valuePixel(std::uint8_t byte) const;

    const ChannelChart& m_chart;
    int m_channel = 0;
    Envelope m_drawn;
    struct CacheKey {
        double lower = 0, upper = 0;
        int columns = 0, channel = -1;
        unsigned version = 0;
        bool timeAxis = false;
        bool operator==(const CacheKey&) const = default;
    } m_drawnKey;
};

} // namespace vesk

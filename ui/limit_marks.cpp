#include "limit_marks.h"

#include "channel_chart.h"

#include <QLocale>
#include <cmath>
#include <qcustomplot.h>

namespace vesk {

namespace {

// Further than any channel's values reach, and small enough for the pixel arithmetic.
constexpr double beyond = 1e7;

} // namespace

QColor limitTextColour(LimitLevel level, const QColor& normal) {
    switch (level) {
    case LimitLevel::Red:
        return QColor(0xFF, 0xFF, 0xFF);
    case LimitLevel::Yellow:
        return QColor(0x40, 0x2A, 0x00);
    case LimitLevel::Normal:
        break;
    }
    return normal;
}

QColor limitBackground(LimitLevel level, const QColor& normal) {
    switch (level) {
    case LimitLevel::Red:
        return QColor(0xC0, 0x00, 0x00);
    case LimitLevel::Yellow:
        return QColor(0xFF, 0xC0, 0x00);
    case LimitLevel::Normal:
        break;
    }
    return normal;
}

QString limitNote(LimitZone zone, const ChannelLimits& limits) {
    const auto note = [](const char* side, LimitZone z, const std::optional<double>& limit) {
        return QStringLiteral("%1 %2 (%3)")
            .arg(QLatin1String(side))
            .arg(QLatin1String(zoneName(z).data(), static_cast<qsizetype>(zoneName(z).size())))
            .arg(limit ? QLocale().toString(*limit) : QString());
    };
    switch (zone) {
    case LimitZone::RedLow:
        return note("below", zone, limits.redLow);
    case LimitZone::YellowLow:
        return note("below", zone, limits.yellowLow);
    case LimitZone::YellowHigh:
        return note("above", zone, limits.yellowHigh);
    case LimitZone::RedHigh:
        return note("above", zone, limits.redHigh);
    case LimitZone::Normal:
        break;
    }
    return {};
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void LimitBands::update(ChannelChart& chart, const Limits& limits) {
    for (const auto& item : m_items)
        if (item)
            chart.removeItem(item);
    m_items.clear();
    const auto& channels = chart.channels();
    for (std::size_t lane = 0; lane < channels.size(); ++lane) {
        const ChannelLimits& l = limits[static_cast<std::size_t>(channels[lane])];
        if (!l.any())
            continue;
        QCPAxisRect* rect = chart.laneRect(static_cast<int>(lane));
        const EnvelopeGraph& graph = *chart.laneGraph(static_cast<int>(lane));
        // On a state axis a limit falls between the rows of the states either side of it.
        const auto low = [&](double limit) {
            return graph.limitCoord(limit, false);
        };
        const auto high = [&](double limit) {
            return graph.limitCoord(limit, true);
        };
        const auto band = [&](double low, double high, const QColor& colour) {
            if (!(low < high))
                return;
            auto* item = new QCPItemRect(&chart);
            item->setLayer(QStringLiteral("grid"));
            item->setClipAxisRect(rect);
            item->setPen(Qt::NoPen);
            item->setBrush(colour);
            for (QCPItemPosition* corner : {item->topLeft, item->bottomRight}) {
                corner->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
                corner->setAxisRect(rect);
                corner->setTypeX(QCPItemPosition::ptAxisRectRatio);
                corner->setTypeY(QCPItemPosition::ptPlotCoords);
            }
            item->topLeft->setCoords(0, high);
            item->bottomRight->setCoords(1, low);
            m_items.emplace_back(item);
        };
        const QColor red(230, 0, 0, 45), yellow(255, 200, 0, 60);
        if (l.redLow)
            band(-beyond, low(*l.redLow), red);
        if (l.yellowLow)
            band(l.redLow ? low(*l.redLow) : -beyond, low(*l.yellowLow), yellow);
        if (l.yellowHigh)
            band(high(*l.yellowHigh), l.redHigh ? high(*l.redHigh) : beyond, yellow);
        if (l.redHigh)
            band(high(*l.redHigh), beyond, red);
    }
}

} // namespace vesk

#include "chart_axis.h"

#include <algorithm>
#include <cmath>

namespace vesk {

int labelStep(int rows) {
    const int whole = rows / autoScaledRows;
    const int twiceRest = 2 * (rows % autoScaledRows);
    if (twiceRest > autoScaledRows || (twiceRest == autoScaledRows && whole % 2 == 1))
        return whole + 1;
    return whole;
}

int tickStep(int visibleRows, double axisPixels, double labelPixels) {
    int step = visibleRows > autoScaledRows ? labelStep(visibleRows) : 1;
    if (axisPixels > 0 && visibleRows > 0) {
        const double pitch = axisPixels / visibleRows;
        step = std::max(step, static_cast<int>(std::ceil(labelPixels / pitch)));
    }
    return std::max(step, 1);
}

QString rowLabel(std::string_view stamp) {
    if (stamp.size() < 12)
        return {};
    const std::string_view time = stamp.substr(11, 8);
    return QString::fromLatin1(time.data(), static_cast<qsizetype>(time.size()));
}

QString rowLabelWithDate(std::string_view stamp) {
    const std::string_view shown = stamp.substr(0, std::min<std::size_t>(stamp.size(), 16));
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

QStringList tickLabels(const std::vector<std::string_view>& stamps, bool withDate) {
    const auto labels = [&](QString (*label)(std::string_view)) {
        QStringList out;
        for (const std::string_view stamp : stamps)
            out << label(stamp);
        return out;
    };
    QStringList out = labels(withDate ? rowLabelWithDate : rowLabel);
    const auto repeats = [](const QStringList& list) {
        return std::adjacent_find(list.begin(), list.end()) != list.end();
    };
    if (withDate && repeats(out))
        out = labels([](std::string_view stamp) {
            const std::string_view shown = stamp.substr(0, std::min<std::size_t>(stamp.size(), 19));
            return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
        });
    QString before;
    for (QString& label : out) {
        if (label == before) {
            label.clear();
            continue;
        }
        before = label;
    }
    return out;
}

int penPixels(float twips) {
    return std::max(1, static_cast<int>(std::lround(twips / 15.0f)));
}

} // namespace vesk

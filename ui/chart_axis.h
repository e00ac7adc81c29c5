#pragma once

#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

namespace vesk {

/// Rows up to which the category axis labels itself.
inline constexpr int autoScaledRows = 40;

/// Categories per tick and per label for `rows` rows beyond autoScaledRows: rows / 40 rounded
/// to the nearest whole number, a half to the even neighbour (60 gives 2, 100 gives 2).
int labelStep(int rows);

/// The tick step for `visibleRows` rows drawn over `axisPixels`: labelStep beyond 40 rows,
/// otherwise every row; raised where labels `labelPixels` apart would not fit.
int tickStep(int visibleRows, double axisPixels, double labelPixels);

/// The row label of a reception time: its characters 12 to 19, the time of day of
/// yyyy-mm-dd hh:mm:ss; shorter stamps give what is there from character 12 on.
QString rowLabel(std::string_view stamp);

/// The row label when the beacons span more than a day: the date and the time to the minute,
/// yyyy-mm-dd hh:mm (what there is of it in a shorter stamp).
QString rowLabelWithDate(std::string_view stamp);

/// The labels of ticks at beacons with these stamps, in tick order: rowLabel, or with the date
/// rowLabelWithDate, and the whole stamp where two ticks would share one such label (seconds
/// matter within a minute); a label that repeats the label before it is left empty (beacons
/// sharing a time), so no two labels in a row are the same.
QStringList tickLabels(const std::vector<std::string_view>& stamps, bool withDate);

/// A chart pen width given in twips, in whole pixels (at least one).
int penPixels(float twips);

} // namespace vesk

#pragma once

#include <vector>

class QTableView;

namespace vesk {

/// Sets each column of `view` to the larger of its header and `contents` (pixels, one a column;
/// 0: the rows the view measures), where that changed since `fitted` was recorded, so the
/// operator's own column widths stay until a column's contents grow or shrink. `fitted` keeps
/// the widths set, one a column.
void fitColumns(QTableView& view, const std::vector<int>& contents, std::vector<int>& fitted);

/// Makes the window holding `view` (which fills it, without margins) wide enough for its
/// columns side by side, within the screen; only while it is hidden, so a window the operator
/// sized keeps its size.
void fitWindowToColumns(QTableView& view);

} // namespace vesk

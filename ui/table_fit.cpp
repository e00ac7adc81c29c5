#include "table_fit.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <algorithm>

namespace vesk {

void fitColumns(QTableView& view, const std::vector<int>& contents, std::vector<int>& fitted) {
    QHeaderView& header = *view.horizontalHeader();
    const QAbstractItemView& measured = view; // public there, protected in QTableView
    const int columns = header.count();
    fitted.resize(static_cast<std::size_t>(columns), -1);
    for (int c = 0; c < columns; ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        const int content =
            i < contents.size() && contents[i] > 0 ? contents[i] : measured.sizeHintForColumn(c);
        const int width = std::max(content, header.sectionSizeHint(c));
        if (width == fitted[i])
            continue; // as fitted, or as the operator has set it since
        fitted[i] = width;
        header.resizeSection(c, width);
    }
}

void fitWindowToColumns(QTableView& view) {
    QWidget* window = view.window();
    if (window->isVisible())
        return;
    const QHeaderView& header = *view.horizontalHeader();
    int width = header.length() + 2 * view.frameWidth() +
                view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    if (const QScreen* screen = window->screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > window->width())
        window->resize(width, window->height());
}

} // namespace vesk

#include "view_placement.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vesk {

QRect viewPlacement(const QRect& main, int menuBottom, QSize wanted, const QRect& screen) {
    const QSize size = wanted.boundedTo(screen.size());
    const int top = std::clamp(main.top(), screen.top(), screen.bottom() + 1 - size.height());
    if (main.right() + 1 + size.width() <= screen.right() + 1)
        return {QPoint(main.right() + 1, top), size};
    if (main.left() - size.width() >= screen.left())
        return {QPoint(main.left() - size.width(), top), size};
    const int left = std::clamp(main.left(), screen.left(), screen.right() + 1 - size.width());
    if (main.bottom() + 1 + size.height() <= screen.bottom() + 1)
        return {QPoint(left, main.bottom() + 1), size};
    // No room beside it: against the screen's side with more room, over as little of the main
    // window as may be, and under its menu bar.
    const bool right = screen.right() - main.right() >= main.left() - screen.left();
    const int side = right ? screen.right() + 1 - size.width() : screen.left();
    const int below = std::clamp(menuBottom + 1, screen.top(), screen.bottom());
    return {QPoint(side, below),
            QSize(size.width(), std::min(size.height(), screen.bottom() + 1 - below))};
}

void placeBeside(QWidget& view, const QWidget& main) {
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    // The view is not yet shown: its frame is taken to be as wide as the main window's.
    const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                         main.geometry().top() - main.frameGeometry().top(),
                         main.frameGeometry().right() - main.geometry().right(),
                         main.frameGeometry().bottom() - main.geometry().bottom());
    int menuBottom = main.geometry().top() - 1;
    if (const auto* window = qobject_cast<const QMainWindow*>(&main); window && window->menuBar())
        menuBottom = window->menuBar()->mapToGlobal(QPoint(0, window->menuBar()->height() - 1)).y();
    const QSize wanted = view.size().grownBy(frame);
    const QRect placed =
        viewPlacement(main.frameGeometry(), menuBottom, wanted, screen->availableGeometry());
    view.resize(placed.size().shrunkBy(frame));
    view.move(placed.topLeft()); // a window's position is its frame's
}

} // namespace vesk

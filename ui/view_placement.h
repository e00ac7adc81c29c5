#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace vesk {

/// Where a view window of frame size `wanted` opens: beside the main window's frame `main` on
/// the screen's available area `screen`, right of it, else left of it, else below it; where
/// none has room, against the screen's side with more room and below the main window's menu bar
/// (`menuBottom`, the bar's lowest screen row), so the bar stays in sight. Never larger than the
/// screen.
QRect viewPlacement(const QRect& main, int menuBottom, QSize wanted, const QRect& screen);

/// Opens `view` (a hidden window) beside `main` by viewPlacement, taking the window frame the
/// main window has as the view's.
void placeBeside(QWidget& view, const QWidget& main);

} // namespace vesk

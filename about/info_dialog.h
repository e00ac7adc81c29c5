#pragma once

#include <QWidget>

namespace vesk {

/// The about box.
class Info : public QWidget {
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);
};

} // namespace vesk

#include "info_dialog.h"

namespace vesk {
Info::Info(QWidget* parent) : QWidget(parent) {}
} // namespace vesk

#include "main_window.h"

namespace vesk {
Form1::Form1(QWidget* parent) : QMainWindow(parent) {}
} // namespace vesk

#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vesk::Form1 window;
    window.show();
    return app.exec();
}

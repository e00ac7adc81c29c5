#include "nconvert_tool.h"

// No application object: QImage reads BMP and writes PNG without one, so the converter
// runs without a display.
int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return vesk::runNconvert(arguments);
}

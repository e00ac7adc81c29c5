#include "nconvert_tool.h"

#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return vesk::runNconvert(arguments);
}

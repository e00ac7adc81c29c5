#include "file_names.h"
#include "nconvert_tool.h"

// No application object: QImage reads BMP and writes PNG without one, so the converter
// runs without a display.
int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << vesk::fileNameText(argv[i]); // file names keep every byte
    return vesk::runNconvert(arguments);
}

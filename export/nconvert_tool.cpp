#include "nconvert_tool.h"

#include "atomic_file.h"
#include "file_names.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

constexpr int usageError = 2;
constexpr int conversionError = 1;

struct Options {
    std::optional<QRgb> transparent;
    int colors = 256;
    bool quiet = false;
    bool deleteSource = false;
    QStringList inputs;
};

struct ColorCount {
    QRgb color;
    qint64 count;
};

int channel(QRgb color, int c) {
    return c == 0 ? qRed(color) : c == 1 ? qGreen(color) : qBlue(color);
}

// Median cut: split the box with the widest channel range at its weighted median until
// there are `budget` boxes; each box becomes one palette entry, its weighted mean.
std::vector<QRgb> medianCut(std::vector<ColorCount>& colors, int budget, QHash<QRgb, int>& indexOf,
                            int firstIndex) {
    struct Box {
        std::size_t begin, end;
        int channel = 0, range = 0;
    };
    const auto measured = [&colors](std::size_t begin, std::size_t end) {
        Box box{begin, end};
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (std::size_t i = begin; i < end; ++i) {
                lo = std::min(lo, channel(colors[i].color, c));
                hi = std::max(hi, channel(colors[i].color, c));
            }
            if (hi - lo > box.range) {
                box.channel = c;
                box.range = hi - lo;
            }
        }
        return box;
    };
    if (colors.empty())
        return {};

    std::vector<Box> boxes{measured(0, colors.size())};
    while (static_cast<int>(boxes.size()) < budget) {
        // A box of one colour has range 0 and is never chosen.
        const auto chosen =
            std::max_element(boxes.begin(), boxes.end(),
                             [](const Box& a, const Box& b) { return a.range < b.range; });
        if (chosen->range == 0)
            break;
        const Box box = *chosen;
        const auto first = colors.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = colors.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::sort(first, last, [c = box.channel](const ColorCount& a, const ColorCount& b) {
            return channel(a.color, c) < channel(b.color, c);
        });
        qint64 total = 0;
        for (auto it = first; it != last; ++it)
            total += it->count;
        qint64 running = 0;
        auto split = first;
        while (split + 1 != last && running + split->count <= total / 2)
            running += (split++)->count;
        if (split == first)
            ++split;
        const auto middle = static_cast<std::size_t>(split - colors.begin());
        *chosen = measured(box.begin, middle);
        boxes.push_back(measured(middle, box.end));
    }

    std::vector<QRgb> palette;
    for (const Box& box : boxes) {
        qint64 total = 0, sum[3] = {0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i) {
            total += colors[i].count;
            for (int c = 0; c < 3; ++c)
                sum[c] += channel(colors[i].color, c) * colors[i].count;
            indexOf.insert(colors[i].color, firstIndex + static_cast<int>(palette.size()));
        }
        const auto mean = [&](int c) {
            return static_cast<int>((sum[c] + total / 2) / total);
        };
        palette.push_back(qRgb(mean(0), mean(1), mean(2)));
    }
    return palette;
}

// At most `colors` palette entries; pixels of exactly `transparent` share one entry of
// alpha 0, which no other pixel maps to.
QImage reduceColors(const QImage& source, std::optional<QRgb> transparent, int colors) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> counts;
    bool hasTransparent = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (transparent && line[x] == *transparent)
                hasTransparent = true;
            else
                ++counts[line[x]];
        }
    }

    QList<QRgb> table;
    if (hasTransparent)
        table.push_back(qRgba(qRed(*transparent), qGreen(*transparent), qBlue(*transparent), 0));
    std::vector<ColorCount> distinct;
    distinct.reserve(static_cast<std::size_t>(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        distinct.push_back({it.key(), it.value()});
    // Hash order is arbitrary; sorting keeps the palette the same from run to run.
    std::sort(distinct.begin(), distinct.end(),
              [](const ColorCount& a, const ColorCount& b) { return a.color < b.color; });
    QHash<QRgb, int> indexOf;
    const int budget = colors - static_cast<int>(table.size());
    for (const QRgb color : medianCut(distinct, budget, indexOf, static_cast<int>(table.size())))
        table.push_back(color);

    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* target = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            target[x] = hasTransparent && line[x] == *transparent
                            ? 0
                            : static_cast<uchar>(indexOf.value(line[x]));
    }
    return out;
}

std::optional<int> parseNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Returns the message of a usage error. After "--" every argument is a file name.
std::optional<QString> parseArguments(const QStringList& arguments, Options& options) {
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto needs = [&](qsizetype count) {
            return i + count < arguments.size();
        };
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            options.inputs << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnd = true;
        } else if (argument == QLatin1String("-out")) {
            if (!needs(1))
                return QStringLiteral("-out needs a format");
            if (arguments[++i].compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
                return QStringLiteral("output format %1 is not supported (only png)")
                    .arg(arguments[i]);
        } else if (argument == QLatin1String("-transpcolor")) {
            int rgb[3];
            for (int& c : rgb) {
                const auto value = needs(1) ? parseNumber(arguments[++i], 0, 255) : std::nullopt;
                if (!value)
                    return QStringLiteral("-transpcolor needs three numbers from 0 to 255");
                c = *value;
            }
            options.transparent = qRgb(rgb[0], rgb[1], rgb[2]);
        } else if (argument == QLatin1String("-colors")) {
            const auto value = needs(1) ? parseNumber(arguments[++i], 2, 256) : std::nullopt;
            if (!value)
                return QStringLiteral("-colors needs a number from 2 to 256");
            options.colors = *value;
        } else if (argument == QLatin1String("-quiet")) {
            options.quiet = true;
        } else if (argument == QLatin1String("-D")) {
            options.deleteSource = true;
        } else {
            return QStringLiteral("unknown option %1 (a file name that begins with \"-\" goes "
                                  "after \"--\")")
                .arg(argument);
        }
    }
    if (options.inputs.isEmpty())
        return QStringLiteral("no input file");
    return std::nullopt;
}

/// No bitmap of the window is larger: 8192 x 8192 pixels of 4 bytes.
constexpr qint64 largestBitmap = qint64{256} << 20;

// The whole file at `path`; the system's reason when it cannot be read. Only a regular file
// of at most largestBitmap bytes is read: a device or a FIFO could be read without end.
std::optional<QString> readWholeFile(const std::string& path, QByteArray& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return systemReason(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? systemReason(EISDIR) : QStringLiteral("not a regular file");
    }
    bytes.clear();
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return systemReason(error);
        }
        if (got == 0)
            break;
        bytes.append(block, got);
        if (bytes.size() > largestBitmap) {
            ::close(fd);
            return QStringLiteral("larger than %1 MiB, more than any bitmap of the window")
                .arg(largestBitmap >> 20);
        }
    }
    ::close(fd);
    return std::nullopt;
}

std::uint32_t little32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Whether the RLE stream from `at` ends (end of bitmap, or every row done) before the data.
bool rleStreamComplete(const QByteArray& bytes, qsizetype at, bool fourBit, std::int64_t rows) {
    const auto byte = [&bytes](qsizetype i) {
        return static_cast<std::uint8_t>(bytes[i]);
    };
    std::int64_t row = 0;
    while (at + 2 <= bytes.size()) {
        const std::uint8_t count = byte(at), value = byte(at + 1);
        at += 2;
        if (count != 0)
            continue;     // a run of `count` pixels of `value`
        if (value == 0) { // end of line
            if (++row >= rows)
                return true;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // move right and down
            if (at + 2 > bytes.size())
                return false;
            row += byte(at + 1);
            at += 2;
        } else { // `value` pixels given one by one, padded to a 16-bit boundary
            const qsizetype length = fourBit ? (value + 1) / 2 : value;
            at += (length + 1) / 2 * 2;
        }
    }
    return false;
}

// Whether the file is a BMP holding all the pixels its header promises. The window writes
// BMP alone, and an image reader fills what is missing of a cut-short file (grey, or whatever
// memory held), so no other format is taken.
std::optional<QString> bitmapShortfall(const QByteArray& bytes) {
    constexpr qsizetype fileHeader = 14;
    if (!bytes.startsWith("BM"))
        return QStringLiteral("not a BMP file");
    if (bytes.size() < fileHeader + 16)
        return QStringLiteral("the bitmap's header is cut short");
    const std::uint32_t pixelOffset = little32(bytes, 10);
    const std::uint32_t infoSize = little32(bytes, fileHeader);
    if (pixelOffset >= static_cast<std::uint64_t>(bytes.size()))
        return QStringLiteral("the bitmap's pixels would begin at byte %1, past its end (%2 bytes)")
            .arg(pixelOffset)
            .arg(bytes.size());
    std::int64_t width = 0, height = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12) { // OS/2 header: 16-bit sizes, no compression
        width = static_cast<std::uint16_t>(little32(bytes, 18));
        height = static_cast<std::uint16_t>(little32(bytes, 20));
        bitsPerPixel = static_cast<std::uint16_t>(little32(bytes, 24));
    } else {
        if (bytes.size() < fileHeader + 40)
            return QStringLiteral("the bitmap's header is cut short");
        width = static_cast<std::int32_t>(little32(bytes, 18));
        height = static_cast<std::int32_t>(little32(bytes, 22));
        bitsPerPixel = static_cast<std::uint16_t>(little32(bytes, 28));
        compression = little32(bytes, 30);
    }
    const std::int64_t rows = height < 0 ? -height : height;
    constexpr std::uint32_t rle8 = 1, rle4 = 2;
    if (compression == rle8 || compression == rle4) {
        if (!rleStreamComplete(bytes, pixelOffset, compression == rle4, rows))
            return QStringLiteral("the bitmap's compressed pixels are cut short");
        return std::nullopt;
    }
    const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const std::int64_t needed = static_cast<std::int64_t>(pixelOffset) + rowBytes * rows;
    if (width > 0 && bitsPerPixel > 0 && needed > bytes.size())
        return QStringLiteral("the bitmap is cut short: it has %1 bytes, its header needs %2")
            .arg(bytes.size())
            .arg(needed);
    return std::nullopt;
}

// Returns the message of a failure; nothing is written or deleted then.
std::optional<QString> convertFile(const QString& source, const Options& options,
                                   QTextStream& out) {
    const QString target = convertedPath(source);
    const std::string nativeSource = nativeFileName(source);
    struct stat sourceInfo, targetInfo;
    const bool sourceExists = ::stat(nativeSource.c_str(), &sourceInfo) == 0;
    // Through a link the PNG could land on the source, which -D would then delete.
    if (target == source ||
        (sourceExists && ::stat(nativeFileName(target).c_str(), &targetInfo) == 0 &&
         sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino))
        return QStringLiteral("%1: the PNG %2 would replace the source").arg(source, target);

    QByteArray bytes;
    if (const auto reason = readWholeFile(nativeSource, bytes))
        return QStringLiteral("%1: cannot read: %2").arg(source, *reason);
    if (const auto shortfall = bitmapShortfall(bytes))
        return QStringLiteral("%1: cannot read: %2").arg(source, *shortfall);
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input, "bmp");
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("%1: cannot read: %2").arg(source, reader.errorString());

    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(reduceColors(image, options.transparent, options.colors)))
        return QStringLiteral("%1: cannot write: %2").arg(target, writer.errorString());
    if (const auto reason = writeFileAtomically(target, png))
        return QStringLiteral("%1: cannot write: %2").arg(target, *reason);

    // The source goes only once its PNG is safely in place.
    if (options.deleteSource && ::unlink(nativeSource.c_str()) != 0)
        return QStringLiteral("%1: written, but %2 cannot be deleted: %3")
            .arg(target, source, systemReason(errno));
    if (!options.quiet)
        out << source << " -> " << target << Qt::endl;
    return std::nullopt;
}

} // namespace

QString convertedPath(const QString& source) {
    qsizetype nameStart = source.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    nameStart = std::max(nameStart, source.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
    return (dot >= nameStart ? source.left(dot) : source) + QStringLiteral(".png");
}

int runNconvert(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    Options options;
    if (const auto usage = parseArguments(arguments, options)) {
        err << "nconvert: " << *usage << Qt::endl
            << "usage: nconvert [-out png] [-transpcolor R G B] [-colors N] [-quiet] [-D] "
               "[--] file..."
            << Qt::endl;
        return usageError;
    }
    int status = 0;
    for (const QString& input : options.inputs) {
        if (const auto failure = convertFile(input, options, out)) {
            err << "nconvert: " << *failure << Qt::endl;
            status = conversionError;
        }
    }
    return status;
}

int runNconvert(const QStringList& arguments) {
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    int status = runNconvert(arguments, out, err);
    out.flush();
    err.flush();
    // Written as native bytes, so a file name in a message is the name on disk.
    const std::string outBytes = nativeFileName(outText), errBytes = nativeFileName(errText);
    if (std::fwrite(errBytes.data(), 1, errBytes.size(), stderr) != errBytes.size() ||
        std::fflush(stderr) != 0)
        status = std::max(status, conversionError);
    if (std::fwrite(outBytes.data(), 1, outBytes.size(), stdout) != outBytes.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "nconvert: cannot write the output: %s\n", std::strerror(errno));
        status = std::max(status, conversionError);
    }
    return status;
}

} // namespace vesk

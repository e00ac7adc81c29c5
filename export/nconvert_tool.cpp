#include "nconvert_tool.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <optional>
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

// Returns the message of a usage error.
std::optional<QString> parseArguments(const QStringList& arguments, Options& options) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto needs = [&](qsizetype count) {
            return i + count < arguments.size();
        };
        if (argument == QLatin1String("-out")) {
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
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return QStringLiteral("unknown option %1").arg(argument);
        } else {
            options.inputs << argument;
        }
    }
    if (options.inputs.isEmpty())
        return QStringLiteral("no input file");
    return std::nullopt;
}

// Returns the message of a failure.
std::optional<QString> convertFile(const QString& source, const Options& options,
                                   QTextStream& out) {
    const QString target = convertedPath(source);
    if (target == source)
        return QStringLiteral("%1: the PNG would replace the source").arg(source);
    QImageReader reader(source);
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("%1: cannot read: %2").arg(source, reader.errorString());

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: cannot write: %2").arg(target, file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(reduceColors(image, options.transparent, options.colors))) {
        file.cancelWriting();
        return QStringLiteral("%1: cannot write: %2").arg(target, writer.errorString());
    }
    if (!file.commit())
        return QStringLiteral("%1: cannot write: %2").arg(target, file.errorString());

    // The source goes only once its PNG is safely in place.
    if (options.deleteSource) {
        QFile sourceFile(source);
        if (!sourceFile.remove())
            return QStringLiteral("%1: written, but %2 cannot be deleted: %3")
                .arg(target, source, sourceFile.errorString());
    }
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
               "file..."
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
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runNconvert(arguments, out, err);
}

} // namespace vesk

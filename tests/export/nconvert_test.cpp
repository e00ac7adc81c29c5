// Runs without an application object, as the program does.
#include "nconvert_tool.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vesk {
namespace {

constexpr QRgb background = qRgb(240, 240, 240);

struct Outcome {
    int status;
    QString out, err;
};

Outcome convert(const QStringList& arguments) {
    Outcome run;
    QTextStream out(&run.out), err(&run.err);
    run.status = runNconvert(arguments, out, err);
    return run;
}

QStringList snapshotOptions(const QString& file) {
    return {"-out",    "png", "-transpcolor", "240", "240", "240",
            "-colors", "256", "-quiet",       "-D",  file};
}

// The window's background with a red square and a square of nearly the background.
QImage smallPicture() {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(background);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
            image.setPixel(x + 5, y, qRgb(240, 240, 241));
        }
    return image;
}

QByteArray little(std::uint32_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// A 4 x 2 bitmap of 8-bit RLE with a two-colour palette, its pixels `stream`.
QByteArray rle8Bitmap(const QByteArray& stream) {
    const QByteArray palette = little(0x00FF0000, 4) + little(0x0000FF00, 4);
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    return "BM" + little(offset + static_cast<std::uint32_t>(stream.size()), 4) + little(0, 4) +
           little(offset, 4) + little(40, 4) + little(4, 4) + little(2, 4) + little(1, 2) +
           little(8, 2) + little(1, 4) + little(static_cast<std::uint32_t>(stream.size()), 4) +
           little(2835, 4) + little(2835, 4) + little(2, 4) + little(0, 4) + palette + stream;
}

class Nconvert : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QByteArray bitmapBytes() const {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        smallPicture().save(&buffer, "BMP");
        return bytes;
    }
    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QTemporaryDir m_dir;
};

TEST(ConvertedPath, LastExtensionOfTheFileNameBecomesPng) {
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"/shots/2017-05-26.bmp", "/shots/2017-05-26.png"},
        {"/shots/A.KSS.bmp", "/shots/A.KSS.png"},
        {"/shots.d/bmp", "/shots.d/bmp.png"},
        {"a b.bmp", "a b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(convertedPath(QString::fromUtf8(c.source)), QString::fromUtf8(c.expected));
    }
}

TEST_F(Nconvert, MakesTheBackgroundTransparentAndDeletesTheSource) {
    const QString bmp = path("shot one.bmp");
    ASSERT_TRUE(smallPicture().save(bmp, "BMP"));
    const Outcome run = convert(snapshotOptions(bmp));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "-quiet";
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_FALSE(QFile::exists(bmp));

    const QImage png(path("shot one.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_EQ(png.colorCount(), 3);
    EXPECT_EQ(png.pixel(0, 0), qRgba(240, 240, 240, 0));
    EXPECT_EQ(png.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(png.pixel(7, 2), qRgb(240, 240, 241)) << "only the exact colour is transparent";
}

TEST_F(Nconvert, WithoutDeleteOrQuietKeepsTheSourceAndSaysSo) {
    const QString bmp = path("shot.bmp");
    ASSERT_TRUE(smallPicture().save(bmp, "BMP"));
    const Outcome run = convert({"-out", "png", bmp});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(bmp));
    EXPECT_EQ(run.out, bmp + " -> " + path("shot.png") + "\n");
    EXPECT_EQ(QImage(path("shot.png")).pixel(0, 0), qRgb(240, 240, 240)) << "no -transpcolor";
}

TEST_F(Nconvert, ReducesManyColoursTo256) {
    QImage image(64, 72, QImage::Format_RGB32);
    image.fill(background);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    const QString bmp = path("many.bmp");
    ASSERT_TRUE(image.save(bmp, "BMP"));
    ASSERT_EQ(convert(snapshotOptions(bmp)).status, 0);

    const QImage png(path("many.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_LE(png.colorCount(), 256);
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = image.pixel(x, y), got = png.pixel(x, y);
            if (want == background) {
                ASSERT_EQ(qAlpha(got), 0) << x << "," << y;
                continue;
            }
            ASSERT_EQ(qAlpha(got), 255) << x << "," << y;
            worst = std::max({worst, std::abs(qRed(want) - qRed(got)),
                              std::abs(qGreen(want) - qGreen(got)),
                              std::abs(qBlue(want) - qBlue(got))});
        }
    EXPECT_LE(worst, 24);
}

TEST_F(Nconvert, FailuresExitNonZeroAndKeepTheSource) {
    const QString bmp = path("good.bmp");
    ASSERT_TRUE(smallPicture().save(bmp, "BMP"));
    const QString text = path("text.bmp");
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
    textFile.write("not a picture");
    textFile.close();
    const QString blocked = path("blocked.bmp");
    ASSERT_TRUE(smallPicture().save(blocked, "BMP"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("blocked.png"));
    const QString png = path("already.png");
    ASSERT_TRUE(smallPicture().save(png, "PNG"));
    // Readers of other formats grey out what a cut-short file lacks: only BMP is taken.
    const QString jpeg = path("cut.jpg");
    QByteArray jpegBytes;
    {
        QBuffer buffer(&jpegBytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && smallPicture().save(&buffer, "JPEG"));
    }
    ASSERT_TRUE(write(jpeg, jpegBytes.left(jpegBytes.size() / 2)));
    const QString gif = path("whole.gif"); // 1 x 1, GIF89a
    ASSERT_TRUE(write(gif, QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000"
                                               "002c00000000010001000002024401003b")));
    const QString fifo = path("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = path("huge.bmp"); // sparse: larger than any bitmap of the window
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("BM") == 2 &&
                    file.resize(qint64{300} << 20));
    }

    const struct {
        const char* name;
        QStringList arguments;
        int status;
        QString message;
        QString kept;
    } cases[] = {
        {"unknown option", {"-bogus", "-D", bmp}, 2, "unknown option -bogus", bmp},
        {"no input", {"-out", "png", "-D"}, 2, "no input file", {}},
        {"too many colours", {"-colors", "300", "-D", bmp}, 2, "-colors", bmp},
        {"short colour", {"-transpcolor", "240", "240", "-D", bmp}, 2, "-transpcolor", bmp},
        {"other format", {"-out", "jpg", "-D", bmp}, 2, "jpg", bmp},
        {"not a picture", {"-D", text}, 1, text + ": cannot read", text},
        {"missing input",
         {"-D", path("none.bmp")},
         1,
         "none.bmp: cannot read: No such file or directory",
         {}},
        {"a folder as input", {"-D", m_dir.path()}, 1, ": cannot read: Is a directory", {}},
        {"unwritable output", {"-D", blocked}, 1, "blocked.png: cannot write", blocked},
        {"output is the source", {"-D", png}, 1, "would replace the source", png},
        {"a JPEG cut short", {"-D", jpeg}, 1, "cut.jpg: cannot read: not a BMP file", jpeg},
        {"a GIF", {"-D", gif}, 1, "whole.gif: cannot read: not a BMP file", gif},
        {"a device without end",
         {"/dev/zero"},
         1,
         "/dev/zero: cannot read: not a regular file",
         {}},
        {"a FIFO without a writer", {"-D", fifo}, 1, "cannot read: not a regular file", fifo},
        {"a file larger than any bitmap",
         {"-D", huge},
         1,
         "cannot read: larger than 256 MiB",
         huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = convert(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.startsWith("nconvert: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        if (!c.kept.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.kept));
        }
    }
    EXPECT_FALSE(QFile::exists(path("good.png")));
}

TEST_F(Nconvert, ABitmapShorterThanItsHeaderSaysIsRefusedAndKept) {
    const QByteArray whole = bitmapBytes();
    QByteArray farOffset = whole;
    farOffset.replace(10, 4, little(static_cast<std::uint32_t>(whole.size()) + 100, 4));
    // Two rows of four pixels: a run of 4, end of line, a run of 4, end of bitmap.
    const QByteArray rle = QByteArray::fromHex("0401000004000001");
    ASSERT_FALSE(QImage::fromData(rle8Bitmap(rle), "BMP").isNull()) << "the well-formed case";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"truncated", whole.left(whole.size() - 7), "cut short"},
        {"pixel offset past the end", farOffset, "past its end"},
        {"short RLE stream", rle8Bitmap(rle.left(4)), "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bmp = path("broken.bmp");
        ASSERT_TRUE(write(bmp, c.bytes));
        const Outcome run = convert(snapshotOptions(bmp));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(QFile::exists(bmp)) << "-D must keep a source it could not convert";
        EXPECT_FALSE(QFile::exists(path("broken.png")));
    }
    ASSERT_TRUE(write(path("rle.bmp"), rle8Bitmap(rle)));
    EXPECT_EQ(convert(snapshotOptions(path("rle.bmp"))).status, 0);
}

TEST_F(Nconvert, NeverWritesOverItsSourceThroughALink) {
    const QByteArray bitmap = bitmapBytes();
    // shot.png points at the bitmap; real.png is reached through a link named like a bitmap.
    ASSERT_TRUE(write(path("shot.bmp"), bitmap));
    ASSERT_TRUE(QFile::link(path("shot.bmp"), path("shot.png")));
    ASSERT_TRUE(write(path("real.png"), bitmap));
    ASSERT_TRUE(QFile::link(path("real.png"), path("real.bmp")));
    for (const char* name : {"shot.bmp", "real.bmp"}) {
        SCOPED_TRACE(name);
        const Outcome run = convert(snapshotOptions(path(name)));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains("would replace the source")) << run.err.toStdString();
    }
    for (const char* name : {"shot.bmp", "real.png"}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), bitmap) << name;
    }
}

TEST_F(Nconvert, TakesNamesThatBeginWithADashAfterTheEndOfOptions) {
    ASSERT_TRUE(write(path("-D.bmp"), bitmapBytes()));
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    QStringList arguments = snapshotOptions("--");
    arguments << "-D.bmp";
    const Outcome run = convert(arguments);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("-D.png")));
    EXPECT_FALSE(QFile::exists(path("-D.bmp")));
}

TEST_F(Nconvert, GivesTheSystemsReasonWhenThePngCannotBeWritten) {
    ASSERT_TRUE(write(path("big.bmp"), bitmapBytes()));
    // A file size limit makes the write fail with the system's EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Outcome run = convert(snapshotOptions(path("big.bmp")));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("big.png: cannot write: File too large")) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("big.bmp")));
    EXPECT_FALSE(QFile::exists(path("big.png")));
}

} // namespace
} // namespace vesk

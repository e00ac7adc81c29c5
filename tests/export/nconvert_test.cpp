// Runs without an application object, as the program does.
#include "nconvert_tool.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdlib>
#include <gtest/gtest.h>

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

class Nconvert : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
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
        {"missing input", {"-D", path("none.bmp")}, 1, "none.bmp: cannot read", {}},
        {"unwritable output", {"-D", blocked}, 1, "blocked.png: cannot write", blocked},
        {"output is the source", {"-D", png}, 1, "would replace the source", png},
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

} // namespace
} // namespace vesk

#include "info_dialog.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace vesk {
namespace {

using testing::WindowTest;

int openInfoBoxes() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<const Info*>(widget) && !widget->isHidden();
    return count;
}

TEST(InfoTexts, VersionLineAndDisclaimer) {
    EXPECT_EQ(versionLine(), "Version 0.1    (25 May 2017)");
    EXPECT_EQ(versionLine().size(), 28);
    EXPECT_EQ(disclaimerText().size(), 485);
    EXPECT_EQ(disclaimerText(), disclaimerText().toUpper());
    EXPECT_TRUE(disclaimerText().contains("MERCHANTABILITY"));
    EXPECT_TRUE(disclaimerText().contains("FITNESS"));
}

TEST_F(WindowTest, InfoOpensOneModelessBoxAndBuildsItAnewAfterClosing) {
    window().show();
    window().MnuInfo->trigger();
    window().MnuInfo->trigger();
    EXPECT_EQ(openInfoBoxes(), 1);
    Info* box = window().infoBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowTitle(), "Info");
    EXPECT_EQ(box->size(), QSize(591, 283));
    EXPECT_EQ(box->Label2->text(), versionLine());
    EXPECT_EQ(box->Label2->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(box->Label11->text(), disclaimerText());
    EXPECT_EQ(box->Image1->pixmap().size(), QSize(300, 172));
    EXPECT_TRUE(window().isEnabled());

    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window().infoBox(), nullptr);
    window().MnuInfo->trigger();
    ASSERT_NE(window().infoBox(), nullptr);
    EXPECT_EQ(window().infoBox()->Label2->text(), versionLine());
    EXPECT_EQ(openInfoBoxes(), 1);
}

TEST_F(WindowTest, InfoClosesWithItsButtonOrEscAndNamesItsLicence) {
    const struct {
        const char* name;
        std::function<void(Info&)> close;
    } cases[] = {
        {"Close button",
         [](Info& box) {
             box.closeButton->click();
         }},
        {"Esc",
         [](Info& box) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&box, &esc);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window().MnuInfo->trigger();
        Info* box = window().infoBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->licence->text().contains("GPL-3.0-or-later"));
        EXPECT_TRUE(box->licence->text().contains("QCustomPlot"));
        // Fully shown, and clear of the picture, the contact lines and the disclaimer.
        EXPECT_LE(box->licence->fontMetrics().horizontalAdvance(box->licence->text()),
                  box->licence->width());
        for (const QWidget* other :
             {static_cast<QWidget*>(box->Image1), static_cast<QWidget*>(box->Label4),
              static_cast<QWidget*>(box->Label11), static_cast<QWidget*>(box->Label8)}) {
            EXPECT_FALSE(box->licence->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
            EXPECT_FALSE(box->closeButton->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
        }
        c.close(*box);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window().infoBox(), nullptr);
        EXPECT_EQ(openInfoBoxes(), 0);
    }
}

TEST(InfoIcon, IsSixtyFourPixelsSquare) {
    EXPECT_EQ(QImage(QStringLiteral(":/vesk/vesk-decoder.png")).size(), QSize(64, 64));
}

} // namespace
} // namespace vesk

// Every text of the window and the about box fits the box the design gives it, with the fonts
// the project installs; run at several QT_SCALE_FACTORs.

#include "channel_chart.h"
#include "info_dialog.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleOptionFrame>

namespace vesk {
namespace {

using testing::WindowTest;

// The width a line edit has for its text: inside its frame and its fixed margin of two pixels
// each side.
int textRoom(const QLineEdit* box) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    const QMargins margins = box->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// Where a caption ends: after the indicator and its spacing for a button, as measured for a
// label.
int captionRight(const QWidget* widget) {
    const QStyle* style = widget->style();
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
               box->fontMetrics().horizontalAdvance(box->text());
    if (const auto* button = qobject_cast<const QRadioButton*>(widget))
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) +
               button->fontMetrics().horizontalAdvance(button->text());
    return widget->sizeHint().width();
}

TEST_F(WindowTest, ValueBoxesHoldTheirLongestTexts) {
    Form1& w = window();
    const struct {
        int channel;
        const char* text;
    } cases[] = {
        {0, "MISSION"}, {1, "15.75"},      {2, "-1000.00"},   {3, "6375.00"},
        {5, "48.75"},   {8, "POWER SAFE"}, {8, "COMMISSION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QLineEdit* box = w.Text1[c.channel];
        EXPECT_LE(box->fontMetrics().horizontalAdvance(QLatin1String(c.text)), textRoom(box));
    }
}

TEST_F(WindowTest, CaptionsFitTheirButtonsAndLabels) {
    Form1& w = window();
    for (const QWidget* widget : w.findChildren<QWidget*>()) {
        const bool captioned = qobject_cast<const QRadioButton*>(widget) ||
                               qobject_cast<const QCheckBox*>(widget) ||
                               qobject_cast<const QLabel*>(widget);
        if (!captioned || !widget->isVisibleTo(&w))
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_LE(captionRight(widget), widget->width());
        EXPECT_LE(widget->fontMetrics().height(), widget->height());
    }
}

TEST_F(WindowTest, TheLastAxisLabelStaysLeftOfTheBarsLinesBox) {
    open(QStringList{writeFile("a.kss", testing::numberedLog(42))});
    Form1& w = window();
    ChannelChart* chart = w.MSChart1;
    chart->replot();
    const QCPAxis* axis = chart->xAxis;
    ASSERT_FALSE(axis->tickVector().isEmpty());
    const double last = axis->coordToPixel(axis->tickVector().back());
    const double halfLabel = QFontMetricsF(axis->tickLabelFont()).height() / 2;
    EXPECT_LE(chart->x() + last + halfLabel, w.Check1->x());
}

TEST(InfoBox, ShowsTheWholeDisclaimer) {
    Info info;
    const QLabel* disclaimer = info.Label11;
    EXPECT_LE(disclaimer->heightForWidth(disclaimer->width()), disclaimer->height());
    for (const QLabel* label : info.findChildren<QLabel*>()) {
        if (label == disclaimer || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->sizeHint().width(), label->width());
    }
}

} // namespace
} // namespace vesk

#include "info_dialog.h"

#include "design_font.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace vesk {

QString versionLine() {
    return QStringLiteral("Version ") + QStringLiteral(VESK_VERSION) + QStringLiteral("    (") +
           QStringLiteral("25 May 2017") + QStringLiteral(")");
}

QString disclaimerText() {
    return QStringLiteral(
        "THIS SOFTWARE IS PROVIDED BY THE VESK GROUND SOFTWARE TEAM \"AS IS\", WITHOUT ANY "
        "WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING THE IMPLIED WARRANTIES OF "
        "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. IN NO EVENT SHALL THE AUTHOR BE "
        "LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL OR CONSEQUENTIAL DAMAGES OF ANY "
        "KIND, INCLUDING LOSS OF ALL DATA, THAT RESULT FROM THE USE OF OR THE INABILITY TO USE "
        "THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF ANY SUCH DAMAGES.");
}

QString licenceText() {
    return QStringLiteral("GPL-3.0-or-later; charts by QCustomPlot");
}

namespace {

QLabel* placeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                   const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(px(left), px(top), px(width), px(height));
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

Info::Info(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(QIcon(QStringLiteral(":/vesk/vesk-decoder.png")));
    setFixedSize(px(8865), px(4245));
    setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    Label1 =
        placeLabel(this, "Label1", 120, 120, 3975, 375, QStringLiteral("VESK Telemetry Decoder"));
    Label1->setFont(designFont(QStringLiteral("MS Sans Serif"), 13.5));
    Label3 = placeLabel(this, "Label3", 120, 600, 3255, 255,
                        QStringLiteral("VESK ground software team"));
    Label8 = placeLabel(this, "Label8", 120, 1080, 735, 255, QStringLiteral("VGST"));
    Label8->setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setTextColour(Label8, Qt::black);
    // Beside the identifier, in the room the design leaves there.
    licence = placeLabel(this, "licence", 960, 1080, 3360, 255, licenceText());

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setFrameShadow(QFrame::Sunken);
    Frame1->setGeometry(px(120), px(1440), px(3375), px(615));
    Label2 = placeLabel(Frame1, "Label2", 120, 240, 3135, 255);
    Label2->setAlignment(Qt::AlignCenter);

    Image1 = placeLabel(this, "Image1", 4320, 0, 4500, 2580);
    Image1->setPixmap(QPixmap(QStringLiteral(":/vesk/about.png")));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QColor blue(0, 0, 255);
    const QFont link = designFont(QStringLiteral("MS Sans Serif"), 8.25, false, true);
    Label6 = placeLabel(this, "Label6", 120, 2280, 855, 255, QStringLiteral("Homepage:"));
    Label4 = placeLabel(this, "Label4", 1080, 2280, 1815, 255, QStringLiteral("vesk.example.org"));
    Label4->setFont(link);
    setTextColour(Label4, blue);
    Label7 = placeLabel(this, "Label7", 120, 2520, 615, 255, QStringLiteral("e-mail:"));
    Label5 = placeLabel(this, "Label5", 1080, 2520, 1815, 255, QStringLiteral("vesk@example.org"));
    Label5->setFont(link);
    setTextColour(Label5, blue);

    // Between the contact lines and the picture, above the disclaimer.
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(px(3075), px(2250), px(1125), px(330));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    Label11 = placeLabel(this, "Label11", 120, 2880, 8535, 1215);
    Label11->setFont(designFont(QStringLiteral("Arial"), 8.25));
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(Label11, QColor(128, 128, 128));

    Form_Load();
}

void Info::Form_Load() {
    Label2->setText(versionLine());
    Label11->setText(disclaimerText());
}

void Info::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Info::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_centred && screen()) {
        m_centred = true;
        move(screen()->availableGeometry().center() - frameGeometry().center() + pos());
    }
}

} // namespace vesk

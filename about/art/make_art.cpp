// Draws the about box picture (300 x 172) and the window icon (64 x 64) of the decoder, so the
// committed PNGs under about/resources can be made again: make_art <output folder>.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// A small cube satellite with two solar panels and an antenna, centred at `c`, `s` wide.
void drawSatellite(QPainter& p, QPointF c, double s) {
    const double body = s * 0.28, panelW = s * 0.34, panelH = s * 0.2;
    p.setPen(QPen(QColor(30, 40, 60), std::max(1.0, s / 64)));
    p.setBrush(QColor(40, 70, 150));
    for (const int side : {-1, 1}) {
        const QRectF panel(c.x() + side * (body / 2 + s * 0.04) - (side < 0 ? panelW : 0),
                           c.y() - panelH / 2, panelW, panelH);
        p.drawRect(panel);
        p.drawLine(QPointF(panel.center().x(), panel.top()),
                   QPointF(panel.center().x(), panel.bottom()));
        p.drawLine(QPointF(c.x() + side * body / 2, c.y()),
                   QPointF(c.x() + side * (body / 2 + s * 0.04), c.y()));
    }
    p.setBrush(QColor(200, 200, 190));
    p.drawRect(QRectF(c.x() - body / 2, c.y() - body / 2, body, body));
    p.setBrush(QColor(230, 170, 40));
    p.drawEllipse(c, body * 0.18, body * 0.18);
    p.drawLine(QPointF(c.x(), c.y() - body / 2), QPointF(c.x() + body * 0.4, c.y() - body * 1.2));
}

// Radio waves from the satellite towards the lower left.
void drawWaves(QPainter& p, QPointF c, double s, QColor colour) {
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        colour.setAlpha(230 - 50 * i);
        p.setPen(QPen(colour, std::max(1.0, s / 40)));
        const double r = s * 0.12 * i;
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 190 * 16, 70 * 16);
    }
}

QImage picture() {
    QImage image(300, 172, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 172);
    sky.setColorAt(0, QColor(10, 16, 40));
    sky.setColorAt(1, QColor(30, 50, 100));
    p.fillRect(image.rect(), sky);
    unsigned seed = 7;
    for (int i = 0; i < 90; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = (seed >> 8) % 300;
        seed = seed * 1103515245u + 12345u;
        const int y = (seed >> 8) % 120;
        p.setPen(QColor(255, 255, 255, 80 + (seed >> 4) % 170));
        p.drawPoint(x, y);
    }
    QRadialGradient earth(QPointF(150, 470), 360);
    earth.setColorAt(0.8, QColor(40, 110, 190));
    earth.setColorAt(0.97, QColor(110, 180, 230));
    earth.setColorAt(1, QColor(110, 180, 230, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(earth);
    p.drawEllipse(QPointF(150, 470), 360, 360);
    p.setBrush(QColor(60, 140, 70));
    p.drawEllipse(QPointF(90, 150), 50, 18);
    p.drawEllipse(QPointF(230, 160), 40, 14);
    // A ground station dish receiving the beacon.
    p.setPen(QPen(QColor(220, 220, 220), 2));
    p.setBrush(QColor(235, 235, 235));
    p.drawChord(QRectF(36, 124, 30, 30), 30 * 16, 180 * 16);
    p.drawLine(QPointF(51, 139), QPointF(51, 160));
    drawWaves(p, QPointF(200, 60), 220, QColor(255, 220, 120));
    drawSatellite(p, QPointF(200, 60), 150);
    return image;
}

QImage icon() {
    QImage image(64, 64, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(10, 16, 40));
    sky.setColorAt(1, QColor(30, 60, 120));
    p.fillRect(image.rect(), sky);
    drawWaves(p, QPointF(38, 26), 64, QColor(255, 220, 120));
    drawSatellite(p, QPointF(38, 26), 52);
    p.setPen(QPen(QColor(120, 230, 140), 2));
    QPainterPath trace(QPointF(4, 56));
    for (int x = 4; x <= 60; x += 4)
        trace.lineTo(x, 54 - 6 * std::sin(x / 5.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_art <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = picture().save(folder + QStringLiteral("/about.png")) &&
                    icon().save(folder + QStringLiteral("/vesk-decoder.png"));
    return ok ? 0 : 1;
}

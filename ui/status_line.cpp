#include "status_line.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>

namespace vesk {

namespace {

constexpr int transientMilliseconds = 8000;
// The line edit's own inner margins, and the room its leading icon takes.
constexpr int textMargins = 6;
constexpr int iconRoom = 22;

QColor textColour(StatusKind kind) {
    switch (kind) {
    case StatusKind::Warning:
        return {150, 90, 0};
    case StatusKind::Error:
        return {192, 0, 0};
    case StatusKind::Normal:
        break;
    }
    return {128, 128, 128};
}

} // namespace

StatusLine::StatusLine(QLineEdit* box)
    : QObject(box), m_box(box), m_icon(new QAction(this)), m_indicator(new QAction(this)) {
    m_icon->setObjectName(QStringLiteral("Text4_icon"));
    m_icon->setVisible(false);
    m_indicator->setObjectName(QStringLiteral("Text4_live"));
    m_indicator->setIcon(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_indicator->setVisible(false);
    m_transientEnd.setSingleShot(true);
    m_transientEnd.setInterval(transientMilliseconds);
    connect(&m_transientEnd, &QTimer::timeout, this, &StatusLine::endTransient);
    // The box gives room to the position text as the count grows: the text is cut anew.
    m_box->installEventFilter(this);
    show({}, StatusKind::Normal); // the design's grey from the start
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_box && event->type() == QEvent::Resize)
        show(m_shownText, m_shownKind);
    return QObject::eventFilter(watched, event);
}

void StatusLine::setLasting(const QString& text, StatusKind kind, const QString& details) {
    m_lastingText = text;
    m_lastingKind = kind;
    m_lastingDetails = details;
    m_transientEnd.stop();
    show(text, kind);
}

void StatusLine::updateLasting(const QString& text, StatusKind kind) {
    m_lastingText = text;
    m_lastingKind = kind;
    m_lastingDetails.clear();
    if (!m_transientEnd.isActive())
        show(text, kind);
}

void StatusLine::showTransient(const QString& text, StatusKind kind) {
    show(text, kind);
    m_transientEnd.start();
}

void StatusLine::setIndicator(const QString& tooltip) {
    const bool shown = !tooltip.isEmpty();
    if (shown == m_indicator->isVisible() && tooltip == m_indicator->toolTip())
        return;
    m_indicator->setToolTip(tooltip);
    if (shown != m_indicator->isVisible()) {
        m_indicator->setVisible(shown);
        if (shown)
            m_box->addAction(m_indicator, QLineEdit::TrailingPosition);
        else
            m_box->removeAction(m_indicator);
    }
    show(m_shownText, m_shownKind); // the text has more or less room, the tooltip another line
}

void StatusLine::endTransient() {
    if (!m_transientEnd.isActive() && m_shownText == m_lastingText && m_shownKind == m_lastingKind)
        return;
    m_transientEnd.stop();
    show(m_lastingText, m_lastingKind);
}

void StatusLine::show(const QString& text, StatusKind kind) {
    m_shownText = text;
    m_shownKind = kind;
    QPalette palette = m_box->palette();
    palette.setColor(QPalette::Text, textColour(kind));
    m_box->setPalette(palette);
    const bool marked = kind != StatusKind::Normal;
    if (marked)
        m_icon->setIcon(QApplication::style()->standardIcon(kind == StatusKind::Error
                                                                ? QStyle::SP_MessageBoxCritical
                                                                : QStyle::SP_MessageBoxWarning));
    m_icon->setVisible(marked);
    // Only while shown: the box keeps room for an icon action even when it is hidden, and a
    // result in the design's grey starts where the design puts it.
    if (marked && !m_box->actions().contains(m_icon))
        m_box->addAction(m_icon, QLineEdit::LeadingPosition);
    else if (!marked)
        m_box->removeAction(m_icon);

    const int room = m_box->width() - textMargins - (marked ? iconRoom : 0) -
                     (m_indicator->isVisible() ? iconRoom : 0);
    const QString shown = m_box->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    m_box->setText(shown);
    m_box->setCursorPosition(0);
    const bool details = text == m_lastingText && !m_lastingDetails.isEmpty();
    m_box->setToolTip(details         ? text + QLatin1Char('\n') + m_lastingDetails
                      : shown == text ? QString()
                                      : text);
}

} // namespace vesk

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QAction;
class QLineEdit;

namespace vesk {

/// How a status message looks: results in the design's grey, warnings and errors in colour
/// with an icon, so a failure never reads like "has been written".
enum class StatusKind { Normal, Warning, Error };

/// The status line Text4. It holds a lasting text (the open log's path, or what the open
/// command found) and shows a command's result over it until the view is used again or a few
/// seconds pass; then the lasting text comes back. A text too long for the box is cut in the
/// middle, never at its start, and the whole text is the box's tooltip.
class StatusLine : public QObject {
    Q_OBJECT
public:
    explicit StatusLine(QLineEdit* box);

    /// Replaces the lasting text and shows it at once; `details` (the logs an open read) go
    /// into the box's tooltip with it.
    void setLasting(const QString& text, StatusKind kind = StatusKind::Normal,
                    const QString& details = {});
    /// Replaces the lasting text; it is shown at once unless a result is shown over it.
    void updateLasting(const QString& text, StatusKind kind = StatusKind::Normal);
    /// Shows a command's result until endTransient() or the time runs out.
    void showTransient(const QString& text, StatusKind kind = StatusKind::Normal);
    /// Brings the lasting text back if a result is shown over it.
    void endTransient();

    /// Shows the live indicator at the box's end with `tooltip` (where the recording goes);
    /// an empty tooltip hides it.
    void setIndicator(const QString& tooltip);

    /// The whole text shown now, however the box cuts it.
    const QString& text() const { return m_shownText; }
    StatusKind kind() const { return m_shownKind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const QString& text, StatusKind kind);

    QLineEdit* m_box;
    QAction* m_icon;
    QAction* m_indicator;
    QTimer m_transientEnd;
    QString m_lastingText;
    QString m_lastingDetails;
    StatusKind m_lastingKind = StatusKind::Normal;
    QString m_shownText;
    StatusKind m_shownKind = StatusKind::Normal;
};

} // namespace vesk

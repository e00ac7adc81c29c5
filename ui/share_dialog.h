#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vesk {

class SidsShareJob;

/// File > Share Frames: shows what the job would send (or what is missing), sends on Send
/// with its progress, and its report at the end. Closing it ends a send under way; what the
/// server took stays marked.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    /// Takes `job` over and starts it reading.
    ShareDialog(SidsShareJob* job, QWidget* parent = nullptr);
    ~ShareDialog() override;

    SidsShareJob& job() const { return *m_job; }
    QLabel* summary() const { return m_summary; }
    QPlainTextEdit* report() const { return m_report; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* sendButton() const { return m_send; }

private:
    void showJob();

    SidsShareJob* m_job;
    QLabel* m_summary;
    QProgressBar* m_progress;
    QPlainTextEdit* m_report;
    QPushButton* m_send;
    QPushButton* m_close;
};

} // namespace vesk

#include "share_dialog.h"

#include "sids_share_job.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

ShareDialog::ShareDialog(SidsShareJob* job, QWidget* parent) : QDialog(parent), m_job(job) {
    setObjectName(QStringLiteral("ShareDialog"));
    setWindowTitle(QStringLiteral("Share Frames"));
    m_job->setParent(this);
    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextFormat(Qt::PlainText); // names from files are never markup
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    layout->addWidget(m_progress);
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setReadOnly(true);
    m_report->setMinimumSize(520, 120);
    layout->addWidget(m_report);
    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::AcceptRole);
    m_send->setObjectName(QStringLiteral("send"));
    m_close = buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    // Send sends; only Close (or Esc) closes.
    connect(m_send, &QPushButton::clicked, m_job, &SidsShareJob::send);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_job, &SidsShareJob::changed, this, &ShareDialog::showJob);
    showJob();
    m_job->prepare();
}

ShareDialog::~ShareDialog() {
    m_job->disconnect(this);
}

void ShareDialog::showJob() {
    using Stage = SidsShareJob::Stage;
    const Stage stage = m_job->stage();
    if (stage != Stage::Sending && stage != Stage::Done)
        m_summary->setText(m_job->summary());
    m_send->setEnabled(m_job->canSend());
    m_progress->setVisible(stage == Stage::Sending || stage == Stage::Done);
    m_progress->setRange(0, static_cast<int>(std::max<std::size_t>(1, m_job->total())));
    m_progress->setValue(static_cast<int>(m_job->done()));
    m_report->setVisible(stage == Stage::Done);
    if (stage == Stage::Done)
        m_report->setPlainText(m_job->result());
}

} // namespace vesk

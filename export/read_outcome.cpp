#include "read_outcome.h"

#include "file_names.h"

namespace vesk {

QString logsReadMessage(std::size_t total, const std::vector<UnreadLog>& unread) {
    if (unread.empty())
        return {};
    QString message = QStringLiteral("%1 of %2 logs read").arg(total - unread.size()).arg(total);
    for (const UnreadLog& log : unread)
        message += QStringLiteral("; ") + fileNameText(log.path) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(log.reason);
    return message;
}

} // namespace vesk

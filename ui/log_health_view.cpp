#include "log_health_view.h"

#include "table_fit.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

namespace vesk {

namespace {

constexpr std::array<const char*, 15> headers = {"Log",
                                                 "Frames",
                                                 "Timestamp frames",
                                                 "Beacons",
                                                 "Other frames",
                                                 "Near-misses",
                                                 "Bad escapes",
                                                 "Bytes before first FEND",
                                                 "Unterminated",
                                                 "Without time",
                                                 "First stamp",
                                                 "Last stamp",
                                                 "After file time",
                                                 "Before mission start",
                                                 "Back > 1 min"};

QString flagText(const TimeFlag& flag) {
    return flag.count ? QStringLiteral("%1 (first #%2)").arg(flag.count).arg(flag.firstPosition)
                      : QStringLiteral("0");
}

} // namespace

void LogHealthModel::setLogs(std::vector<LogHealth> logs) {
    beginResetModel();
    m_rows = std::move(logs);
    LogHealth total{"all logs", {}, {}};
    for (const LogHealth& log : m_rows) {
        total.stats += log.stats;
        total.times += log.times;
    }
    if (!m_rows.empty())
        m_rows.push_back(std::move(total));
    endResetModel();
}

int LogHealthModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LogHealthModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers.size());
}

QVariant LogHealthModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const LogHealth& row = m_rows[static_cast<std::size_t>(index.row())];
    const bool total = index.row() + 1 == rowCount();
    if (role == Qt::ToolTipRole && index.column() == 0)
        return QString::fromStdString(row.path);
    if (role == Qt::ToolTipRole && firstFlagged(index) > 0)
        return QStringLiteral("double-click shows beacon #%1").arg(firstFlagged(index));
    if (role == Qt::TextAlignmentRole && index.column() >= 1 && index.column() <= 9)
        return int(Qt::AlignRight | Qt::AlignVCenter); // counts line up
    if (role != Qt::DisplayRole)
        return {};
    const LogStats& s = row.stats;
    const auto number = [](std::uint64_t n) {
        return QString::number(n);
    };
    switch (index.column()) {
    case 0:
        return total ? QStringLiteral("all logs")
                     : QFileInfo(QString::fromStdString(row.path)).fileName();
    case 1:
        return number(s.frames);
    case 2:
        return number(s.textTimestamps + s.binaryTimestamps);
    case 3:
        return number(s.beacons);
    case 4:
        return number(s.otherFrames);
    case 5:
        return number(s.nearMisses);
    case 6:
        return number(s.badEscapes);
    case 7:
        return number(s.bytesBeforeFirstFend);
    case 8:
        return s.unterminatedLastFrame ? QStringLiteral("yes") : QStringLiteral("no");
    case 9:
        return number(s.beaconsWithoutTime);
    case 10:
        return QString::fromLatin1(s.firstStamp);
    case 11:
        return QString::fromLatin1(s.lastStamp);
    case 12:
        return flagText(row.times.afterFileTime);
    case 13:
        return flagText(row.times.beforeMissionStart);
    case 14:
        return flagText(row.times.backwards);
    default:
        return {};
    }
}

int LogHealthModel::firstFlagged(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount())
        return 0;
    const TimeChecks& times = m_rows[static_cast<std::size_t>(index.row())].times;
    switch (index.column()) {
    case 12:
        return times.afterFileTime.firstPosition;
    case 13:
        return times.beforeMissionStart.firstPosition;
    case 14:
        return times.backwards.firstPosition;
    default:
        return 0;
    }
}

QVariant LogHealthModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(headers.size()))
        return {};
    return QString::fromLatin1(headers[static_cast<std::size_t>(section)]);
}

LogHealthView::LogHealthView(QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new LogHealthModel(this)), m_view(new QTableView(this)) {
    setObjectName(QStringLiteral("LogHealthView"));
    setWindowTitle(QStringLiteral("Log Health"));
    m_view->setObjectName(QStringLiteral("logHealthTable"));
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Columns as wide as their contents, so no time or count is cut.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        fitColumns(*m_view, {}, m_fitted);
        fitWindowToColumns(*m_view);
    });
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const int position = m_model->firstFlagged(index))
            emit beaconChosen(position);
    });
    resize(1000, 250);
}

} // namespace vesk

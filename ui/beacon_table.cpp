#include "beacon_table.h"

#include "table_fit.h"
#include "value_format.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>

namespace vesk {

namespace {

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

BeaconTableModel::BeaconTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void BeaconTableModel::setStore(const BeaconList* beacons, const Duplicates* merged) {
    beginResetModel();
    m_beacons = beacons;
    m_merged = merged && merged->any() ? merged : nullptr;
    m_order.clear();
    m_rows = shownCount();
    endResetModel();
    if (m_sortColumn >= 0)
        sort(m_sortColumn, m_sortOrder); // the header still shows that order
}

void BeaconTableModel::appended() {
    const int now = shownCount();
    if (m_merged || now < m_rows)
        return refresh(); // merged rows are found afresh; fewer beacons: not an append
    if (now == m_rows)
        return;
    beginInsertRows({}, m_rows, now - 1);
    if (!m_order.empty())
        for (int row = m_rows; row < now; ++row)
            m_order.push_back(shownPosition(row));
    m_rows = now;
    endInsertRows();
    if (m_sortColumn >= 0)
        sort(m_sortColumn, m_sortOrder);
}

void BeaconTableModel::refresh() {
    setStore(m_beacons, m_merged);
}

int BeaconTableModel::shownCount() const {
    if (!m_beacons)
        return 0;
    return m_merged ? static_cast<int>(m_merged->shown.size()) : m_beacons->beaconCount();
}

int BeaconTableModel::shownPosition(int index) const {
    return m_merged ? m_merged->shown[static_cast<std::size_t>(index)] : index + 1;
}

int BeaconTableModel::positionAt(int row) const {
    // The store may have been emptied before the views were told.
    if (row < 0 || row >= m_rows || row >= shownCount())
        return 0;
    return m_order.empty() ? shownPosition(row) : m_order[static_cast<std::size_t>(row)];
}

int BeaconTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int BeaconTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_merged ? Receptions + 1 : Source + 1;
}

QString BeaconTableModel::text(int row, int column) const {
    const int k = positionAt(row);
    if (k == 0)
        return {};
    const BeaconList::Beacon b = m_beacons->beacon(k);
    if (column == Position)
        return QString::number(k);
    if (column == Stamp) {
        const StampText stamp = b.stamp();
        return latin1(stamp.view());
    }
    if (column == Path)
        return latin1(m_beacons->path(k));
    if (column >= FirstChannel && column < FirstChannel + channelCount) {
        const int c = column - FirstChannel;
        return formatChannelValue(c, b.value(c), QLocale());
    }
    if (column == LogColumn) {
        const auto logName = [this](int position) {
            const int log = m_beacons->logIndex(position);
            return log < 0 ? QString()
                           : QString::fromStdString(
                                 m_beacons->logs()[static_cast<std::size_t>(log)].path);
        };
        if (m_merged) {
            if (const auto it = m_merged->receptions.find(k); it != m_merged->receptions.end()) {
                QStringList logs;
                for (const int position : it->second)
                    logs << logName(position);
                return logs.join(QLatin1Char('|'));
            }
        }
        return logName(k);
    }
    if (column == Source)
        return latin1(timeSourceName(b.timeSource()));
    if (column == Receptions && m_merged)
        return QString::number(m_merged->receptionCount(k));
    return {};
}

QVariant BeaconTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole) {
        const QString shown = text(index.row(), index.column());
        if (index.column() == LogColumn) {
            // File names; the full paths are the tooltip (and what a copy takes).
            QStringList names = shown.split(QLatin1Char('|'));
            for (QString& name : names)
                name = QFileInfo(name).fileName();
            return names.join(QLatin1Char('|'));
        }
        return shown;
    }
    if (role == Qt::ToolTipRole && index.column() == LogColumn)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && index.column() != Path && index.column() != LogColumn &&
        index.column() != Stamp)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant BeaconTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case Position:
        return QStringLiteral("#");
    case Stamp:
        return QStringLiteral("Stamp (UTC)");
    case Path:
        return QStringLiteral("Path");
    case LogColumn:
        return QStringLiteral("Log");
    case Source:
        return QStringLiteral("Time source");
    case Receptions:
        return QStringLiteral("Receptions");
    default:
        break;
    }
    const Channel& channel = ChannelTable[section - FirstChannel];
    QString caption = latin1(channel.caption);
    if (!channel.unit.empty())
        caption += QStringLiteral(" [") + latin1(channel.unit) + QLatin1Char(']');
    return caption;
}

namespace {

/// Orders `positions` by `rank` (a number below `ranks` for each position) in one counting
/// pass: two million rows in a few milliseconds, where comparing beacons took half a second.
/// Stable on the given order, so equal keys keep their beacons' order either way.
template <class Rank>
void orderByRank(std::vector<int>& positions, int ranks, bool descending, Rank rank) {
    std::vector<std::uint32_t> keys(positions.size());
    std::vector<std::size_t> starts(static_cast<std::size_t>(ranks) + 1, 0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int r = rank(positions[i]);
        assert(r >= 0 && r < ranks);
        keys[i] = static_cast<std::uint32_t>(descending ? ranks - 1 - r : r);
        ++starts[keys[i] + 1];
    }
    for (std::size_t r = 1; r < starts.size(); ++r)
        starts[r] += starts[r - 1];
    std::vector<int> ordered(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        ordered[starts[keys[i]]++] = positions[i];
    positions = std::move(ordered);
}

} // namespace

void BeaconTableModel::sort(int column, Qt::SortOrder order) {
    m_sortColumn = column;
    m_sortOrder = order;
    if (!m_beacons)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The chosen rows and the current one stay on their beacons.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> beforePositions;
    beforePositions.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        beforePositions.push_back(positionAt(index.row()));

    const int n = std::min(m_rows, shownCount());
    std::vector<int> positions(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        positions[static_cast<std::size_t>(i)] = shownPosition(i);
    const BeaconList& beacons = *m_beacons;
    const bool descending = order == Qt::DescendingOrder;
    const auto by = [&](auto key) {
        // Stable on store order, so equal keys keep their beacons' order either way.
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
    };
    if (column == Position) {
        if (descending)
            std::reverse(positions.begin(), positions.end());
    } else if (column == Stamp) {
        const std::vector<UnixSeconds> times = receptionTimes(beacons);
        by([&](int k) { return times[static_cast<std::size_t>(k - 1)]; });
    } else if (column == Path) {
        // Few distinct paths: rank each once, in path order.
        std::map<std::pair<std::string_view, std::string_view>, int> ranks;
        for (const int k : positions) {
            const auto b = beacons.beacon(k);
            ranks.emplace(std::pair(b.destination(), b.source()), 0);
        }
        int next = 0;
        for (auto& [path, rank] : ranks)
            rank = next++;
        orderByRank(positions, next, descending, [&](int k) {
            const auto b = beacons.beacon(k);
            return ranks.find(std::pair(b.destination(), b.source()))->second;
        });
    } else if (column >= FirstChannel && column < FirstChannel + channelCount) {
        // Every conversion rises with its byte: the byte orders the values.
        const int c = column - FirstChannel;
        orderByRank(positions, 256, descending,
                    [&](int k) { return int(beacons.beacon(k).channelByte(c)); });
    } else if (column == LogColumn) {
        // logIndex is -1 for a beacon of no recorded log: those come first.
        orderByRank(positions, static_cast<int>(beacons.logs().size()) + 1, descending,
                    [&](int k) { return beacons.logIndex(k) + 1; });
    } else if (column == Source) {
        orderByRank(positions, timeSourceCount, descending,
                    [&](int k) { return static_cast<int>(beacons.beacon(k).timeSource()); });
    } else if (column == Receptions && m_merged) {
        by([&](int k) { return m_merged->receptionCount(k); });
    }
    m_order = std::move(positions);

    if (!before.isEmpty()) {
        std::vector<int> rowOf(static_cast<std::size_t>(beacons.beaconCount()) + 1, -1);
        for (std::size_t row = 0; row < m_order.size(); ++row)
            rowOf[static_cast<std::size_t>(m_order[row])] = static_cast<int>(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const int k = beforePositions[static_cast<std::size_t>(i)];
            const int row = k > 0 ? rowOf[static_cast<std::size_t>(k)] : -1;
            after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
        }
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString BeaconTableModel::tsv(const std::vector<int>& rows) const {
    QString out;
    const int columns = columnCount();
    for (int c = 0; c < columns; ++c)
        out += (c ? QStringLiteral("\t") : QString()) +
               headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    out += QLatin1Char('\n');
    for (const int row : rows) {
        for (int c = 0; c < columns; ++c) {
            QString cell = text(row, c);
            cell.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            out += (c ? QStringLiteral("\t") : QString()) + cell;
        }
        out += QLatin1Char('\n');
    }
    return out;
}

BeaconTable::BeaconTable(QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new BeaconTableModel(this)),
      m_view(new QTableView(this)) {
    setObjectName(QStringLiteral("BeaconTable"));
    setWindowTitle(QStringLiteral("Beacons"));
    m_view->setObjectName(QStringLiteral("beaconTableView"));
    m_view->setModel(m_model);
    m_view->setSortingEnabled(false); // sorted on a header click, not at once
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    m_view->horizontalHeader()->setSectionsClickable(true);
    connect(m_view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, m_model,
            &BeaconTableModel::sort);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed row heights: the view never measures two million rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_model, &QAbstractItemModel::modelReset, this, &BeaconTable::fitColumns);
    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &BeaconTable::copySelection);
    addAction(copy);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const int position = m_model->positionAt(index.row()))
            emit beaconActivated(position);
    });
    resize(900, 500);
}

void BeaconTable::fitColumns() {
    const QFontMetricsF metrics(m_view->font());
    // What the item delegate and the grid add around a cell's text.
    const int margin =
        2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1) +
        (m_view->showGrid() ? 1 : 0);
    const auto widest = [&](const QStringList& texts) {
        qreal width = 0;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(text));
        return static_cast<int>(std::ceil(width)) + margin;
    };
    std::vector<int> contents(static_cast<std::size_t>(m_model->columnCount()), 0);
    const BeaconList* beacons = m_model->store();
    if (beacons && beacons->beaconCount() > 0) {
        contents[BeaconTableModel::Position] = widest({QString::number(beacons->beaconCount())});
        for (int c = 0; c < channelCount; ++c) {
            QStringList values;
            for (int b = 0; b < 256; ++b)
                values << formatChannelValue(c, ChannelTable[c].convert(b), QLocale());
            contents[static_cast<std::size_t>(BeaconTableModel::FirstChannel + c)] = widest(values);
        }
        if (!m_model->merged()) {
            QStringList names;
            for (const LogRange& log : beacons->logs())
                names << QFileInfo(QString::fromStdString(log.path)).fileName();
            contents[BeaconTableModel::LogColumn] = names.isEmpty() ? 0 : widest(names);
        }
        QStringList sources;
        for (int source = 0; source < timeSourceCount; ++source)
            sources << latin1(timeSourceName(static_cast<TimeSource>(source)));
        contents[BeaconTableModel::Source] = widest(sources);
    }
    vesk::fitColumns(*m_view, contents, m_fitted);
    fitWindowToColumns(*m_view);
}

QString BeaconTable::selectedTsv() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return m_model->tsv(rows);
}

void BeaconTable::copySelection() const {
    QApplication::clipboard()->setText(selectedTsv());
}

} // namespace vesk

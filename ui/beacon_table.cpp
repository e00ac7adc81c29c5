#include "beacon_table.h"

#include "limit_marks.h"
#include "stamp.h"
#include "table_fit.h"
#include "value_format.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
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
    m_filtered.clear();
    m_filteredUpTo = 0;
    filterFrom(0);
    m_rows = shownCount();
    endResetModel();
    if (m_sortColumn >= 0)
        sort(m_sortColumn, m_sortOrder); // the header still shows that order
}

void BeaconTableModel::setLimits(const Limits* limits) {
    m_limits = limits;
    if (m_filter.outOfLimitsOnly)
        refresh();
    else if (m_rows > 0)
        emit dataChanged(index(0, FirstChannel),
                         index(m_rows - 1, FirstChannel + channelCount - 1));
}

void BeaconTableModel::setFilter(BeaconFilter filter) {
    m_filter = std::move(filter);
    refresh();
}

void BeaconTableModel::filterFrom(int from) {
    if (!m_filter.active() || !m_beacons)
        return;
    BeaconMatcher matches(*m_beacons, m_filter, m_limits);
    const int count = baseCount();
    for (int i = from; i < count; ++i)
        if (const int k = basePosition(i); matches(k))
            m_filtered.push_back(k);
    m_filteredUpTo = count;
}

void BeaconTableModel::appended() {
    if (!m_merged && baseCount() >= m_filteredUpTo)
        filterFrom(m_filteredUpTo);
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

int BeaconTableModel::baseCount() const {
    if (!m_beacons)
        return 0;
    return m_merged ? static_cast<int>(m_merged->shown.size()) : m_beacons->beaconCount();
}

int BeaconTableModel::basePosition(int index) const {
    return m_merged ? m_merged->shown[static_cast<std::size_t>(index)] : index + 1;
}

int BeaconTableModel::shownCount() const {
    if (!m_filter.active())
        return baseCount();
    // The store may have been emptied before the views were told.
    return m_beacons && m_beacons->beaconCount() > 0 ? static_cast<int>(m_filtered.size()) : 0;
}

int BeaconTableModel::shownPosition(int index) const {
    return m_filter.active() ? m_filtered[static_cast<std::size_t>(index)] : basePosition(index);
}

int BeaconTableModel::positionAt(int row) const {
    // The store may have been emptied before the views were told.
    if (row < 0 || row >= m_rows || row >= shownCount())
        return 0;
    const int k = m_order.empty() ? shownPosition(row) : m_order[static_cast<std::size_t>(row)];
    return k <= m_beacons->beaconCount() ? k : 0;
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
        // The milliseconds where the time's source has them, as the exports write them.
        if (!stamp.empty() && keepsMilliseconds(b.timeSource()))
            return latin1(b.time().textWithMillis());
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
    const int channel = index.column() - FirstChannel;
    if (m_limits && channel >= 0 && channel < channelCount &&
        (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::ToolTipRole)) {
        // Out-of-limit cells as the panel marks its boxes.
        const int k = positionAt(index.row());
        if (k == 0)
            return {};
        const ChannelLimits& limits = (*m_limits)[static_cast<std::size_t>(channel)];
        const LimitZone zone = judge(limits, m_beacons->beacon(k).value(channel));
        if (zone == LimitZone::Normal)
            return {};
        if (role == Qt::ToolTipRole)
            return limitNote(zone, limits);
        return role == Qt::BackgroundRole ? limitBackground(levelOf(zone), {})
                                          : limitTextColour(levelOf(zone), {});
    }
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
        by([&](int k) {
            return std::pair(times[static_cast<std::size_t>(k - 1)],
                             beacons.beacon(k).time().millisecond());
        });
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
      m_view(new QTableView(this)), m_outOfLimits(new QCheckBox(this)), m_path(new QLineEdit(this)),
      m_log(new QComboBox(this)), m_from(new QLineEdit(this)), m_to(new QLineEdit(this)),
      m_search(new QLineEdit(this)), m_count(new QLabel(this)) {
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
    layout->setSpacing(0);
    buildFilterRow();
    layout->addWidget(m_view);
    connect(m_model, &QAbstractItemModel::modelReset, this, &BeaconTable::fitColumns);
    connect(m_model, &QAbstractItemModel::modelReset, this, &BeaconTable::fillLogs);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { showCount(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { showCount(); });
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

void BeaconTable::buildFilterRow() {
    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
    };
    named(m_outOfLimits, "filterOutOfLimits");
    m_outOfLimits->setText(QStringLiteral("&Out of limits only"));
    named(m_path, "filterPath");
    m_path->setPlaceholderText(QStringLiteral("path"));
    m_path->setClearButtonEnabled(true);
    named(m_log, "filterLog");
    m_log->addItem(QStringLiteral("all logs"));
    m_log->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (QLineEdit* time : {m_from, m_to}) {
        time->setPlaceholderText(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        time->setClearButtonEnabled(true);
        time->setMinimumWidth(
            time->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 30);
    }
    named(m_from, "filterFrom");
    named(m_to, "filterTo");
    named(m_search, "filterSearch");
    m_search->setPlaceholderText(QStringLiteral("search"));
    m_search->setClearButtonEnabled(true);
    named(m_count, "filterCount");

    // Two rows, so the table fits a narrow screen.
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    for (QHBoxLayout* row : {first, second})
        row->setContentsMargins(6, 4, 6, 0);
    second->setContentsMargins(6, 4, 6, 4);
    const auto labelled = [&](QHBoxLayout* row, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        row->addWidget(label);
        row->addWidget(field, 1);
    };
    first->addWidget(m_outOfLimits);
    labelled(first, QStringLiteral("&Path:"), m_path);
    labelled(first, QStringLiteral("&Log:"), m_log);
    labelled(first, QStringLiteral("&Search:"), m_search);
    labelled(second, QStringLiteral("&From:"), m_from);
    labelled(second, QStringLiteral("&To:"), m_to);
    // What it says must not widen the window.
    m_count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    second->addWidget(m_count, 2);
    static_cast<QVBoxLayout*>(layout())->addLayout(first);
    static_cast<QVBoxLayout*>(layout())->addLayout(second);

    // Millions of rows are filtered once a field is done with, not at each key.
    for (QLineEdit* field : {m_path, m_from, m_to, m_search})
        connect(field, &QLineEdit::editingFinished, this, &BeaconTable::applyFilter);
    connect(m_outOfLimits, &QCheckBox::toggled, this, &BeaconTable::applyFilter);
    connect(m_log, &QComboBox::activated, this, &BeaconTable::applyFilter);
}

void BeaconTable::applyFilter() {
    BeaconFilter filter;
    filter.outOfLimitsOnly = m_outOfLimits->isChecked();
    filter.path = m_path->text();
    filter.log = m_log->currentIndex() - 1;
    filter.search = m_search->text();
    QStringList problems;
    const auto time = [&](QLineEdit* field, const char* end) -> std::optional<UnixSeconds> {
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const auto seconds = parseUtc(text.toStdString()); // the one stamp rule
        if (!seconds)
            problems << QStringLiteral("%1 \"%2\" is no UTC time").arg(QLatin1String(end), text);
        return seconds;
    };
    filter.from = time(m_from, "from");
    filter.to = time(m_to, "to");
    if (filter.to && m_to->text().trimmed().size() == 10)
        *filter.to += 86400 - 1; // a date alone is its whole day
    const BeaconFilter before = m_model->filter();
    if (filter.outOfLimitsOnly != before.outOfLimitsOnly || filter.path != before.path ||
        filter.log != before.log || filter.from != before.from || filter.to != before.to ||
        filter.search != before.search)
        m_model->setFilter(std::move(filter));
    showCount(problems.join(QStringLiteral("; ")));
}

void BeaconTable::fillLogs() {
    const BeaconList* beacons = m_model->store();
    QStringList names;
    if (beacons)
        for (const LogRange& log : beacons->logs())
            names << QFileInfo(QString::fromStdString(log.path)).fileName();
    QStringList shown;
    for (int i = 1; i < m_log->count(); ++i)
        shown << m_log->itemText(i);
    if (names == shown)
        return;
    const QSignalBlocker quiet(m_log);
    m_log->clear();
    m_log->addItem(QStringLiteral("all logs"));
    for (int i = 0; i < names.size(); ++i) {
        m_log->addItem(names[i]);
        m_log->setItemData(
            i + 1, QString::fromStdString(beacons->logs()[static_cast<std::size_t>(i)].path),
            Qt::ToolTipRole);
    }
    if (m_model->filter().log >= 0) // the logs of another store: the choice goes
        applyFilter();
}

void BeaconTable::showCount(const QString& problem) {
    const int rows = m_model->rowCount(), all = m_model->unfilteredCount();
    QString text = rows == all ? QStringLiteral("%1 beacons").arg(all)
                               : QStringLiteral("%1 of %2 beacons").arg(rows).arg(all);
    if (!problem.isEmpty())
        text += QStringLiteral(" - ") + problem;
    m_count->setText(text);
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

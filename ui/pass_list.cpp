#include "pass_list.h"

#include "table_fit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace vesk {

namespace {

QString utcText(UnixSeconds t) {
    const std::string text = isoUtc(t);
    return text.empty() ? QStringLiteral("-") : QString::fromStdString(text);
}

} // namespace

void PassListModel::setPasses(PassTable table) {
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int PassListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_table.passes.size());
}

int PassListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant PassListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && index.column() != 1 && index.column() != 2)
        return int(Qt::AlignRight | Qt::AlignVCenter); // numbers line up
    if (role != Qt::DisplayRole)
        return {};
    const Pass& p = m_table.passes[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case 0:
        return index.row() + 1;
    case 1:
        return utcText(p.start);
    case 2:
        return utcText(p.end);
    case 3:
        return p.beacons;
    case 4:
        return p.share ? QStringLiteral("%1%").arg(std::floor(*p.share * 100 + 0.5))
                       : QStringLiteral("-");
    default:
        return {};
    }
}

QVariant PassListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const headers[] = {"#", "Start (UTC)", "End (UTC)", "Beacons", "Received"};
    return section >= 0 && section < 5 ? QString::fromLatin1(headers[section]) : QVariant();
}

PassList::PassList(QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new PassListModel(this)), m_view(new QTableView(this)),
      m_gap(new QSpinBox(this)) {
    setObjectName(QStringLiteral("PassList"));
    setWindowTitle(QStringLiteral("Passes"));
    m_view->setObjectName(QStringLiteral("passTable"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_gap->setObjectName(QStringLiteral("passGapMinutes"));
    m_gap->setRange(1, 7 * 24 * 60);
    m_gap->setValue(static_cast<int>(defaultPassGapSeconds / 60));
    m_gap->setSuffix(QStringLiteral(" min"));
    // Typing "25" is one choice, not a pass table for "2" first.
    m_gap->setKeyboardTracking(false);
    connect(m_gap, &QSpinBox::valueChanged, this, &PassList::gapChanged);
    auto* gapRow = new QHBoxLayout;
    gapRow->setContentsMargins(6, 4, 6, 4);
    auto* gapLabel = new QLabel(QStringLiteral("A new pass after a gap of more than"), this);
    gapLabel->setBuddy(m_gap);
    gapRow->addWidget(gapLabel);
    gapRow->addWidget(m_gap);
    gapRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(gapRow);
    layout->addWidget(m_view);
    // Columns as wide as their contents, so no time or count is cut.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        fitColumns(*m_view, {}, m_fitted);
        fitWindowToColumns(*m_view);
    });
    // Only a chosen pass zooms: the view makes its first row current when it takes the focus,
    // and that is no choice of the operator's.
    const auto choose = [this](const QModelIndex& index) {
        const auto& passes = m_model->passes().passes;
        if (!index.isValid() || index.row() >= static_cast<int>(passes.size()))
            return;
        const Pass& p = passes[static_cast<std::size_t>(index.row())];
        emit passChosen(p.firstPosition, p.lastPosition);
    };
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, choose](const QItemSelection& selected) {
                if (!selected.isEmpty())
                    choose(selected.indexes().front());
            });
    // Enter or a double-click on the chosen pass zooms to it again.
    connect(m_view, &QAbstractItemView::activated, this, choose);
    resize(520, 300);
}

} // namespace vesk

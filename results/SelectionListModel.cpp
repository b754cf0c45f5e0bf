#include "results/SelectionListModel.h"

#include "results/TextBytes.h"

namespace mff {

namespace {

const std::string& cellText(const SelectionListModel::Row& row, int column)
{
    switch (column) {
    case SelectionListModel::Md5Column:
        return row.signature;
    case SelectionListModel::SizeColumn:
        return row.sizeText;
    default:
        return row.path;
    }
}

} // namespace

SelectionListModel::SelectionListModel(QObject* parent) : QAbstractTableModel(parent) {}

void SelectionListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void SelectionListModel::appendRow(Row row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void SelectionListModel::removeRowAt(int index)
{
    beginRemoveRows({}, index, index);
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
}

void SelectionListModel::setChecked(int index, bool checked)
{
    Row& r = m_rows[static_cast<std::size_t>(index)];
    if (r.checked == checked)
        return;
    r.checked = checked;
    const QModelIndex cell = createIndex(index, Md5Column);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
}

void SelectionListModel::replaceRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SelectionListModel::appendRows(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void SelectionListModel::removeRowsAt(const std::vector<int>& ascending)
{
    if (ascending.empty())
        return;
    // Contiguous runs, last first, so earlier positions stay valid.
    std::vector<std::pair<int, int>> runs;
    for (int row : ascending) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    // A few runs are plain removals. Many would cost a pass over the rows
    // and over every persistent index per run, so they become one layout
    // change that compacts the rows once and drops the removed indexes.
    constexpr std::size_t kMaxSeparateRuns = 64;
    if (runs.size() <= kMaxSeparateRuns) {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            beginRemoveRows({}, it->first, it->second);
            m_rows.erase(m_rows.begin() + it->first, m_rows.begin() + it->second + 1);
            endRemoveRows();
        }
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    std::vector<int> newRow(m_rows.size(), -1);
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (next < ascending.size() && static_cast<std::size_t>(ascending[next]) == i) {
            ++next;
            continue;
        }
        newRow[i] = static_cast<int>(kept);
        if (kept != i)
            m_rows[kept] = std::move(m_rows[i]);
        ++kept;
    }
    m_rows.resize(kept);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int row = newRow[static_cast<std::size_t>(index.row())];
        to << (row < 0 ? QModelIndex() : createIndex(row, index.column()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void SelectionListModel::reorderRows(const std::vector<int>& order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRow(m_rows.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_rows[static_cast<std::size_t>(order[i])]));
        newRow[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    m_rows = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to << createIndex(newRow[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SelectionListModel::setAllChecked(bool checked)
{
    for (Row& r : m_rows)
        r.checked = checked;
    emitCheckMarksChanged();
}

void SelectionListModel::invertAllChecked()
{
    for (Row& r : m_rows)
        r.checked = !r.checked;
    emitCheckMarksChanged();
}

void SelectionListModel::emitCheckMarksChanged()
{
    if (m_rows.empty())
        return;
    Q_EMIT dataChanged(createIndex(0, Md5Column), createIndex(rowCount() - 1, Md5Column), {Qt::CheckStateRole});
}

int SelectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SelectionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SelectionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return textFromBytes(cellText(r, index.column()));
    case BytesRole: {
        const std::string& text = cellText(r, index.column());
        return byteArrayFrom(text);
    }
    case Qt::CheckStateRole:
        if (index.column() == Md5Column)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

bool SelectionListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Md5Column || role != Qt::CheckStateRole)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant SelectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case Md5Column:
            return QStringLiteral("MD5");
        case SizeColumn:
            return QStringLiteral("Size");
        case PathColumn:
            return QStringLiteral("Path");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags SelectionListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Md5Column)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace mff

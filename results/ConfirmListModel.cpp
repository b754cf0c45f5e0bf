#include "results/ConfirmListModel.h"

#include "results/CompareRows.h"
#include "results/TextBytes.h"

#include <unordered_set>

namespace mff {

ConfirmListModel::ConfirmListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ConfirmListModel::replaceRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ConfirmListModel::setRows(std::vector<Row> rows, GroupCopies copies)
{
    m_copies = std::move(copies);
    replaceRows(std::move(rows));
}

int ConfirmListModel::everyCopyCheckedGroups() const
{
    std::unordered_set<std::string> groups;
    for (const Row& row : m_rows)
        if (row.everyCopyChecked)
            groups.insert(row.signature);
    return static_cast<int>(groups.size());
}

void ConfirmListModel::reorderRows(const std::vector<int>& order)
{
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    for (int from : order)
        sorted.push_back(std::move(m_rows[static_cast<std::size_t>(from)]));
    replaceRows(std::move(sorted));
}

int ConfirmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ConfirmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ConfirmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    const bool filename = index.column() == FilenameColumn;
    switch (role) {
    case Qt::DisplayRole:
        return textFromBytes(filename ? r.path : r.comment);
    case BytesRole: {
        const std::string& text = filename ? r.path : r.comment;
        return byteArrayFrom(text);
    }
    case Qt::ToolTipRole: {
        // Long paths are cut short in the view; the tooltip has them whole.
        QString tip = textFromBytes(filename ? r.path : r.comment);
        if (r.everyCopyChecked)
            tip += QStringLiteral("\nEvery copy of this file is checked.");
        return tip;
    }
    case Qt::BackgroundRole:
        return r.everyCopyChecked ? m_everyCopyBackground : QVariant();
    case EveryCopyCheckedRole:
        return r.everyCopyChecked;
    case ImageIndexRole:
        return filename ? QVariant(r.imageIndex) : QVariant();
    case Qt::DecorationRole:
        if (filename && r.imageIndex >= 0 && r.imageIndex < m_icons.size())
            return m_icons[r.imageIndex];
        return {};
    default:
        return {};
    }
}

QVariant ConfirmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == FilenameColumn)
        return QStringLiteral("Filename");
    if (section == CommentColumn)
        return QStringLiteral("Comment");
    return {};
}

Qt::ItemFlags ConfirmListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void sortConfirmList(ConfirmListModel& confirm, int column, SortState& state)
{
    state.SortMode = CompareMode::Text;
    std::vector<const std::string*> texts;
    texts.reserve(confirm.rows().size());
    for (const ConfirmListModel::Row& row : confirm.rows())
        texts.push_back(column == ConfirmListModel::FilenameColumn ? &row.path : &row.comment);
    confirm.reorderRows(sortedOrder(texts, column - 1, state));
    state.toggleReverse(column);
}

} // namespace mff

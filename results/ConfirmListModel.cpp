// SPDX-License-Identifier: MIT
#include "results/ConfirmListModel.h"

#include "results/CompareRows.h"
#include "results/TextBytes.h"

#include <unordered_set>

namespace mff {

ConfirmListModel::ConfirmListModel(QObject* parent)
    : RowTableModel({QStringLiteral("Filename"), QStringLiteral("Comment")}, parent)
{}

void ConfirmListModel::setRows(std::vector<Row> rows, GroupCopies copies)
{
    // The copies are replaced together with the rows, and clear passes empty ones for both.
    m_copies = std::move(copies);
    replaceRows(std::move(rows));
}

int ConfirmListModel::everyCopyCheckedGroups() const
{
    // A set of signatures counts each group once, however many of its rows are listed: three
    // checked copies of one group count as 1.
    std::unordered_set<std::string> groups;
    for (const Row& row : rows())
        if (row.everyCopyChecked)
            groups.insert(row.signature);
    return static_cast<int>(groups.size());
}

QVariant ConfirmListModel::data(const QModelIndex& index, int role) const
{
    const Row* r = rowAt(index);
    if (!r)
        return {};
    // Any column other than Filename reads the comment.
    const bool filename = index.column() == FilenameColumn;
    switch (role) {
    case Qt::DisplayRole:
        return textFromBytes(filename ? r->path : r->comment);
    case BytesRole: {
        const std::string& text = filename ? r->path : r->comment;
        return byteArrayFrom(text);
    }
    case Qt::ToolTipRole: {
        // Long paths are cut short in the view; the tooltip has them whole.
        QString tip = textFromBytes(filename ? r->path : r->comment);
        if (r->everyCopyChecked)
            tip += QStringLiteral("\nEvery copy of this file is checked.");
        return tip;
    }
    case Qt::BackgroundRole:
        // Rows whose copies are not all checked return an empty QVariant, which leaves the view's
        // default background.
        return r->everyCopyChecked ? m_everyCopyBackground : QVariant();
    case EveryCopyCheckedRole:
        return r->everyCopyChecked;
    case ImageIndexRole:
        return filename ? QVariant(r->imageIndex) : QVariant();
    case Qt::DecorationRole:
        // The image index is checked against the icon list, so a row shows no decoration until
        // setIcons supplies an entry for its index.
        if (filename && r->imageIndex >= 0 && r->imageIndex < m_icons.size())
            return m_icons[r->imageIndex];
        return {};
    default:
        return {};
    }
}

void sortConfirmList(ConfirmListModel& confirm, int column, SortState& state)
{
    // The confirm list always sorts as text, whatever mode the state held before.
    state.SortMode = CompareMode::Text;
    std::vector<const std::string*> texts;
    texts.reserve(confirm.rows().size());
    for (const ConfirmListModel::Row& row : confirm.rows())
        texts.push_back(column == ConfirmListModel::FilenameColumn ? &row.path : &row.comment);
    // sortedOrder takes a subIndex, so the column is shifted down by one: Filename, column 0,
    // becomes subIndex -1, and reversed() adds the one back.
    confirm.reorderRows(sortedOrder(texts, column - 1, state));
    // The flag is toggled after sorting, so the first click on a column sorts with the flag unset
    // and the next click sorts reversed.
    state.toggleReverse(column);
}

} // namespace mff

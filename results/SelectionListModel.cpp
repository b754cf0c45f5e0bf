// SPDX-License-Identifier: MIT
#include "results/SelectionListModel.h"

#include "results/TextBytes.h"

namespace mff {

namespace {

// Picks the stored bytes a column shows: column 0 the signature, 1 the size text, and any other
// column the path. The reference points into the row, so it is good only while that row stays in
// the model.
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

SelectionListModel::SelectionListModel(QObject* parent)
    : RowTableModel({QStringLiteral("MD5"), QStringLiteral("Size"), QStringLiteral("Path")}, parent)
{
    // A reset (replaceRows, clear, a new set of rows) brings rows nobody has marked yet, so the
    // by-hand flag drops with it. Appending rows keeps the flag as it was.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_marksSetByHand = false; });
}

// The index must be a row in range, since it is not checked. A signal goes out only when the mark
// really changes, and it covers just the MD5 cell.
void SelectionListModel::setChecked(int index, bool checked)
{
    Row& r = editableRows()[static_cast<std::size_t>(index)];
    // A protected row may be unchecked but never checked: asking for true gives false.
    checked = checked && !r.isProtected;
    if (r.checked == checked)
        return;
    r.checked = checked;
    const QModelIndex cell = createIndex(index, Md5Column);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
}

void SelectionListModel::setAllChecked(bool checked)
{
    // One pass over the rows, then a single dataChanged over the MD5 column, rather than one
    // signal per row on large lists.
    for (Row& r : editableRows())
        r.checked = checked && !r.isProtected;
    emitCheckMarksChanged();
}

void SelectionListModel::invertAllChecked()
{
    // Protected rows stay unchecked: a checked free row becomes unchecked, an unchecked free row
    // becomes checked, and a protected row stays unchecked either way.
    for (Row& r : editableRows())
        r.checked = !r.checked && !r.isProtected;
    emitCheckMarksChanged();
}

void SelectionListModel::setAllMarks(const std::vector<bool>& marks)
{
    std::vector<Row>& all = editableRows();
    // Only the first min(rows, marks) rows change; when marks is shorter, the rows after it keep
    // their marks.
    for (std::size_t i = 0; i < all.size() && i < marks.size(); ++i)
        all[i].checked = marks[i] && !all[i].isProtected;
    emitCheckMarksChanged();
}

void SelectionListModel::setProtection(const std::function<bool(const std::string&)>& isProtected)
{
    bool changed = false;
    for (Row& r : editableRows()) {
        const bool now = isProtected(r.path);
        if (r.isProtected == now)
            continue;
        r.isProtected = now;
        // A row that becomes protected loses its mark. A row that stops being protected stays
        // unchecked until something checks it.
        r.checked = r.checked && !now;
        changed = true;
    }
    // The change spans all three columns because the tooltip belongs to every cell of the row,
    // while the icon, the box and ProtectedRole belong to the MD5 cell.
    if (changed && !rows().empty())
        Q_EMIT dataChanged(createIndex(0, Md5Column), createIndex(rowCount() - 1, PathColumn),
                           {Qt::CheckStateRole, Qt::DecorationRole, Qt::ToolTipRole, ProtectedRole});
}

void SelectionListModel::emitCheckMarksChanged()
{
    // On an empty list createIndex(rowCount() - 1) would be row -1, so nothing is emitted.
    if (rows().empty())
        return;
    Q_EMIT dataChanged(createIndex(0, Md5Column), createIndex(rowCount() - 1, Md5Column), {Qt::CheckStateRole});
}

QVariant SelectionListModel::data(const QModelIndex& index, int role) const
{
    const Row* r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Bytes that are not UTF-8 show as replacement characters here; BytesRole hands out the
        // exact bytes instead.
        return textFromBytes(cellText(*r, index.column()));
    case BytesRole: {
        const std::string& text = cellText(*r, index.column());
        return byteArrayFrom(text);
    }
    case Qt::CheckStateRole:
        if (index.column() == Md5Column)
            return r->checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        return r->isProtected && index.column() == Md5Column ? m_protectedIcon : QVariant();
    case Qt::ToolTipRole:
        return r->isProtected ? QVariant(QString::fromLatin1(kProtectedHint)) : QVariant();
    case ProtectedRole:
        return r->isProtected;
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
    // Views call this for a box the user clicked or toggled with a key.
    const bool checked = value.toInt() == Qt::Checked;
    // Checking a protected row is refused with false. Unchecking it passes through, since it is
    // already unchecked.
    if (checked && row(index.row()).isProtected)
        return false;
    // The flag is set only when the click really changes the mark, so a toggle to the same state
    // leaves it as it was.
    if (row(index.row()).checked != checked)
        m_marksSetByHand = true;
    setChecked(index.row(), checked);
    return true;
}

QVariant SelectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return RowTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags SelectionListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = RowTableModel::flags(index);
    // Without the user-checkable flag, a view does not let the user toggle a protected row's box.
    if (index.isValid() && index.column() == Md5Column && !row(index.row()).isProtected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace mff

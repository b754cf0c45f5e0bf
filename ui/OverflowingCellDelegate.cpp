// SPDX-License-Identifier: MIT
#include "ui/OverflowingCellDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

namespace mff {

namespace {

// A cell holding only blanks counts as empty, so it can be covered by text from its left and it
// never stops a span.
bool isBlank(const QModelIndex& index)
{
    return index.data(Qt::DisplayRole).toString().trimmed().isEmpty();
}

} // namespace

OverflowingCellDelegate::OverflowingCellDelegate(int firstColumn, QTreeView* view)
    : ReadableItemDelegate(view), m_firstColumn(firstColumn), m_view(view)
{}

QModelIndex OverflowingCellDelegate::coveringCell(const QModelIndex& index) const
{
    // Cells before m_firstColumn and cells with text of their own show themselves. A blank cell
    // looks leftward for text, never past m_firstColumn. For example, with m_firstColumn 1 and a
    // row of "", "msg", "", "", column 3 is covered by column 1.
    if (!index.isValid() || index.column() <= m_firstColumn || !isBlank(index))
        return index;
    for (int column = index.column() - 1; column >= m_firstColumn; --column) {
        const QModelIndex left = index.siblingAtColumn(column);
        if (!isBlank(left))
            return left;
    }
    // Every cell to the left is blank, so the cell shows itself.
    return index;
}

bool OverflowingCellDelegate::overflows(const QModelIndex& index) const
{
    // Only a non-blank cell from m_firstColumn on whose next column exists and is blank runs on.
    if (!index.isValid() || index.column() < m_firstColumn || isBlank(index))
        return false;
    const QModelIndex next = index.siblingAtColumn(index.column() + 1);
    return next.isValid() && isBlank(next);
}

QRect OverflowingCellDelegate::spanRect(const QModelIndex& cell, const QRect& rowBand) const
{
    const QHeaderView* header = m_view->header();
    const int left = header->sectionViewportPosition(cell.column());
    int right = left + header->sectionSize(cell.column());
    // The right edge grows over each following blank, visible column. It stops at the first cell
    // with text or the first hidden column. A blank cell, or one before m_firstColumn, keeps its
    // own width.
    if (!isBlank(cell) && cell.column() >= m_firstColumn) {
        const int columns = cell.model()->columnCount(cell.parent());
        for (int column = cell.column() + 1; column < columns; ++column) {
            const QModelIndex next = cell.siblingAtColumn(column);
            if (!isBlank(next) || header->isSectionHidden(column))
                break;
            right = header->sectionViewportPosition(column) + header->sectionSize(column);
        }
    }
    return QRect(left, rowBand.top(), right - left, rowBand.height());
}

void OverflowingCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const QModelIndex cover = coveringCell(index);
    const QRect span = spanRect(cover, option.rect);
    // A cell that is neither covered nor running on paints as usual.
    if (cover == index && span == option.rect) {
        ReadableItemDelegate::paint(painter, option, index);
        return;
    }
    // The covering text, laid out in its whole room and shown through this
    // cell's own.
    QStyleOptionViewItem spanned = option;
    spanned.rect = span;
    painter->save();
    // The clip limits this paint to the cell's own rectangle, so each cell draws only its share of
    // the covering text.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    ReadableItemDelegate::paint(painter, spanned, cover);
    painter->restore();
}

bool OverflowingCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // The tooltip measures the covering text against its whole span, so it appears only when the
    // text is cut even there.
    const QModelIndex cover = coveringCell(index);
    QStyleOptionViewItem spanned = option;
    spanned.rect = spanRect(cover, option.rect);
    return ReadableItemDelegate::helpEvent(event, view, spanned, cover);
}

} // namespace mff

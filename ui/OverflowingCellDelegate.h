// SPDX-License-Identifier: MIT
#pragma once

// The item delegate of the activity log: a cell's text runs on over the
// empty cells to its right, as in a spreadsheet, so a long message whose row
// has no file and no comment is not cut at its own column's edge. Every cell
// paints its share of the text that covers it, so any part of the row can be
// repainted alone; the tooltip of a cut text measures it against the whole
// room it has.

#include "ui/ReadableItemDelegate.h"

class QTreeView;

namespace mff {

class OverflowingCellDelegate : public ReadableItemDelegate
{
    Q_OBJECT

public:
    // Cells of columns from firstColumn on overflow; those before never do,
    // and are never covered.
    OverflowingCellDelegate(int firstColumn, QTreeView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The cell whose text shows at index: itself, or the nearest cell to its
    // left that runs over it.
    QModelIndex coveringCell(const QModelIndex& index) const;
    // Whether a cell's text runs on into the next column.
    bool overflows(const QModelIndex& index) const;
    // The room of a cell and of the empty cells it covers, in the row's band.
    QRect spanRect(const QModelIndex& cell, const QRect& rowBand) const;

private:
    int m_firstColumn;
    QTreeView* m_view;
};

} // namespace mff

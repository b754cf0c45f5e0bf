// SPDX-License-Identifier: MIT
#pragma once

// The item delegate of the window's lists (lvSelection, Lista, lvLog): rows
// at least as tall as a line of the view's font plus the style's margins
// above and below, whatever the font and its size, so that underscores,
// descenders and accents stay clear of the grid lines; a cell whose text is
// cut short shows the whole text as its tooltip, and a cell of blanks stays
// blank instead of showing an ellipsis.

#include <QStyledItemDelegate>

namespace mff {

class ReadableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace mff

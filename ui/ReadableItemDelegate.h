// SPDX-License-Identifier: MIT
#pragma once

// The item delegate of the window's lists (lvSelection, Lista, lvLog): rows
// at least as tall as a line of the view's font plus the style's margins
// above and below, whatever the font and its size, so that underscores,
// descenders and accents stay clear of the grid lines; a cell whose text is
// cut short shows the whole text as its tooltip, and a cell of blanks stays
// blank instead of showing an ellipsis. A check box with a hint of its own
// (CheckHintRole) shows it while the pointer is over the box.

#include <QStyledItemDelegate>

namespace mff {

class ReadableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The tooltip of a cell's check box, where it differs from the cell's.
    static constexpr int CheckHintRole = Qt::UserRole + 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/SelectionStripes.h"

#include "ui/PaletteTone.h"

namespace mff {

QColor SelectionStripeDelegate::rowBackground(int row)
{
    // Red 238, green 238, blue 255.
    static const QColor paleBlue(238, 238, 255);
    return row % 2 != 0 ? paleBlue : QColor(Qt::white);
}

void SelectionStripeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    ReadableItemDelegate::initStyleOption(option, index);
    if (isDarkPalette(option->palette)) {
        // Black on white would glare on a dark desktop: the palette's own
        // base and alternate base, with its text colour.
        option->backgroundBrush =
            option->palette.brush(index.row() % 2 != 0 ? QPalette::AlternateBase : QPalette::Base);
        return;
    }
    option->backgroundBrush = rowBackground(index.row());
    option->palette.setColor(QPalette::Text, Qt::black);
}

} // namespace mff

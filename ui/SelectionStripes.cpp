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

QColor SelectionStripeDelegate::darkStripe(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    if (alternate != base)
        return alternate;
    // Some dark styles (Adwaita-Dark) give both the same colour, and the
    // stripes would vanish: a shade of the text over the base keeps them.
    const QColor text = palette.color(QPalette::Text);
    const auto mix = [](int from, int to) { return from + (to - from) * 8 / 100; };
    return QColor(mix(base.red(), text.red()), mix(base.green(), text.green()), mix(base.blue(), text.blue()));
}

void SelectionStripeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    ReadableItemDelegate::initStyleOption(option, index);
    if (isDarkPalette(option->palette)) {
        // Black on white would glare on a dark desktop: the palette's own
        // base and alternate base, with its text colour.
        option->backgroundBrush =
            index.row() % 2 != 0 ? darkStripe(option->palette) : option->palette.brush(QPalette::Base);
        return;
    }
    option->backgroundBrush = rowBackground(index.row());
    option->palette.setColor(QPalette::Text, Qt::black);
}

} // namespace mff

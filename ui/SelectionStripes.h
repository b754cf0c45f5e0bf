// SPDX-License-Identifier: MIT
#pragma once

// The row colours of lvSelection: black text, white on even positions and
// pale blue on odd ones; under a dark palette its text colour on its base
// and alternate base (or, where the two are the same, a shade of the text
// over the base). The position is the row's place when it is painted,
// so the stripes stay put whatever order the rows are sorted in.

#include "ui/ReadableItemDelegate.h"

#include <QColor>
#include <QPalette>

namespace mff {

class SelectionStripeDelegate : public ReadableItemDelegate
{
    Q_OBJECT

public:
    using ReadableItemDelegate::ReadableItemDelegate;

    static QColor rowBackground(int row);
    // The odd rows' colour under a dark palette.
    static QColor darkStripe(const QPalette& palette);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace mff

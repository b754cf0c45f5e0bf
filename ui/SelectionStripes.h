#pragma once

// The row colours of lvSelection: black text, white on even positions and
// pale blue on odd ones. The position is the row's place when it is painted,
// so the stripes stay put whatever order the rows are sorted in.

#include <QColor>
#include <QStyledItemDelegate>

namespace mff {

class SelectionStripeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor rowBackground(int row);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace mff

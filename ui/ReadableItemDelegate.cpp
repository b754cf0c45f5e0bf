// SPDX-License-Identifier: MIT
#include "ui/ReadableItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace mff {

namespace {

int minimumRowHeight(const QFontMetrics& metrics, const QStyle* style, const QWidget* view)
{
    // The style's own item layout leaves no room above or below the text,
    // and the lists draw their grid line on a row's last pixel: give the
    // text the focus frame's margin on both sides, and the grid line a
    // pixel of its own.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, view);
    return metrics.lineSpacing() + 2 * margin + 1;
}

} // namespace

QSize ReadableItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QWidget* view = option.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    size.setHeight(std::max(size.height(), minimumRowHeight(option.fontMetrics, style, view)));
    return size;
}

void ReadableItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The log's first row holds 40 blanks; cut short, they would read "…".
    if (option->text.trimmed().isEmpty())
        option->text.clear();
}

bool ReadableItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (const QVariant checkHint = index.data(CheckHintRole); checkHint.isValid()) {
        QStyleOptionViewItem box = option;
        initStyleOption(&box, index);
        const QStyle* style = view->style();
        const QRect boxRect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, view);
        if (boxRect.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), checkHint.toString(), view->viewport(), boxRect);
            return true;
        }
    }
    // A tooltip set by the model wins; otherwise the cell's text, when the
    // cell is too narrow to show all of it.
    if (index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QSize needed = QStyledItemDelegate::sizeHint(option, index);
    if (text.trimmed().isEmpty() || needed.width() <= option.rect.width()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}

} // namespace mff

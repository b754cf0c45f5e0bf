// SPDX-License-Identifier: MIT
#include "ui/HintedView.h"

#include "ui/ReadableItemDelegate.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace mff {

namespace {

// A layout may take at most this share of the time between two of them.
constexpr qint64 kLayoutCostFactor = 20;
constexpr qint64 kMinLayoutIntervalMs = 100;

class SelectedIconDelegate : public QStyledItemDelegate
{
public:
    SelectedIconDelegate(const QIcon& icon, QObject* parent) : QStyledItemDelegate(parent), m_icon(icon) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if ((option->state & QStyle::State_Selected) && (option->features & QStyleOptionViewItem::HasDecoration))
            option->icon = m_icon;
    }

private:
    QIcon m_icon;
};

} // namespace

HintedView::HintedView(Variant variant, QWidget* parent) : QTreeView(parent), m_variant(variant)
{
    setUniformRowHeights(true);
    if (variant != Variant::Tree) {
        setRootIsDecorated(false);
        setItemDelegate(new ReadableItemDelegate(this));
    }
    m_layoutTimer.setSingleShot(true);
    connect(&m_layoutTimer, &QTimer::timeout, this, &HintedView::layoutIfPending);
    m_sinceLayout.start();
}

bool HintedView::showsHint() const
{
    if (m_variant == Variant::Plain)
        return false;
    return !model() || model()->rowCount(rootIndex()) == 0;
}

QSize HintedView::cellSizeHint(const QModelIndex& index) const
{
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (!delegate || !index.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return delegate->sizeHint(option, index);
}

void HintedView::setSelectedIcon(const QIcon& icon)
{
    setItemDelegate(new SelectedIconDelegate(icon, this));
}

void HintedView::setDeferredLayout(bool deferred)
{
    m_deferLayout = deferred;
    if (!deferred) {
        m_layoutTimer.stop();
        flushLayout();
    }
}

void HintedView::flushLayout()
{
    if (!m_layoutPending)
        return;
    if (isVisible())
        doItemsLayout();
    else
        scheduleDelayedItemsLayout();
    m_layoutPending = false;
}

void HintedView::layoutIfPending()
{
    flushLayout();
}

void HintedView::doItemsLayout()
{
    QElapsedTimer cost;
    cost.start();
    QTreeView::doItemsLayout();
    m_lastLayoutCostNs = cost.nsecsElapsed();
    m_sinceLayout.restart();
    m_layoutPending = false;
}

void HintedView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!m_deferLayout) {
        QTreeView::rowsInserted(parent, start, end);
        return;
    }
    // Skip QTreeView's own handling, which schedules a complete relayout for
    // the next turn of the loop; the rows laid out so far stay valid because
    // rows are only appended meanwhile.
    QAbstractItemView::rowsInserted(parent, start, end);
    m_layoutPending = true;
    if (!m_layoutTimer.isActive()) {
        const qint64 interval = std::max(kMinLayoutIntervalMs, kLayoutCostFactor * m_lastLayoutCostNs / 1'000'000);
        m_layoutTimer.start(int(std::max<qint64>(0, interval - m_sinceLayout.elapsed())));
    }
}

bool HintedView::event(QEvent* event)
{
    // An open editor ends its edit with Enter; without this, the window's
    // Enter shortcut (Start) would take the key first, as the line edit
    // leaves Enter to shortcuts.
    if (event->type() == QEvent::ShortcutOverride && isEditing()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void HintedView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // What the Menu key sends: a keyboard context-menu request, at the
        // current item when it is in sight, else amid the view.
        const QRect current = visualRect(currentIndex());
        const QPoint at = current.isValid() && viewport()->rect().intersects(current) ? current.center()
                                                                                      : viewport()->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at), event->modifiers());
        QCoreApplication::sendEvent(viewport(), &request);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void HintedView::paintEvent(QPaintEvent* event)
{
    if (m_variant == Variant::List)
        m_gridLines = model() && model()->rowCount(rootIndex()) > 0;
    if (showsHint()) {
        // The hint is centred on the whole view, frame and header included,
        // and painted in the part of it that the viewport covers.
        QPainter painter(viewport());
        const QRect viewRect(viewport()->mapTo(this, QPoint(0, 0)) * -1, size());
        m_hint.paint(painter, viewRect, viewport(), palette());
        return;
    }
    QTreeView::paintEvent(event);
}

void HintedView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, option, index);
    if (!m_gridLines)
        return;
    QStyleOptionViewItem gridOption = option;
    const QColor color =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &gridOption, this)));
    painter->save();
    painter->setPen(color);
    const QRect& r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    const QHeaderView* h = header();
    for (int section = 0; section < h->count(); ++section) {
        if (h->isSectionHidden(section))
            continue;
        const int x = h->sectionViewportPosition(section) + h->sectionSize(section) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

} // namespace mff

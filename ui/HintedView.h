// SPDX-License-Identifier: MIT
#pragma once

// The tree and list views of the window (TreeView1, lvSelection, Lista,
// lvLog): a QTreeView that paints the drag-and-drop hint while it is empty,
// draws grid lines while a list has rows, gives a list readable rows (see
// ReadableItemDelegate), can show one fixed icon on the selected item, keeps
// Enter for its in-place editor while one is open, and can hold back its
// relayout while a search run appends thousands of rows. Shift+F10 opens its
// context menu, as the Menu key does.

#include "ui/EmptyViewHint.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <QTreeView>

namespace mff {

class HintedView : public QTreeView
{
    Q_OBJECT

public:
    enum class Variant
    {
        Tree,  // hint while the tree has no node
        List,  // hint while the list has no row; grid lines while it has
        Plain, // neither
    };

    explicit HintedView(Variant variant, QWidget* parent = nullptr);

    Variant variant() const { return m_variant; }
    bool gridLines() const { return m_gridLines; }
    bool showsHint() const;
    // Whether an in-place editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    const EmptyViewHint& hint() const { return m_hint; }

    // The size the cell asks for, as the view would lay it out.
    QSize cellSizeHint(const QModelIndex& index) const;

    // The icon every selected item shows, whatever its own.
    void setSelectedIcon(const QIcon& icon);

    // While on, appended rows are laid out at a bounded rate instead of at
    // every turn of the event loop: Qt lays out a whole tree again for each
    // row appended under an expanded node, which made a run with 20,000
    // groups quadratic. Only for append-only periods (a search run); turning
    // it off lays out at once.
    void setDeferredLayout(bool deferred);
    bool deferredLayout() const { return m_deferLayout; }
    // Lays out now if appended rows are waiting.
    void flushLayout();

    void doItemsLayout() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void layoutIfPending();

    Variant m_variant;
    bool m_gridLines = false;
    EmptyViewHint m_hint;
    bool m_deferLayout = false;
    bool m_layoutPending = false;
    qint64 m_lastLayoutCostNs = 0;
    QElapsedTimer m_sinceLayout;
    QTimer m_layoutTimer;
};

} // namespace mff

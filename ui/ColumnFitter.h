// SPDX-License-Identifier: MIT
#pragma once

// Keeps chosen columns of a view as wide as their widest entry (and their
// caption), or as a share of the view's width where a column is given a
// limit. Appended rows are measured one by one as they arrive; anything
// else that changes the rows (reset, removal, sorting) is measured again
// once, at the next turn of the event loop.

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class QTreeView;

namespace mff {

class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    ColumnFitter(QTreeView* view, QList<int> columns);

    // Measures every row again now.
    void refit();

    // Caps the column at this share (0 to 1) of the view's visible width
    // less the columns that are neither fitted here nor stretched to fill
    // the rest, but never below its caption: a longer entry is shown cut
    // short, so that the columns after it stay in view.
    void setMaximumShare(int column, double share);

    // Only cells for which this holds are measured; a cell whose text runs
    // on over its empty neighbours (OverflowingCellDelegate) needs no width
    // of its own.
    void setMeasuredCells(std::function<bool(const QModelIndex&)> measured);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measureRows(int first, int last);
    void apply();
    int textWidth(const QString& text) const;

    QTreeView* m_view;
    QList<int> m_columns;
    QList<int> m_widths;
    QList<int> m_captionWidths;
    QHash<int, double> m_maximumShares;
    std::function<bool(const QModelIndex&)> m_measured;
    // The view's viewport, once resizes are watched.
    QObject* m_viewport = nullptr;
    QTimer m_refitTimer;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/ColumnFitter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace mff {

ColumnFitter::ColumnFitter(QTreeView* view, QList<int> columns)
    : QObject(view), m_view(view), m_columns(std::move(columns)), m_widths(m_columns.size(), 0),
      m_captionWidths(m_columns.size(), 0)
{
    // A zero-interval single-shot timer gathers any number of change signals within one turn of
    // the event loop into a single refit.
    m_refitTimer.setSingleShot(true);
    m_refitTimer.setInterval(0);
    connect(&m_refitTimer, &QTimer::timeout, this, &ColumnFitter::refit);
    QAbstractItemModel* model = view->model();
    Q_ASSERT(model);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        // Only top-level rows are measured, and not while a refit is pending, since that refit
        // measures every row anyway.
        if (!parent.isValid() && !m_refitTimer.isActive()) {
            measureRows(first, last);
            apply();
        }
    });
    auto later = [this] { m_refitTimer.start(); };
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this, later);
    refit();
}

int ColumnFitter::textWidth(const QString& text) const
{
    // Besides the text, the width takes the focus frame's margin plus one on each side, and four
    // more pixels.
    const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    return QFontMetrics(m_view->font()).horizontalAdvance(text) + 2 * margin + 4;
}

void ColumnFitter::measureRows(int first, int last)
{
    const QAbstractItemModel* model = m_view->model();
    for (int i = 0; i < m_columns.size(); ++i) {
        // Starts from the width so far, so added rows only ever widen a column.
        int widest = m_widths[i];
        for (int row = first; row <= last; ++row) {
            const QModelIndex cell = model->index(row, m_columns[i]);
            // Without a predicate, every cell is measured.
            if (!m_measured || m_measured(cell))
                widest = std::max(widest, textWidth(cell.data().toString()));
        }
        m_widths[i] = widest;
    }
}

void ColumnFitter::refit()
{
    // Stopping the timer drops a refit already queued, which would only repeat this one.
    m_refitTimer.stop();
    const QAbstractItemModel* model = m_view->model();
    for (int i = 0; i < m_columns.size(); ++i) {
        m_captionWidths[i] = textWidth(model->headerData(m_columns[i], Qt::Horizontal).toString());
        // Widths start again from the caption, so a column may grow narrower after rows are
        // removed.
        m_widths[i] = m_captionWidths[i];
    }
    if (model->rowCount() > 0)
        measureRows(0, model->rowCount() - 1);
    apply();
}

void ColumnFitter::setMaximumShare(int column, double share)
{
    // The viewport is watched only from the first share on, since only capped widths depend on its
    // size.
    if (m_maximumShares.isEmpty()) {
        m_viewport = m_view->viewport();
        m_viewport->installEventFilter(this);
    }
    m_maximumShares.insert(column, share);
    apply();
}

void ColumnFitter::setMeasuredCells(std::function<bool(const QModelIndex&)> measured)
{
    m_measured = std::move(measured);
    refit();
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the pointer kept: events reach the filter while the view
    // is being destroyed, when its own members may no longer be called.
    if (event->type() == QEvent::Resize && watched == m_viewport)
        apply();
    return QObject::eventFilter(watched, event);
}

void ColumnFitter::apply()
{
    QHeaderView* header = m_view->header();
    int sharedWidth = m_view->viewport()->width();
    if (!m_maximumShares.isEmpty()) {
        // The section shown last, in visual order, is the one that is stretched.
        const int last = header->logicalIndex(header->count() - 1);
        for (int section = 0; section < header->count(); ++section) {
            const bool stretched = section == last && header->stretchLastSection();
            if (!m_columns.contains(section) && !stretched && !header->isSectionHidden(section))
                sharedWidth -= header->sectionSize(section);
        }
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        int width = m_widths[i];
        if (const auto share = m_maximumShares.constFind(m_columns[i]); share != m_maximumShares.constEnd())
            width = std::max(m_captionWidths[i], std::min(width, int(*share * sharedWidth)));
        // A section is resized only when its width changes, so an unchanged header is left alone.
        if (header->sectionSize(m_columns[i]) != width)
            header->resizeSection(m_columns[i], width);
    }
}

} // namespace mff

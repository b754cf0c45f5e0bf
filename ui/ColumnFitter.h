#pragma once

// Keeps chosen columns of a view as wide as their widest entry (and their
// caption). Appended rows are measured one by one as they arrive; anything
// else that changes the rows (reset, removal, sorting) is measured again
// once, at the next turn of the event loop.

#include <QList>
#include <QObject>
#include <QTimer>

class QTreeView;

namespace mff {

class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    ColumnFitter(QTreeView* view, QList<int> columns);

    // Measures every row again now.
    void refit();

private:
    void measureRows(int first, int last);
    void apply();
    int textWidth(const QString& text) const;

    QTreeView* m_view;
    QList<int> m_columns;
    QList<int> m_widths;
    QTimer m_refitTimer;
};

} // namespace mff

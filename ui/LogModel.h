#pragma once

// The rows of the activity log (lvLog). Rows are only ever appended. Each
// keeps its texts as the bytes it was given, so a double-click can act on
// the exact path even where the display had to replace invalid UTF-8.

#include "reporting/ActivityView.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace mff {

class LogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        TimeColumn = 0,
        InfoColumn = 1,
        FileColumn = 2,
        CommentColumn = 3,
    };
    enum Role
    {
        // The cell's text as the bytes the program holds.
        BytesRole = Qt::UserRole + 1,
        LevelRole,
    };

    explicit LogModel(QObject* parent = nullptr);

    void append(const LogRow& row);
    const LogRow& row(int index) const { return m_rows[std::size_t(index)]; }
    const std::vector<LogRow>& rows() const { return m_rows; }

    // One icon per level, Ready to Error (ImageList2).
    void setIcons(QList<QIcon> icons) { m_icons = std::move(icons); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<LogRow> m_rows;
    QList<QIcon> m_icons;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The rows of the activity log (lvLog). Rows are only ever appended. Each
// keeps its texts as the bytes it was given, so a double-click can act on
// the exact path even where the display had to replace invalid UTF-8.

#include "reporting/ActivityView.h"
#include "results/RowTableModel.h"

#include <QIcon>

namespace mff {

class LogModel : public RowTableModel<LogRow>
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

    using RowTableModel::appendRow;

    // One icon per level, Ready to Error (ImageList2).
    void setIcons(QList<QIcon> icons) { m_icons = std::move(icons); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<QIcon> m_icons;
};

} // namespace mff

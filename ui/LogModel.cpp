// SPDX-License-Identifier: MIT
#include "ui/LogModel.h"

#include "results/TextBytes.h"
#include "ui/DisplayText.h"

namespace mff {

namespace {

// Maps a column to the row's text; any column past the file column, not only the comment column,
// yields the comment.
const std::string& cellText(const LogRow& row, int column)
{
    switch (column) {
    case LogModel::TimeColumn:
        return row.time;
    case LogModel::InfoColumn:
        return row.info;
    case LogModel::FileColumn:
        return row.file;
    default:
        return row.comment;
    }
}

} // namespace

// The captions follow the order of the Column values, Time at 0 to Comment at 3.
LogModel::LogModel(QObject* parent)
    : RowTableModel(
          {QStringLiteral("Time"), QStringLiteral("Info"), QStringLiteral("Directory/File"), QStringLiteral("Comment")},
          parent)
{}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    const LogRow* r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        return displayText(cellText(*r, index.column()));
    }
    // The same cell as the display role, but as the unconverted bytes the row holds.
    case BytesRole: {
        const std::string& text = cellText(*r, index.column());
        return byteArrayFrom(text);
    }
    case LevelRole:
        return int(r->level);
    case Qt::DecorationRole: {
        const int level = int(r->level);
        // Only the time column shows the icon. A level with no icon set, for example level 3 when
        // only three icons were given, shows none.
        if (index.column() == TimeColumn && level >= 0 && level < m_icons.size())
            return m_icons[level];
        return {};
    }
    default:
        return {};
    }
}

} // namespace mff

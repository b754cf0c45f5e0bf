#include "ui/LogModel.h"

#include "results/TextBytes.h"
#include "ui/DisplayText.h"

namespace mff {

namespace {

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

LogModel::LogModel(QObject* parent) : QAbstractTableModel(parent) {}

void LogModel::append(const LogRow& row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    endInsertRows();
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LogRow& r = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        return displayText(cellText(r, index.column()));
    }
    case BytesRole: {
        const std::string& text = cellText(r, index.column());
        return byteArrayFrom(text);
    }
    case LevelRole:
        return int(r.level);
    case Qt::DecorationRole: {
        const int level = int(r.level);
        if (index.column() == TimeColumn && level >= 0 && level < m_icons.size())
            return m_icons[level];
        return {};
    }
    default:
        return {};
    }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return QStringLiteral("Time");
    case InfoColumn:
        return QStringLiteral("Info");
    case FileColumn:
        return QStringLiteral("Directory/File");
    case CommentColumn:
        return QStringLiteral("Comment");
    default:
        return {};
    }
}

Qt::ItemFlags LogModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/FolderListModel.h"

#include "engine/walk/DirectoryWalk.h"
#include "engine/walk/FolderList.h"
#include "results/TextBytes.h"
#include "ui/DisplayText.h"

#include <QFile>

namespace mff {

FolderListModel::FolderListModel(QObject* parent) : QAbstractListModel(parent) {}

void FolderListModel::setEntries(std::vector<std::string> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int FolderListModel::addDropped(const std::vector<std::string>& dropped, FileSystem& fs)
{
    int notFolders = 0;
    for (const std::string& item : dropped) {
        if (item.empty() || !fs.directoryExists(WithTrailingBackslash(item, fs.separator())))
            ++notFolders;
    }
    std::vector<std::string> entries = m_entries;
    addDroppedFolders(entries, dropped, fs);
    setEntries(std::move(entries));
    return notFolders;
}

void FolderListModel::clear()
{
    setEntries({});
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::string& entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(entry);
    case Qt::EditRole:
        return QString::fromUtf8(entry.data(), qsizetype(entry.size()));
    case BytesRole:
        return byteArrayFrom(entry);
    default:
        return {};
    }
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::EditRole)
        return false;
    std::string& entry = m_entries[std::size_t(index.row())];
    // An editor that is closed unchanged must not rewrite bytes that the text
    // could not represent.
    const QString text = value.toString();
    if (text == QString::fromUtf8(entry.data(), qsizetype(entry.size())))
        return true;
    const QByteArray bytes = QFile::encodeName(text);
    entry.assign(bytes.constData(), std::size_t(bytes.size()));
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, BytesRole});
    return true;
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return QStringLiteral("Directories (Drag'n drop)");
    return {};
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace mff

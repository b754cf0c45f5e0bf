// SPDX-License-Identifier: MIT
#include "ui/FolderListModel.h"

#include "engine/walk/DirectoryWalk.h"
#include "engine/walk/FolderList.h"
#include "results/TextBytes.h"
#include "ui/DisplayText.h"
#include "ui/ReadableItemDelegate.h"

#include <QFile>
#include <algorithm>

namespace mff {

FolderListModel::FolderListModel(QObject* parent) : QAbstractListModel(parent) {}

// A reset replaces every row, and m_protected is rebuilt with one unset mark per entry, so the two
// vectors keep the same length.
void FolderListModel::setEntries(std::vector<std::string> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_protected.assign(m_entries.size(), 0);
    endResetModel();
}

// row must be in range; nothing is emitted when the mark already matches.
void FolderListModel::setProtected(int row, bool isProtected)
{
    char& mark = m_protected[std::size_t(row)];
    if ((mark != 0) == isProtected)
        return;
    mark = isProtected ? 1 : 0;
    const QModelIndex cell = index(row);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
}

// The entries come in row order.
std::vector<std::string> FolderListModel::protectedEntries() const
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_protected[i])
            entries.push_back(m_entries[i]);
    return entries;
}

int FolderListModel::addDropped(const std::vector<std::string>& dropped, FileSystem& fs)
{
    // Counted before the merge: an empty item, or one that is not an existing directory once a
    // trailing separator is added, adds one to the returned count.
    int notFolders = 0;
    for (const std::string& item : dropped) {
        if (item.empty() || !fs.directoryExists(WithTrailingBackslash(item, fs.separator())))
            ++notFolders;
    }
    // The merge works on a copy, and the marks are read before setEntries, which would clear them.
    std::vector<std::string> entries = m_entries;
    addDroppedFolders(entries, dropped, fs);
    // An entry that stays keeps its mark; one the drop brought, or that
    // replaced the entries it holds, starts unprotected.
    const std::vector<std::string> wereProtected = protectedEntries();
    setEntries(std::move(entries));
    // A mark comes back only on an exact byte match of the whole entry.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (std::find(wereProtected.begin(), wereProtected.end(), m_entries[i]) != wereProtected.end())
            m_protected[i] = 1;
    // The marks were set after the reset without a signal, so views are told their check state
    // again.
    if (!wereProtected.empty() && !m_entries.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    return notFolders;
}

void FolderListModel::clear()
{
    setEntries({});
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::string& entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // The display text is made readable, while the editor gets the plain UTF-8 decoding and
        // BytesRole the raw bytes.
        return displayText(entry);
    case Qt::EditRole:
        return QString::fromUtf8(entry.data(), qsizetype(entry.size()));
    case BytesRole:
        return byteArrayFrom(entry);
    case Qt::CheckStateRole:
        return m_protected[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
    case ReadableItemDelegate::CheckHintRole:
        return QString::fromLatin1(kProtectedHint);
    default:
        return {};
    }
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    if (role == Qt::CheckStateRole) {
        // A locked list refuses check changes, and flags drops the checkable flag as well.
        if (m_locked)
            return false;
        const bool isProtected = value.toInt() == Qt::Checked;
        // An unchanged state reports success without a signal.
        if (isProtected == this->isProtected(index.row()))
            return true;
        setProtected(index.row(), isProtected);
        // Only a change made through setData is announced, with the entry's bytes.
        Q_EMIT protectionToggled(m_entries[std::size_t(index.row())], isProtected);
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    std::string& entry = m_entries[std::size_t(index.row())];
    // An editor that is closed unchanged must not rewrite bytes that the text
    // could not represent.
    const QString text = value.toString();
    if (text == QString::fromUtf8(entry.data(), qsizetype(entry.size())))
        return true;
    // The edited text is stored in the platform's encoding of file names.
    const QByteArray bytes = QFile::encodeName(text);
    entry.assign(bytes.constData(), std::size_t(bytes.size()));
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, BytesRole});
    return true;
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return QStringLiteral("Directories (Drag'n drop)");
    // Only the first horizontal section has a title.
    return {};
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // Rows stay editable while locked; only checking is withheld.
    if (!m_locked)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The entries of the folder list (Lista): one folder path per entry, as
// bytes. Drops go through the folder-list rules; an entry edited in place is
// taken as typed, encoded the way the platform encodes file names. Each
// entry has a check box: checked, the files found below it are protected.
// The mark stays with its entry through sorting, edits and drops.

#include "engine/fs/FileSystem.h"

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace mff {

class FolderListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        BytesRole = Qt::UserRole + 1,
    };

    explicit FolderListModel(QObject* parent = nullptr);

    static constexpr const char* kProtectedHint = "Protected: files in this folder are always kept";

    const std::vector<std::string>& entries() const { return m_entries; }
    // Replaces every entry; none is protected.
    void setEntries(std::vector<std::string> entries);
    bool isProtected(int row) const { return m_protected[std::size_t(row)] != 0; }
    void setProtected(int row, bool isProtected);
    // The protected entries' paths.
    std::vector<std::string> protectedEntries() const;
    // While locked (the window is busy), no box can be toggled.
    void setLocked(bool locked) { m_locked = locked; }
    // Applies one drop (items in the order the desktop gave them). Returns
    // how many items named no folder and were passed over for that.
    int addDropped(const std::vector<std::string>& dropped, FileSystem& fs);
    // "Clear list".
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The user checked or unchecked an entry's box.
    void protectionToggled(const std::string& entry, bool isProtected);

private:
    std::vector<std::string> m_entries;
    // In step with m_entries.
    std::vector<char> m_protected;
    bool m_locked = false;
};

} // namespace mff

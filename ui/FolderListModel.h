// SPDX-License-Identifier: MIT
#pragma once

// The entries of the folder list (Lista): one folder path per entry, as
// bytes. Drops go through the folder-list rules; an entry edited in place is
// taken as typed, encoded the way the platform encodes file names.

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

    const std::vector<std::string>& entries() const { return m_entries; }
    void setEntries(std::vector<std::string> entries);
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

private:
    std::vector<std::string> m_entries;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The duplicate tree: the root "MORVANE", one group node per signature met
// twice or more, one file node per path. Three fixed levels, so the model
// keeps groups in a vector and reaches a group from a signature through a
// hash map instead of scanning the root's children.

#include "engine/fs/FileSystem.h"

#include <QAbstractItemModel>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mff {

class DuplicateTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role
    {
        // Index into the tree's image list: 1 root, 2 group, 3 file.
        IconIndexRole = Qt::UserRole + 1,
        // The node's text as the bytes the program holds (paths are bytes).
        BytesRole,
        // True on the node of a file below a protected folder.
        ProtectedRole,
    };
    enum IconIndex
    {
        RootIcon = 1,
        GroupIcon = 2,
        FileIcon = 3,
        // Shown in place of the file's image for a protected file.
        ProtectedFileIcon = 4,
    };
    static constexpr const char* kProtectedHint = "Protected folder";
    static constexpr const char* kRootText = "MORVANE";

    struct Group
    {
        std::string signature;
        std::vector<std::string> files;
        // What each file was when the search read it, in step with files.
        std::vector<FileStamp> stamps;
        // Whether each file lies below a protected folder, in step with files.
        std::vector<char> protectedFiles;
        int row = 0;
        bool isProtected(std::size_t file) const { return file < protectedFiles.size() && protectedFiles[file]; }
        bool hasProtectedCopy() const;
        // The size of each of its files (they have one content), from the
        // first stamp known; -1 when none is.
        std::int64_t fileSize() const;
    };

    explicit DuplicateTreeModel(QObject* parent = nullptr);
    ~DuplicateTreeModel() override;

    bool hasRoot() const { return m_hasRoot; }
    void createRoot();
    void clear();

    int groupCount() const { return static_cast<int>(m_groups.size()); }
    const Group& group(int row) const { return *m_groups[static_cast<std::size_t>(row)]; }
    // Row of the group with exactly this signature, or -1.
    int findGroup(const std::string& signature) const;

    int addGroup(const std::string& signature, const std::string& firstPath, const std::string& currentPath,
                 const FileStamp& firstStamp = {}, const FileStamp& currentStamp = {}, bool firstProtected = false,
                 bool currentProtected = false);
    void addFile(int groupRow, const std::string& path, const FileStamp& stamp = {}, bool isProtected = false);
    // Finds again which files are protected, after the protected folders
    // changed.
    void setProtection(const std::function<bool(const std::string&)>& isProtected);
    void removeFile(int groupRow, int fileRow);
    void removeGroup(int groupRow);

    // Many removals in one change, for the pruning after a deletion: one
    // signal per node would cost a pass over every persistent index (each
    // expanded node is one) per removal.
    struct Removals
    {
        // (group row, file row), ascending; files of a listed group may be
        // left out, the group takes them with it.
        std::vector<std::pair<int, int>> files;
        // Ascending group rows.
        std::vector<int> groups;
        bool empty() const { return files.empty() && groups.empty(); }
    };
    void removeNodes(const Removals& removals);

    QModelIndex rootIndex() const;
    QModelIndex groupIndex(int groupRow) const;
    QModelIndex fileIndex(int groupRow, int fileRow) const;

    // Decoration for each icon index, set by the window; empty by default so
    // the model needs no GUI library.
    void setIcons(QList<QVariant> icons) { m_icons = std::move(icons); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const Group* groupOf(const QModelIndex& index) const;
    void renumberFrom(int groupRow);

    bool m_hasRoot = false;
    std::vector<std::unique_ptr<Group>> m_groups;
    std::unordered_map<std::string, Group*> m_bySignature;
    QList<QVariant> m_icons;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "results/DuplicateResults.h"

namespace mff {

DuplicateResults::DuplicateResults(QObject* parent) : QObject(parent) {}

void DuplicateResults::clearResults()
{
    m_tree.clear();
    m_list.clear();
    m_listedFolders.clear();
}

void DuplicateResults::RecordListedFolder(const ListedFolder& folder)
{
    m_listedFolders.push_back(folder);
}

ListedFolder DuplicateResults::listedFolderOf(const std::string& path) const
{
    // The longest wins: a folder walked from a listed one is never listed
    // itself, but a list given to the scanner may nest them.
    const ListedFolder* found = nullptr;
    for (const ListedFolder& folder : m_listedFolders)
        if (path.size() > folder.path.size() && path.compare(0, folder.path.size(), folder.path) == 0 &&
            (!found || folder.path.size() > found->path.size()))
            found = &folder;
    return found ? *found : ListedFolder{};
}

void DuplicateResults::EnsureRootNode()
{
    if (m_tree.hasRoot())
        return;
    m_tree.createRoot();
    Q_EMIT rootCreated();
}

int DuplicateResults::FindGroupNode(const std::string& signature)
{
    return m_tree.findGroup(signature);
}

void DuplicateResults::RecordDuplicate(const std::string& signature, const RecordedFile& current,
                                       const RecordedFile& first, std::int64_t currentFileSize)
{
    const std::string& currentPath = current.path;
    const std::string& firstPath = first.path;
    const std::string sizeText = std::to_string(currentFileSize);
    EnsureRootNode();
    const int groupRow = FindGroupNode(signature);
    if (groupRow < 0) {
        const int created = m_tree.addGroup(signature, firstPath, currentPath, first.stamp, current.stamp);
        Q_EMIT groupCreated(created);
        m_list.appendRow({signature, sizeText, firstPath, false, first.stamp});
        m_list.appendRow({signature, sizeText, currentPath, true, current.stamp});
    } else {
        m_tree.addFile(groupRow, currentPath, current.stamp);
        m_list.appendRow({signature, sizeText, currentPath, true, current.stamp});
    }
}

} // namespace mff

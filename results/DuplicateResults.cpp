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

void DuplicateResults::setProtectedFolders(std::vector<std::string> folders)
{
    if (folders == m_protectedFolders)
        return;
    m_protectedFolders = std::move(folders);
    const auto isProtected = [this](const std::string& path) { return isProtectedPath(path); };
    m_tree.setProtection(isProtected);
    m_list.setProtection(isProtected);
}

bool DuplicateResults::isProtectedPath(const std::string& path) const
{
    // A folder listed inside another is searched as part of it, so a file is
    // protected below any protected folder, not only the one it was found in.
    for (const std::string& folder : m_protectedFolders)
        if (!folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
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
    const bool currentProtected = isProtectedPath(currentPath);
    EnsureRootNode();
    const int groupRow = FindGroupNode(signature);
    // A protected file is recorded unchecked; the marks of a group with one
    // are settled once the run has ended, by the keep rule.
    if (groupRow < 0) {
        const bool firstProtected = isProtectedPath(firstPath);
        const int created = m_tree.addGroup(signature, firstPath, currentPath, first.stamp, current.stamp,
                                            firstProtected, currentProtected);
        Q_EMIT groupCreated(created);
        m_list.appendRow({signature, sizeText, firstPath, false, first.stamp, firstProtected});
        m_list.appendRow({signature, sizeText, currentPath, !currentProtected, current.stamp, currentProtected});
    } else {
        m_tree.addFile(groupRow, currentPath, current.stamp, currentProtected);
        m_list.appendRow({signature, sizeText, currentPath, !currentProtected, current.stamp, currentProtected});
    }
}

} // namespace mff

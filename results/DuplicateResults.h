// SPDX-License-Identifier: MIT
#pragma once

// The results of a search as the engine records them: the duplicate tree and
// the selection list, kept in step. Implements the engine's recorder.

#include "engine/run/DuplicateRecorder.h"
#include "results/DuplicateTreeModel.h"
#include "results/SelectionListModel.h"

#include <QObject>
#include <string>
#include <vector>

namespace mff {

class DuplicateResults : public QObject, public DuplicateRecorder
{
    Q_OBJECT

public:
    explicit DuplicateResults(QObject* parent = nullptr);

    DuplicateTreeModel& tree() { return m_tree; }
    SelectionListModel& list() { return m_list; }
    const DuplicateTreeModel& tree() const { return m_tree; }
    const SelectionListModel& list() const { return m_list; }

    // RootNode is none when the tree has no node.
    bool hasRootNode() const { return m_tree.hasRoot(); }
    // Row of the group node with exactly this signature, or -1. Needs the root.
    int FindGroupNode(const std::string& signature);

    void clearResults() override;
    void EnsureRootNode() override;
    bool rootHasChild() const override { return m_tree.groupCount() > 0; }
    void RecordDuplicate(const std::string& signature, const RecordedFile& current, const RecordedFile& first,
                         std::int64_t currentFileSize) override;
    void RecordListedFolder(const ListedFolder& folder) override;
    void recordingEnded() override { Q_EMIT runRecorded(); }
    // The folders whose files are always kept, each ending with the
    // separator as the search's paths below it begin. Rows and nodes
    // recorded before take the new state at once.
    void setProtectedFolders(std::vector<std::string> folders);
    const std::vector<std::string>& protectedFolders() const { return m_protectedFolders; }
    bool isProtectedPath(const std::string& path) const;
    // The listed folders as the search reached them.
    const std::vector<ListedFolder>& listedFolders() const { return m_listedFolders; }
    // The listed folder a recorded path lies below, or one not known.
    ListedFolder listedFolderOf(const std::string& path) const;
    // The same with stamps not known, for callers that have only the paths.
    void RecordDuplicate(const std::string& signature, const std::string& currentPath, const std::string& firstPath,
                         std::int64_t currentFileSize)
    {
        RecordDuplicate(signature, RecordedFile{currentPath, {}}, RecordedFile{firstPath, {}}, currentFileSize);
    }

Q_SIGNALS:
    // The root was created; views show it at once.
    void rootCreated();
    // A new group was appended; views expand the root one level.
    void groupCreated(int groupRow);
    // A run recorded its last duplicate: its marks may be settled before
    // its last rows.
    void runRecorded();

private:
    DuplicateTreeModel m_tree;
    SelectionListModel m_list;
    std::vector<ListedFolder> m_listedFolders;
    std::vector<std::string> m_protectedFolders;
};

} // namespace mff

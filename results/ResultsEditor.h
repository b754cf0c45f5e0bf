// SPDX-License-Identifier: MIT
#pragma once

// The work behind the results commands, without widgets: sorting and check
// marks of the selection list, its rebuild from the tree, the exports, the
// confirmation rows of a deletion and the pruning that follows it.
//
// The long commands run the pump they are given at every step (the window
// keeps its events flowing, and refuses other commands meanwhile), so other
// code can run in the middle of them. To stay linear on 100,000 rows, the rebuild and the
// pruning passes keep their appended or removed rows pending and hand them to
// the models in one change at the end; every command first settles what a
// pass under way still holds, so it sees exactly the rows and nodes it would
// see had each row been appended or removed at once. A reset of a model (a
// new search run) drops what was pending for it.

#include "reporting/Activity.h"
#include "results/CompareRows.h"
#include "results/ConfirmListModel.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "results/FileDeletion.h"
#include "results/JsonReport.h"
#include "results/KeepRule.h"

#include <QMetaObject>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace mff {

class FileSystem;

class ResultsEditor
{
public:
    static constexpr const char* kHintText = "Double clic to open the container...";
    static constexpr const char* kMissingComment = kMissingFileComment;

    ResultsEditor(Activity& activity, DuplicateResults& results, FileSystem& fileSystem);
    ~ResultsEditor();
    ResultsEditor(const ResultsEditor&) = delete;
    ResultsEditor& operator=(const ResultsEditor&) = delete;

    // Called with true before the list changes row by row and with false
    // after (the window suspends lvSelection's redrawing).
    void setListRedrawHook(std::function<void(bool suspended)> hook) { m_listRedraw = std::move(hook); }
    // Runs at every step of the long commands; none by default.
    void setPump(std::function<void()> pump) { m_pump = std::move(pump); }

    // lvSelection's SortMode and ReverseSort, for the whole program run.
    SortState& selectionSort() { return m_selectionSort; }

    // lvSelectionColumnClick: column 0 "MD5", 1 "Size", 2 "Path".
    void sortSelection(int column);
    void selectAll();
    void selectNone();
    void revertSelection();
    // In each group of the list, the copy the rule picks unchecked and every
    // other copy checked; the copies are weighed in the order the search
    // found them (the tree's), whatever the list's order. The marks are then
    // the rule's, not the user's.
    void applyKeepRule(KeepRule rule);
    // SelectonlyduplicatefilesClick; setHint runs for every row appended.
    void rebuildListFromTree(const std::function<void()>& setHint);

    // Writes the tree to path; a failure becomes the level-3 log row.
    bool exportTree(ExportFormat format, const std::string& path);
    // The JSON report of the tree with the list's marks as they stand: an
    // unchecked copy, or one the list no longer holds, is kept. The
    // source gives the folders and the rule.
    bool exportJsonReport(JsonReportSource source, const std::string& path);

    // The confirmation rows of the checked files, built with the status
    // texts of the deletion command, then "Ready!" on panel 2. Each row
    // says whether its file is missing or changed already, and whether
    // every copy of its group is checked; the model keeps the copies of
    // each group, for the deletion to find the one that stays.
    void fillConfirmList(ConfirmListModel& confirm);
    // After Yes: the list pass, then the tree pass; the rows of the groups
    // the tree pass took away leave the list last, so that no lone row of a
    // kept copy stays behind. The files of actedOn (replaced by a link or a
    // clone, or moved) leave as the deleted ones do, though a name of theirs
    // may still be there.
    void pruneResults(std::unordered_set<std::string> actedOn = {});

    // The bytes the copies beyond the first of each group of the tree hold,
    // as the search found them: what deleting them would give back.
    long double recoverableSize() const;

    // Applies whatever a pass under way still holds.
    void settle();

private:
    struct ListPass;
    struct TreePass;

    void pump()
    {
        if (m_pump)
            m_pump();
    }
    void pruneList();
    // The signatures of the groups it took off the tree.
    std::unordered_set<std::string> pruneTree();
    void removeListRowsOf(const std::unordered_set<std::string>& signatures);
    bool gone(const std::string& path) const { return m_actedOn.count(path) != 0 || !m_fileSystem.fileExists(path); }
    void settleList(ListPass& pass);
    void settleTree(TreePass& pass);
    void setProgress(int done, int total);

    Activity& m_activity;
    DuplicateResults& m_results;
    FileSystem& m_fileSystem;
    std::unordered_set<std::string> m_actedOn;
    std::function<void(bool)> m_listRedraw;
    std::function<void()> m_pump;
    SortState m_selectionSort{3};
    // Passes under way, outermost first (a command run from a pump nests).
    std::vector<ListPass*> m_listPasses;
    std::vector<TreePass*> m_treePasses;
    QMetaObject::Connection m_listReset;
    QMetaObject::Connection m_treeReset;
};

} // namespace mff

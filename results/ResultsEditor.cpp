// SPDX-License-Identifier: MIT
#include "results/ResultsEditor.h"

#include "engine/fs/FileSystem.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace mff {

namespace {

constexpr int kPathPanel = 2;
constexpr const char* kReady = "Ready!";

// Registers a pass in the editor's list of passes for the lifetime of this object, so settle() and
// the reset handlers can reach it; the destructor takes it out on every exit from the scope. It
// cannot be copied, so the pass is removed once.
template <typename T> struct PassRegistration
{
    PassRegistration(std::vector<T*>& passes, T* pass) : m_passes(passes), m_pass(pass) { m_passes.push_back(pass); }
    ~PassRegistration() { std::erase(m_passes, m_pass); }
    PassRegistration(const PassRegistration&) = delete;
    PassRegistration& operator=(const PassRegistration&) = delete;

private:
    std::vector<T*>& m_passes;
    T* m_pass;
};

} // namespace

// A pass over the list: rows still to append (the rebuild) or positions of
// rows to remove (the pruning), and the pass's own position in the model.
struct ResultsEditor::ListPass
{
    std::vector<SelectionListModel::Row> appends;
    std::vector<int> removals;
    int cursor = 0;

    // cursor indexes the model, where rows pending removal are still present, and each pending
    // removal lies before the cursor. Example: cursor 5 with 2 pending removals is position 3 once
    // they are settled.
    int logicalCursor() const { return cursor - static_cast<int>(removals.size()); }
};

// The tree pass of the pruning: nodes to remove, the group and file it is at.
struct ResultsEditor::TreePass
{
    DuplicateTreeModel::Removals removals;
    int group = 0;
    int file = 0;
    // Files of the current group among removals.files.
    int filesRemovedHere = 0;
    // The signatures of the groups this pass took off the tree, whose list
    // rows go after it.
    std::unordered_set<std::string> prunedSignatures;
};

ResultsEditor::ResultsEditor(Activity& activity, DuplicateResults& results, FileSystem& fileSystem)
    : m_activity(activity), m_results(results), m_fileSystem(fileSystem)
{
    // A reset (a new search run, started from a pump) takes every row or
    // node away, pending or not; the passes go on from where they stand.
    m_listReset = QObject::connect(&m_results.list(), &QAbstractItemModel::modelReset, &m_results.list(), [this] {
        for (ListPass* pass : m_listPasses) {
            // After a reset the pending rows are gone along with the rest, so the model cursor
            // becomes the logical one and nothing is left to apply.
            pass->cursor = pass->logicalCursor();
            pass->removals.clear();
            pass->appends.clear();
        }
    });
    m_treeReset = QObject::connect(&m_results.tree(), &QAbstractItemModel::modelReset, &m_results.tree(), [this] {
        for (TreePass* pass : m_treePasses) {
            // The same for the tree: pending group removals lie before pass.group, and pending
            // file removals of the current group before pass.file.
            pass->group -= static_cast<int>(pass->removals.groups.size());
            pass->file -= pass->filesRemovedHere;
            pass->filesRemovedHere = 0;
            pass->removals = {};
            pass->prunedSignatures.clear();
        }
    });
}

ResultsEditor::~ResultsEditor()
{
    // Disconnecting keeps the reset handlers, which capture this, from running after the editor is
    // gone.
    QObject::disconnect(m_listReset);
    QObject::disconnect(m_treeReset);
}

void ResultsEditor::settle()
{
    // Applies the pending rows and removals of every registered pass, so a command that starts
    // with settle() sees the models as the passes will leave them.
    for (ListPass* pass : m_listPasses)
        settleList(*pass);
    for (TreePass* pass : m_treePasses)
        settleTree(*pass);
}

void ResultsEditor::settleList(ListPass& pass)
{
    if (!pass.appends.empty()) {
        std::vector<SelectionListModel::Row> rows;
        // The swap empties the pass's pending rows before the model changes, so a later settle
        // does not append them again.
        rows.swap(pass.appends);
        m_results.list().appendRows(std::move(rows));
    }
    if (!pass.removals.empty()) {
        std::vector<int> rows;
        rows.swap(pass.removals);
        // Removing rows before the cursor shifts the row it points at down by their count, and the
        // cursor follows it.
        pass.cursor -= static_cast<int>(rows.size());
        m_results.list().removeRowsAt(rows);
    }
}

void ResultsEditor::settleTree(TreePass& pass)
{
    if (pass.removals.empty())
        return;
    DuplicateTreeModel::Removals removals;
    std::swap(removals, pass.removals);
    // The pass's group and file positions move back by the groups and current-group files removed,
    // so they keep pointing at the same node.
    pass.group -= static_cast<int>(removals.groups.size());
    pass.file -= pass.filesRemovedHere;
    pass.filesRemovedHere = 0;
    m_results.tree().removeNodes(removals);
}

void ResultsEditor::setProgress(int done, int total)
{
    if (total <= 0)
        return;
    // nearbyint in the default rounding mode rounds halves to even.
    const long double percent = std::nearbyintl(static_cast<long double>(done) / total * 100.0L);
    m_activity.setProgressPosition(ProgressBarId::Overall, static_cast<int>(percent));
}

void ResultsEditor::sortSelection(int column)
{
    if (column < 0)
        return;
    settle();
    SelectionListModel& list = m_results.list();
    // Only the size column is compared as a number; every other column is compared as text.
    m_selectionSort.SortMode = column == SelectionListModel::SizeColumn ? CompareMode::Integer : CompareMode::Text;
    static const std::string kNoSubItem;
    std::vector<const std::string*> texts;
    texts.reserve(list.rows().size());
    for (const SelectionListModel::Row& row : list.rows()) {
        switch (column) {
        case SelectionListModel::Md5Column:
            texts.push_back(&row.signature);
            break;
        case SelectionListModel::SizeColumn:
            texts.push_back(&row.sizeText);
            break;
        case SelectionListModel::PathColumn:
            texts.push_back(&row.path);
            break;
        default:
            // A column with no matching text sorts every row on one empty string.
            texts.push_back(&kNoSubItem);
            break;
        }
    }
    list.reorderRows(sortedOrder(texts, column - 1, m_selectionSort));
    m_selectionSort.toggleReverse(column);
}

// The three check-mark commands neither pump nor suspend redrawing, so
// nothing can look at the list between two rows: one change for all rows.
void ResultsEditor::selectAll()
{
    settle();
    m_results.list().setAllChecked(true);
    m_results.list().setMarksSetByHand(true);
}

void ResultsEditor::selectNone()
{
    settle();
    m_results.list().setAllChecked(false);
    m_results.list().setMarksSetByHand(true);
}

void ResultsEditor::revertSelection()
{
    settle();
    m_results.list().invertAllChecked();
    m_results.list().setMarksSetByHand(true);
}

void ResultsEditor::applyKeepRule(KeepRule rule)
{
    settle();
    SelectionListModel& list = m_results.list();
    const DuplicateTreeModel& tree = m_results.tree();
    const std::vector<SelectionListModel::Row>& rows = list.rows();
    // Each group's rows, in the order its files were found: the position of
    // the file in its tree group, then, for a row the tree does not hold,
    // its place in the list.
    std::unordered_map<std::string_view, int> groupOf;
    // Where two tree groups share a signature, try_emplace keeps the first.
    for (int g = 0; g < tree.groupCount(); ++g)
        groupOf.try_emplace(tree.group(g).signature, g);
    std::unordered_map<std::string_view, std::vector<std::size_t>> rowsOf;
    // The views point into the tree and the list, which is sound as long as nothing in this method
    // pumps.
    for (std::size_t r = 0; r < rows.size(); ++r)
        rowsOf[rows[r].signature].push_back(r);
    std::vector<bool> marks(rows.size(), false);
    std::vector<KeepCandidate> candidates;
    for (auto& [signature, members] : rowsOf) {
        const auto group = groupOf.find(signature);
        if (group != groupOf.end()) {
            const std::vector<std::string>& files = tree.group(group->second).files;
            std::unordered_map<std::string_view, std::size_t> foundAt;
            for (std::size_t f = 0; f < files.size(); ++f)
                foundAt.try_emplace(files[f], f);
            const auto position = [&](std::size_t r) {
                const auto found = foundAt.find(rows[r].path);
                // A row whose path the tree's group does not hold sorts after every found file,
                // and the stable sort keeps such rows in list order.
                return found == foundAt.end() ? files.size() : found->second;
            };
            std::stable_sort(members.begin(), members.end(),
                             [&](std::size_t a, std::size_t b) { return position(a) < position(b); });
        }
        candidates.clear();
        for (const std::size_t r : members)
            candidates.push_back({rows[r].path, rows[r].stamp, rows[r].isProtected});
        const std::vector<bool> kept = keptCopies(rule, candidates, m_fileSystem.separator());
        for (std::size_t i = 0; i < members.size(); ++i)
            marks[members[i]] = !kept[i];
    }
    list.setAllMarks(marks);
    // The marks now follow a rule, so they are recorded as not set by hand, unlike those of the
    // check-mark commands.
    list.setMarksSetByHand(false);
}

void ResultsEditor::rebuildListFromTree(const std::function<void()>& setHint)
{
    settle();
    const DuplicateTreeModel& tree = m_results.tree();
    if (m_listRedraw)
        m_listRedraw(true);
    m_results.list().clear();
    ListPass pass;
    {
        PassRegistration<ListPass> registration(m_listPasses, &pass);
        for (int g = 0; g < tree.groupCount(); ++g) {
            pump();
            // A pump may shrink the tree, so the bounds are checked again before the group is
            // read.
            if (g >= tree.groupCount())
                break;
            // The signature is copied because a later pump may remove the group it belongs to.
            const std::string signature = tree.group(g).signature;
            m_activity.setCurrentOperation("Loading List from node " + signature);
            for (std::size_t f = 0; g < tree.groupCount() && f < tree.group(g).files.size(); ++f) {
                pump();
                if (g >= tree.groupCount() || f >= tree.group(g).files.size())
                    break;
                const DuplicateTreeModel::Group& group = tree.group(g);
                const std::string& path = group.files[f];
                m_activity.setCurrentOperation("Loading List from " + signature + " with file " + path);
                // A protected copy is the one kept: then every other copy
                // is checked.
                const bool isProtected = group.isProtected(f);
                // Example: a group without protected copies leaves file 0 unchecked and checks the
                // rest; one whose third file is protected leaves that file unchecked and checks
                // every other.
                const bool checked = group.hasProtectedCopy() ? !isProtected : f != 0;
                pass.appends.push_back({signature, std::string(), path, checked, group.stamps[f], isProtected});
                if (setHint)
                    setHint();
            }
        }
        // The rows gathered are appended here in one change, unless a command run from a pump
        // settled some of them sooner.
        settleList(pass);
    }
    if (m_listRedraw)
        m_listRedraw(false);
}

bool ResultsEditor::exportTree(ExportFormat format, const std::string& path)
{
    settle();
    std::string error;
    // The groups the file holds: the tree as it stands when the export starts.
    const int groups = m_results.tree().groupCount();
    if (exportGroups(
            m_results.tree(), format, path, [this] { pump(); }, &error)) {
        const std::string what = groups == 1 ? "1 group" : std::to_string(groups) + " groups";
        m_activity.AddLogEntry(LogLevel::Information, "Exported " + what + " to " + path, {}, {});
        return true;
    }
    m_activity.AddLogEntry(LogLevel::Error,
                           format == ExportFormat::Csv ? "Can not export to CSV file" : "Can not export to XML file",
                           path, "Please check the destination");
    return false;
}

bool ResultsEditor::exportJsonReport(JsonReportSource source, const std::string& path)
{
    settle();
    const DuplicateTreeModel& tree = m_results.tree();
    const SelectionListModel& list = m_results.list();
    // The rows are looked up by signature and path, as the list and the tree
    // agree by text only; the pump may change either meanwhile, so nothing
    // here points into them.
    std::unordered_map<std::string, std::unordered_map<std::string, bool>> checked;
    for (const SelectionListModel::Row& row : list.rows())
        checked[row.signature][row.path] = row.checked;
    source.marks = [&tree, &checked](int g, int f) {
        const DuplicateTreeModel::Group& group = tree.group(g);
        const auto fileRow = static_cast<std::size_t>(f);
        // A file with no list row is reported as kept; a checked row is kept only when the copy is
        // protected. Example: a checked unprotected row gives keep false.
        FileMarks marks{true, group.isProtected(fileRow)};
        if (const auto rows = checked.find(group.signature); rows != checked.end())
            if (const auto row = rows->second.find(group.files[fileRow]); row != rows->second.end())
                marks.keep = !row->second || marks.isProtected;
        return marks;
    };
    std::string error;
    const int groups = tree.groupCount();
    if (writeJsonReport(
            tree, source, path, [this] { pump(); }, &error)) {
        const std::string what = groups == 1 ? "1 group" : std::to_string(groups) + " groups";
        m_activity.AddLogEntry(LogLevel::Information, "Exported " + what + " to " + path, {}, {});
        return true;
    }
    m_activity.AddLogEntry(LogLevel::Error, "Can not export to JSON file", path, "Please check the destination");
    return false;
}

void ResultsEditor::fillConfirmList(ConfirmListModel& confirm)
{
    settle();
    confirm.clear();
    // The dialog is hidden while its rows are gathered, so they reach its
    // model in one change.
    std::vector<ConfirmListModel::Row> rows;
    const SelectionListModel& list = m_results.list();
    for (int p = 0; p < list.rowCount(); ++p) {
        pump();
        if (p >= list.rowCount())
            break;
        if (!list.row(p).checked)
            continue;
        // The row is copied because the pumps further on may change the list.
        const SelectionListModel::Row listed = list.row(p);
        m_activity.ShowStatus(kPathPanel, listed.path);
        ListedFolder folder = m_results.listedFolderOf(listed.path);
        // A protected file is not checked against the file system; it always gets the protected
        // comment.
        std::string comment = kProtectedComment;
        if (!listed.isProtected)
            comment = commentForCheck(m_fileSystem.checkFile(listed.path, listed.stamp, folder, nullptr));
        rows.push_back({listed.path, std::move(comment), ConfirmListModel::ListedImage, listed.signature, listed.stamp,
                        std::move(folder), false, listed.isProtected});
    }
    // The groups of the listed files, as the list holds them now; a group
    // whose rows are all checked will have no copy left.
    ConfirmListModel::GroupCopies copies;
    std::unordered_map<std::string, bool> everyCopyChecked;
    for (const ConfirmListModel::Row& row : rows) {
        // Only groups with at least one listed row are gathered, each first taken to have every
        // copy checked.
        copies.try_emplace(row.signature);
        everyCopyChecked.try_emplace(row.signature, true);
    }
    for (const SelectionListModel::Row& row : list.rows()) {
        const auto group = copies.find(row.signature);
        if (group == copies.end())
            continue;
        // Every list row of such a group, checked or not, is recorded as one of the group's
        // copies.
        group->second.push_back({row.path, row.stamp, m_results.listedFolderOf(row.path), row.isProtected});
        // A protected copy stays, checked or not.
        if (!row.checked || row.isProtected)
            everyCopyChecked[row.signature] = false;
    }
    for (ConfirmListModel::Row& row : rows)
        row.everyCopyChecked = everyCopyChecked[row.signature];
    confirm.setRows(std::move(rows), std::move(copies));
    m_activity.setStatusDirect(kPathPanel, kReady);
}

long double ResultsEditor::recoverableSize() const
{
    const DuplicateTreeModel& tree = m_results.tree();
    long double total = 0;
    for (int g = 0; g < tree.groupCount(); ++g) {
        const DuplicateTreeModel::Group& group = tree.group(g);
        // A group of unknown size is skipped, and one copy of each group stays. Example: size 100
        // with 3 files adds 200; a single-file group adds nothing.
        if (const std::int64_t size = group.fileSize(); size >= 0 && group.files.size() > 1)
            total += static_cast<long double>(size) * static_cast<long double>(group.files.size() - 1);
    }
    return total;
}

void ResultsEditor::pruneResults(std::unordered_set<std::string> actedOn)
{
    // The set is held in a member while pruning runs and is cleared once both passes are done.
    m_actedOn = std::move(actedOn);
    settle();
    if (m_listRedraw)
        m_listRedraw(true);
    // The list is pruned first, then the tree; the list rows of groups the tree pass removed are
    // taken away last.
    pruneList();
    if (m_listRedraw)
        m_listRedraw(false);
    m_activity.setStatusDirect(kPathPanel, kReady);
    const std::unordered_set<std::string> pruned = pruneTree();
    removeListRowsOf(pruned);
    m_activity.setStatusDirect(kPathPanel, kReady);
    m_actedOn.clear();
}

void ResultsEditor::removeListRowsOf(const std::unordered_set<std::string>& signatures)
{
    if (signatures.empty())
        return;
    // A command run from the tree pass's pumps may have left rows pending.
    settle();
    const SelectionListModel& list = m_results.list();
    std::vector<int> rows;
    for (int p = 0; p < list.rowCount(); ++p) {
        // Every row whose signature matches a pruned group goes, checked or not.
        if (signatures.count(list.row(p).signature) != 0)
            rows.push_back(p);
    }
    if (rows.empty())
        return;
    if (m_listRedraw)
        m_listRedraw(true);
    m_results.list().removeRowsAt(rows);
    if (m_listRedraw)
        m_listRedraw(false);
}

void ResultsEditor::pruneList()
{
    const SelectionListModel& list = m_results.list();
    ListPass pass;
    PassRegistration<ListPass> registration(m_listPasses, &pass);
    // Rows whose file is gone stay in the model, listed in pass.removals,
    // until the pass ends or another command settles them; the position and
    // the count the pass works with leave them out.
    const auto rowsLeft = [&] { return list.rowCount() - static_cast<int>(pass.removals.size()); };
    while (pass.logicalCursor() < rowsLeft()) {
        pump();
        if (pass.logicalCursor() >= rowsLeft())
            break;
        // The path is copied because a pump may change the list.
        const std::string path = list.row(pass.cursor).path;
        m_activity.ShowStatus(kPathPanel, path);
        // The count is checked again before the row is weighed.
        if (pass.logicalCursor() >= rowsLeft())
            break;
        setProgress(pass.logicalCursor(), rowsLeft());
        if (gone(path))
            pass.removals.push_back(pass.cursor);
        ++pass.cursor;
    }
    settleList(pass);
}

std::unordered_set<std::string> ResultsEditor::pruneTree()
{
    const DuplicateTreeModel& tree = m_results.tree();
    TreePass pass;
    PassRegistration<TreePass> registration(m_treePasses, &pass);
    // Group and file counts leave out the nodes already marked for removal, as the list pass does
    // with its rows.
    const auto groupsLeft = [&] { return tree.groupCount() - static_cast<int>(pass.removals.groups.size()); };
    const auto groupPosition = [&] { return pass.group - static_cast<int>(pass.removals.groups.size()); };
    const auto filesLeft = [&] {
        return static_cast<int>(tree.group(pass.group).files.size()) - pass.filesRemovedHere;
    };
    while (groupPosition() < groupsLeft()) {
        pump();
        if (groupPosition() >= groupsLeft())
            break;
        setProgress(groupPosition(), groupsLeft());
        pass.file = 0;
        pass.filesRemovedHere = 0;
        bool groupGone = false;
        while (pass.file - pass.filesRemovedHere < filesLeft()) {
            pump();
            if (groupPosition() >= groupsLeft()) {
                groupGone = true;
                break;
            }
            if (pass.file - pass.filesRemovedHere >= filesLeft())
                break;
            // pass.file indexes the group as the model holds it, pending removals included.
            const std::string path = tree.group(pass.group).files[static_cast<std::size_t>(pass.file)];
            m_activity.ShowStatus(kPathPanel, path);
            if (groupPosition() >= groupsLeft()) {
                groupGone = true;
                break;
            }
            if (gone(path)) {
                pass.removals.files.emplace_back(pass.group, pass.file);
                ++pass.filesRemovedHere;
            }
            ++pass.file;
        }
        if (groupGone)
            break;
        // A group left with fewer than two files holds no duplicate and is removed whole. Example:
        // three files of which two are gone leave one, so the group and its signature go.
        if (filesLeft() < 2) {
            pass.removals.groups.push_back(pass.group);
            pass.prunedSignatures.insert(tree.group(pass.group).signature);
        }
        ++pass.group;
        // The next group starts with no files removed, as the count applies to one group only.
        pass.filesRemovedHere = 0;
    }
    settleTree(pass);
    // The signatures of the groups removed are returned so their list rows can be removed after
    // the tree pass.
    return std::move(pass.prunedSignatures);
}

} // namespace mff

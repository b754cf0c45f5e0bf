// SPDX-License-Identifier: MIT
#include "results/FileDeletion.h"

#include <unordered_map>
#include <unordered_set>

namespace mff {

namespace {

// Finds, for each listed file, a copy of its group that stays. The copy
// found last for a group is tried first, so a large group that keeps one
// copy costs one check per deleted file.
class KeptCopies
{
public:
    KeptCopies(const ConfirmListModel::GroupCopies& copies, FileSystem& fs) : m_copies(copies), m_fs(fs) {}

    bool anotherStays(const ConfirmListModel::Row& row)
    {
        const auto group = m_copies.find(row.signature);
        if (group == m_copies.end() || group->second.empty())
            return false;
        const std::vector<ConfirmListModel::Copy>& copies = group->second;
        std::size_t& hint = m_lastFound[row.signature];
        for (std::size_t k = 0; k < copies.size(); ++k) {
            const std::size_t i = (hint + k) % copies.size();
            const ConfirmListModel::Copy& copy = copies[i];
            if (copy.path == row.path || m_gone.count(copy.path))
                continue;
            // The same file under a second name is no second copy.
            if (copy.stamp.known() && row.stamp.known() && copy.stamp.identity == row.stamp.identity)
                continue;
            if (m_fs.checkFile(copy.path, copy.stamp, copy.listed, nullptr) == FileOutcome::Unchanged) {
                hint = i;
                return true;
            }
        }
        return false;
    }

    void markGone(const std::string& path) { m_gone.insert(path); }

private:
    const ConfirmListModel::GroupCopies& m_copies;
    FileSystem& m_fs;
    std::unordered_set<std::string> m_gone;
    std::unordered_map<std::string, std::size_t> m_lastFound;
};

ConfirmListModel::Row keptRow(const ConfirmListModel::Row& row, std::string comment)
{
    ConfirmListModel::Row kept = row;
    kept.imageIndex = ConfirmListModel::FailedImage;
    kept.comment = std::move(comment);
    return kept;
}

} // namespace

std::string commentForCheck(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Missing:
        return kMissingFileComment;
    case FileOutcome::LinkOnPath:
        return kLinkOnPathComment;
    case FileOutcome::ListedFolderChanged:
        return kListedFolderChangedComment;
    case FileOutcome::Replaced:
        return kReplacedComment;
    case FileOutcome::Modified:
        return kModifiedComment;
    case FileOutcome::Unchanged:
    case FileOutcome::Removed:
    case FileOutcome::SetAside:
    case FileOutcome::Failed:
        break;
    }
    return {};
}

int deleteListedFiles(ConfirmListModel& confirm, FileSystem& fs, Disposal disposal,
                      const std::function<void(const std::string&)>& statusLine)
{
    KeptCopies kept(confirm.groupCopies(), fs);
    // The loop lets no event run, so nothing sees the list between two
    // rows: the rows left are gathered and handed over in one change.
    std::vector<ConfirmListModel::Row> left;
    for (const ConfirmListModel::Row& row : confirm.rows()) {
        if (statusLine)
            statusLine("Deleting " + row.path);
        if (row.isProtected) {
            left.push_back(keptRow(row, kProtectedComment));
            continue;
        }
        if (!row.everyCopyChecked && !kept.anotherStays(row)) {
            // Said in the terms of the file itself where it changed too.
            const FileOutcome own = fs.checkFile(row.path, row.stamp, row.listed, nullptr);
            if (own == FileOutcome::Missing)
                continue;
            const std::string comment = commentForCheck(own);
            left.push_back(keptRow(row, comment.empty() ? std::string(kNoCopyLeftComment) : comment));
            continue;
        }
        SysError error;
        const FileOutcome outcome = disposal == Disposal::Delete
                                        ? fs.removeFileIfUnchanged(row.path, row.stamp, row.listed, &error)
                                        : fs.trashFileIfUnchanged(row.path, row.stamp, row.listed, &error);
        if (outcome == FileOutcome::Removed || outcome == FileOutcome::Missing) {
            kept.markGone(row.path);
            continue;
        }
        std::string comment = commentForCheck(outcome);
        if (outcome == FileOutcome::SetAside)
            comment = kSetAsideComment + error.message;
        else if (comment.empty())
            comment =
                disposal == Disposal::Delete ? std::string(kCanNotDeleteComment) : kCanNotTrashComment + error.message;
        left.push_back(keptRow(row, std::move(comment)));
    }
    if (statusLine)
        statusLine(std::string());
    // The copies stay as listed: a retry checks them again.
    confirm.replaceRows(std::move(left));
    return confirm.rowCount();
}

} // namespace mff

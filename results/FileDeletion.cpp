// SPDX-License-Identifier: MIT
#include "results/FileDeletion.h"

#include <unordered_map>
#include <unordered_set>

namespace mff {

namespace {

using Copy = ConfirmListModel::Copy;
using Row = ConfirmListModel::Row;

// Finds, for each listed file, the copy its group keeps: a protected copy
// first, else an unchecked copy, else another checked copy not yet acted
// on, as the search found it. The copy found last for a group is tried first, so a large group
// that keeps one copy costs one check per file acted on.
class KeptCopies
{
public:
    KeptCopies(const ConfirmListModel::GroupCopies& copies, const std::vector<Row>& rows, FileSystem& fs)
        : m_copies(copies), m_fs(fs)
    {
        for (const Row& row : rows)
            m_checked.insert(row.path);
    }

    const Copy* find(const Row& row)
    {
        const auto group = m_copies.find(row.signature);
        if (group == m_copies.end() || group->second.empty())
            return nullptr;
        const std::vector<Copy>& copies = group->second;
        if (const auto hint = m_lastFound.find(row.signature); hint != m_lastFound.end())
            if (usable(copies[hint->second], row))
                return &copies[hint->second];
        for (int rank = 0; rank < 3; ++rank) {
            for (std::size_t i = 0; i < copies.size(); ++i) {
                if (rankOf(copies[i]) == rank && usable(copies[i], row)) {
                    m_lastFound[row.signature] = i;
                    return &copies[i];
                }
            }
        }
        return nullptr;
    }

    FileToAct toAct(const Copy& copy) const
    {
        return FileToAct{copy.path, stampOf(copy.path, copy.stamp), copy.listed};
    }
    // The stamp of a file as the acts of this run left it.
    FileStamp stampOf(const std::string& path, const FileStamp& recorded) const
    {
        const auto restamped = m_stamps.find(path);
        return restamped == m_stamps.end() ? recorded : restamped->second;
    }
    void markGone(const std::string& path) { m_gone.insert(path); }
    // A copy that changed since the search keeps no other.
    void passOver(const Copy& copy) { m_gone.insert(copy.path); }
    // The copy as an act left it: a hard link to it moves its change time on.
    void restamp(const Copy& copy, const FileStamp& now) { m_stamps[copy.path] = now; }

private:
    int rankOf(const Copy& copy) const
    {
        if (copy.isProtected)
            return 0;
        return m_checked.count(copy.path) ? 2 : 1;
    }

    bool usable(const Copy& copy, const Row& row)
    {
        if (copy.path == row.path || m_gone.count(copy.path))
            return false;
        const FileStamp stamp = stampOf(copy.path, copy.stamp);
        // The same file under a second name is no second copy.
        if (stamp.known() && row.stamp.known() && stamp.identity == row.stamp.identity)
            return false;
        return m_fs.checkFile(copy.path, stamp, copy.listed, nullptr) == FileOutcome::Unchanged;
    }

    const ConfirmListModel::GroupCopies& m_copies;
    FileSystem& m_fs;
    std::unordered_set<std::string> m_checked;
    std::unordered_set<std::string> m_gone;
    std::unordered_map<std::string, FileStamp> m_stamps;
    std::unordered_map<std::string, std::size_t> m_lastFound;
};

Row keptRow(const Row& row, std::string comment)
{
    Row kept = row;
    kept.imageIndex = ConfirmListModel::FailedImage;
    kept.comment = std::move(comment);
    return kept;
}

bool replaces(Disposal disposal)
{
    return disposal == Disposal::HardLink || disposal == Disposal::SymbolicLink || disposal == Disposal::Clone;
}

std::string statusVerb(Disposal disposal)
{
    if (replaces(disposal))
        return "Replacing ";
    return disposal == Disposal::MoveToFolder ? "Moving " : "Deleting ";
}

Replacement replacementOf(Disposal disposal)
{
    if (disposal == Disposal::HardLink)
        return Replacement::HardLink;
    return disposal == Disposal::SymbolicLink ? Replacement::SymbolicLink : Replacement::Clone;
}

// Why an act left the file where it was, in the terms of the act.
std::string commentForAct(FileOutcome outcome, Disposal disposal, const SysError& error)
{
    if (std::string comment = commentForCheck(outcome); !comment.empty())
        return comment;
    switch (outcome) {
    case FileOutcome::SetAside:
        return kSetAsideComment + error.message;
    case FileOutcome::Differs:
        return kDiffersComment;
    case FileOutcome::OtherFileSystem:
        return kOtherFileSystemComment;
    case FileOutcome::TargetTaken:
        return kTargetTakenComment;
    case FileOutcome::NotOffered:
        if (disposal == Disposal::Clone)
            return kNoCloneComment;
        break;
    default:
        break;
    }
    switch (disposal) {
    case Disposal::Delete:
        return kCanNotDeleteComment;
    case Disposal::MoveToTrash:
        return kCanNotTrashComment + error.message;
    case Disposal::HardLink:
    case Disposal::SymbolicLink:
        return kCanNotLinkComment + error.message;
    case Disposal::Clone:
        return kCanNotCloneComment + error.message;
    case Disposal::MoveToFolder:
        return kCanNotMoveComment + error.message;
    }
    return kCanNotDeleteComment;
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
    case FileOutcome::Differs:
    case FileOutcome::OtherFileSystem:
    case FileOutcome::NotOffered:
    case FileOutcome::TargetTaken:
        break;
    }
    return {};
}

int deleteListedFiles(ConfirmListModel& confirm, FileSystem& fs, Disposal disposal,
                      const std::function<void(const std::string&)>& statusLine)
{
    return actOnListedFiles(confirm, fs, DisposalChoice{disposal, {}, false}, statusLine);
}

int actOnListedFiles(ConfirmListModel& confirm, FileSystem& fs, const DisposalChoice& choice,
                     const std::function<void(const std::string&)>& statusLine,
                     const std::function<void(const Row&)>& actedOn)
{
    const Disposal disposal = choice.disposal;
    KeptCopies kept(confirm.groupCopies(), confirm.rows(), fs);
    // The loop lets no event run, so nothing sees the list between two
    // rows: the rows left are gathered and handed over in one change.
    std::vector<Row> left;
    const auto keep = [&left](const Row& row, std::string comment) {
        left.push_back(keptRow(row, std::move(comment)));
    };
    for (const Row& row : confirm.rows()) {
        if (statusLine)
            statusLine(statusVerb(disposal) + row.path);
        if (row.isProtected) {
            keep(row, kProtectedComment);
            continue;
        }
        // A hard link made to this file for an earlier one moved its change
        // time on.
        const FileToAct file{row.path, kept.stampOf(row.path, row.stamp), row.listed};
        const Copy* keptCopy = nullptr;
        std::string why;
        bool gone = false;
        // A file whose stamp the search did not record (none of a search's
        // own) has only the old checks for a deletion: what its name holds
        // may be no file to read.
        const bool compares = row.stamp.known() || (disposal != Disposal::Delete && disposal != Disposal::MoveToTrash);
        // A kept copy that changed since the search is passed over for the
        // next one.
        while ((keptCopy = kept.find(row)) != nullptr && compares) {
            SysError error;
            const ContentCheck check = fs.compareContents(file, kept.toAct(*keptCopy), &error);
            if (check.file == FileOutcome::Missing) {
                gone = true;
            } else if (check.file == FileOutcome::Failed) {
                why = kCanNotCompareComment + error.message;
            } else if (check.file != FileOutcome::Unchanged) {
                why = commentForCheck(check.file);
            } else if (check.kept != FileOutcome::Unchanged) {
                kept.passOver(*keptCopy);
                continue;
            } else if (!check.same) {
                why = kDiffersComment;
            }
            break;
        }
        if (gone)
            continue;
        if (!why.empty()) {
            keep(row, std::move(why));
            continue;
        }
        if (!keptCopy && !(row.everyCopyChecked && !replaces(disposal))) {
            // Said in the terms of the file itself where it changed too.
            const FileOutcome own = fs.checkFile(file.path, file.stamp, file.listed, nullptr);
            if (own == FileOutcome::Missing)
                continue;
            const std::string comment = commentForCheck(own);
            keep(row, comment.empty() ? std::string(kNoCopyLeftComment) : comment);
            continue;
        }
        SysError error;
        FileOutcome outcome = FileOutcome::Removed;
        if (choice.dryRun) {
            outcome = fs.checkFile(file.path, file.stamp, file.listed, &error);
            if (outcome == FileOutcome::Unchanged)
                outcome = FileOutcome::Removed;
        } else if (disposal == Disposal::Delete) {
            outcome = fs.removeFileIfUnchanged(file.path, file.stamp, file.listed, &error);
        } else if (disposal == Disposal::MoveToTrash) {
            outcome = fs.trashFileIfUnchanged(file.path, file.stamp, file.listed, &error);
        } else if (disposal == Disposal::MoveToFolder) {
            outcome = fs.moveFileIfUnchanged(file, choice.folder, &error);
        } else {
            FileStamp keptNow = kept.toAct(*keptCopy).stamp;
            outcome = fs.replaceFileIfUnchanged(file, kept.toAct(*keptCopy), replacementOf(disposal), &keptNow, &error);
            kept.restamp(*keptCopy, keptNow);
        }
        if (outcome == FileOutcome::Removed || outcome == FileOutcome::Missing) {
            kept.markGone(row.path);
            if (outcome == FileOutcome::Removed && actedOn)
                actedOn(row);
            continue;
        }
        keep(row, commentForAct(outcome, disposal, error));
    }
    if (statusLine)
        statusLine(std::string());
    // The copies stay as listed: a retry checks them again.
    confirm.replaceRows(std::move(left));
    return confirm.rowCount();
}

} // namespace mff

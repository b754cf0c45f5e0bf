// SPDX-License-Identifier: MIT
#pragma once

// The deleting loop of the confirmation dialog, and the comments its rows
// get. A listed file is deleted (or moved to the trash) only while it is
// still the file the search found, below the folder the user listed, still
// the folder searched, and reached from there without following a link;
// and only while another copy of its group stays, still as the search found
// it, unless every copy of the group was checked and the dialog said so.
// The other acts on a checked file (a link or a clone of the copy kept in
// its place, a move into a folder) take the same care. Every act first
// compares the file byte by byte with the copy its group keeps: an MD5
// taken at the search is old by then, and two different files can share
// one. Only where every copy was checked is there none to compare with, and
// only a deletion, the trash or a move then goes ahead. A file below a
// protected folder is never acted on.

#include "engine/fs/FileSystem.h"
#include "results/ConfirmListModel.h"

#include <functional>
#include <string>

namespace mff {

inline constexpr const char* kMissingFileComment = "This file does not exists anymore.";
inline constexpr const char* kCanNotDeleteComment = "Can not delete this file";
inline constexpr const char* kLinkOnPathComment = "A folder on this path is now a symbolic link, so the file is kept.";
inline constexpr const char* kListedFolderChangedComment =
    "The listed folder of this file is no longer the folder that was searched, so the file is kept.";
inline constexpr const char* kReplacedComment = "Another file has taken this name since the search, so it is kept.";
inline constexpr const char* kModifiedComment = "This file has changed since the search, so it is kept.";
inline constexpr const char* kNoCopyLeftComment =
    "No other copy of this file is left as the search found it, so it is kept.";
inline constexpr const char* kCanNotTrashComment = "Can not move this file to the trash: ";
inline constexpr const char* kDiffersComment = "This file differs from the copy kept, so it is kept.";
inline constexpr const char* kOtherFileSystemComment = "The copy kept is on another file system, so this file is kept.";
inline constexpr const char* kNoCloneComment =
    "The file system of this file can not share data between files, so it is kept.";
inline constexpr const char* kTargetTakenComment =
    "A file of this name is already in the folder to move to, so this file is kept.";
// Followed by the system's text.
inline constexpr const char* kCanNotCompareComment = "Can not compare this file with the copy kept: ";
inline constexpr const char* kCanNotLinkComment = "Can not replace this file with a link: ";
inline constexpr const char* kCanNotCloneComment = "Can not replace this file with a clone: ";
inline constexpr const char* kCanNotMoveComment = "Can not move this file: ";
inline constexpr const char* kProtectedComment = "This file is in a protected folder, so it is kept.";
// Followed by the name that other file has now.
inline constexpr const char* kSetAsideComment = "Another file took this name during the deletion; it is kept as ";

enum class Disposal
{
    Delete,
    MoveToTrash,
    // The file's name stays and leads to the copy kept's data.
    HardLink,
    SymbolicLink,
    Clone,
    // Below DisposalChoice::folder, keeping the path below its listed folder.
    MoveToFolder,
};

struct DisposalChoice
{
    Disposal disposal = Disposal::Delete;
    // Where MoveToFolder puts the files.
    std::string folder;
    // Every check is made, the comparison included, and nothing is done:
    // the files that would be acted on leave the list as if they had been.
    bool dryRun = false;
};

// The comment of a listed file that a check found in this state: empty for
// a file still as found (or one that could not be looked at).
std::string commentForCheck(FileOutcome outcome);

// Runs when the dialog's result is Yes: each listed file that is gone or
// was disposed of leaves the list; each that stays gets image 2 and a
// comment saying why. statusLine shows "Deleting " + path for each row,
// then an empty text. Returns the number of rows left.
int deleteListedFiles(ConfirmListModel& confirm, FileSystem& fs, Disposal disposal,
                      const std::function<void(const std::string&)>& statusLine);

// The same for any choice. The status line names the act ("Deleting ",
// "Replacing ", "Moving "); actedOn, when given, is told of each file acted
// on, or that would be in a dry run.
int actOnListedFiles(ConfirmListModel& confirm, FileSystem& fs, const DisposalChoice& choice,
                     const std::function<void(const std::string&)>& statusLine,
                     const std::function<void(const ConfirmListModel::Row&)>& actedOn = {});

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The deleting loop of the confirmation dialog, and the comments its rows
// get. A listed file is deleted (or moved to the trash) only while it is
// still the file the search found, below the folder the user listed, still
// the folder searched, and reached from there without following a link;
// and only while another copy of its group stays, still as the search found
// it, unless every copy of the group was checked and the dialog said so. A
// file below a protected folder is never acted on.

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
inline constexpr const char* kProtectedComment = "This file is in a protected folder, so it is kept.";
// Followed by the name that other file has now.
inline constexpr const char* kSetAsideComment = "Another file took this name during the deletion; it is kept as ";

enum class Disposal
{
    Delete,
    MoveToTrash,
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

} // namespace mff

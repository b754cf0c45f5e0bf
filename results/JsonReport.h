// SPDX-License-Identifier: MIT
#pragma once

// The JSON report of a search: one UTF-8 document with the folders searched,
// the rule that chose the copy kept in each group, and every group with what
// each file was when the search read it, so that a later step can check that
// a file is still the one reported before it acts on it.
//
// {"version": 1,
//  "folders": [{"path": "/a/", "protected": false}, ...],
//  "keep_rule": "first",
//  "groups": [{"signature": "<32 hex>", "size": N,
//              "files": [{"path": "...", "device": N, "inode": N, "size": N,
//                         "mtime_ns": N, "ctime_ns": N,
//                         "protected": false, "keep": true}, ...]}, ...]}
//
// A path that is not valid UTF-8 is written as "path_bytes", its exact bytes
// in base64, in place of "path". The stamp's numbers are null for a file
// whose stamp the search did not record.

#include "results/DuplicateTreeModel.h"
#include "results/KeepRule.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mff {

inline constexpr int kJsonReportVersion = 1;
// The first file found in each group is kept, the others are checked.
inline constexpr const char* kKeepFirstFound = "first";

struct ReportFolder
{
    std::string path;
    bool isProtected = false;
};

struct FileMarks
{
    bool keep = false;
    bool isProtected = false;
};

struct JsonReportSource
{
    std::vector<ReportFolder> folders;
    std::string keepRule = kKeepFirstFound;
    // How the file at (group row, file row) is marked. Unset: the marks the
    // search sets, the first file found in each group kept, or the
    // protected copies of a group that has some.
    std::function<FileMarks(int groupRow, int fileRow)> marks;
};

// The marks a rule gives the tree's files as it stands now, protected copies
// kept first.
std::function<FileMarks(int groupRow, int fileRow)> ruleMarks(const DuplicateTreeModel& tree, KeepRule rule,
                                                              char separator);

// The folders of a search, none protected.
std::vector<ReportFolder> unprotectedFolders(const std::vector<std::string>& paths);

// Writes the report of every group of the tree. pump runs before each group
// and before each file, as for the other exports. False when the stream
// cannot be written; error then holds the system's text.
bool writeJsonReport(const DuplicateTreeModel& tree, const JsonReportSource& source, std::FILE* out,
                     const std::function<void()>& pump, std::string* error = nullptr);
// The same to the file at path (raw bytes), replacing it.
bool writeJsonReport(const DuplicateTreeModel& tree, const JsonReportSource& source, const std::string& path,
                     const std::function<void()>& pump, std::string* error = nullptr);

// The member that holds a path: "path": "<text>" when its bytes are valid
// UTF-8, "path_bytes": "<base64 of the bytes>" otherwise.
std::string jsonPathMember(const std::string& bytes);

// bytes, valid UTF-8, as a JSON string with its quotes: '"' and '\' escaped,
// control characters as \u00XX, everything else as it stands.
std::string jsonQuoted(const std::string& bytes);

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// Reads back the JSON report the scanner writes (version 1) as the rows of
// a confirmation list: each file marked "keep": false becomes a row, with
// the stamp the report gives; every file of its group is one of its copies.

#include "engine/fs/FileSystem.h"
#include "results/ConfirmListModel.h"

#include <string>
#include <vector>

namespace mff {

struct ReadReport
{
    std::vector<ConfirmRow> rows;
    ConfirmListModel::GroupCopies copies;
    // Files marked as not kept whose stamp the report does not give: nothing
    // tells that they are still the files reported.
    std::vector<ConfirmRow> unstamped;
};

// The report's folders are looked up now, through fs, as the folders the
// user named: below them no link is followed. False with error set when
// the document is not a report this version can read.
bool readJsonReport(const std::string& path, FileSystem& fs, ReadReport& report, std::string& error);
// The same for the document's text.
bool parseJsonReport(const std::string& text, FileSystem& fs, ReadReport& report, std::string& error);

} // namespace mff

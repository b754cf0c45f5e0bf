// SPDX-License-Identifier: MIT
#pragma once

// The two export formats of the duplicate groups, written from the tree:
// CSV, one "signature;path" line per file with CR LF, paths byte for byte;
// XML, UTF-8 with one element per group and one Filename element per file.

#include "results/DuplicateTreeModel.h"

#include <cstdio>
#include <functional>
#include <string>

namespace mff {

enum class ExportFormat
{
    Csv,
    Xml,
};

// Writes every group of the tree to the file at path (raw bytes), replacing
// it. pump runs before each group and before each file. False when the file
// cannot be created, written or closed; error then holds the system's text.
bool exportGroups(const DuplicateTreeModel& tree, ExportFormat format, const std::string& path,
                  const std::function<void()>& pump, std::string* error = nullptr);
// The same, to an open stream (standard output for the scanner).
bool exportGroups(const DuplicateTreeModel& tree, ExportFormat format, std::FILE* out,
                  const std::function<void()>& pump, std::string* error = nullptr);

// A valid XML element name made from any text.
std::string MakeXmlTagName(const std::string& text);

// A path as XML character data: & < > as entity references, bytes that are
// not UTF-8 and characters XML 1.0 cannot hold replaced.
std::string xmlEscapedText(const std::string& bytes);

} // namespace mff

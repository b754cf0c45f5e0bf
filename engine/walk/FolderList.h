// SPDX-License-Identifier: MIT
#pragma once

// The rules of the folder list: dropped folders are listed once, a folder
// inside a listed one adds nothing, a folder holding listed ones replaces
// them, and the list stays sorted ignoring ASCII letter case. Paths keep
// their case and are compared exactly, as this platform's file names are.

#include "engine/fs/FileSystem.h"

#include <string>
#include <vector>

namespace mff {

// Applies one drop, item by item in the given order, to the list; items that
// name no existing folder are skipped. Sorts the list afterwards.
void addDroppedFolders(std::vector<std::string>& list, const std::vector<std::string>& dropped, FileSystem& fs);

// CompareText: ASCII letters compared as upper case, other bytes by code; a
// text that is the beginning of the other sorts first.
int ListaCompare(const std::string& a, const std::string& b);

} // namespace mff

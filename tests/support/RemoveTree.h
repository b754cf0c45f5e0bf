// SPDX-License-Identifier: MIT
#pragma once

// Removes a folder and all below it, one open folder at a time: down by name,
// back up through "..", never by a full path and never by recursion, so that
// trees deeper than any path or descriptor limit go too. Folders whose mode
// denies access are given it back first.

#include <string>

namespace mff::test {

// True when nothing of path is left.
bool removeTree(const std::string& path);

} // namespace mff::test

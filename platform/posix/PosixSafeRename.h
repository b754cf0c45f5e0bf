// SPDX-License-Identifier: MIT
#pragma once

// Renames that never replace an entry, for acting on a user's file while
// other programs (a sync client, an editor saving) may give its name to a
// new file at any moment: whatever has a name it was not meant to lose
// keeps it. renameat2 with RENAME_NOREPLACE does it in one step; where the
// file system does not offer that, two careful steps do.

#include <string>

namespace mff {

enum class NoReplace
{
    // The kernel's RENAME_NOREPLACE, and two steps when it is not offered.
    Kernel,
    // Two steps at once, as on a file system without RENAME_NOREPLACE.
    TwoSteps,
};

// A name for a new entry beside name that no other program knows:
// unpredictable, and recognised as this program's by whoever finds it left.
std::string newPrivateName(const std::string& name);

// Moves name aside to a new name in the same folder that no other program
// knows: unpredictable, and free just before. privateName tells it. In two
// steps, a plain rename onto that name follows the check that it is free.
// 0, or -1 with errno set.
int moveAside(int folder, const std::string& name, std::string& privateName, NoReplace how = NoReplace::Kernel);

// Gives the entry `from`, a name only this program uses, the name `to`,
// only while `to` is free; -1 with errno EEXIST when it is taken, and `from`
// keeps the entry. In two steps, a hard link then the removal of `from`:
// where hard links are not offered either, the entry keeps `from`.
int renameToFreeName(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                     NoReplace how = NoReplace::Kernel);

// Renames `from`, a name other programs may give to a new file at any
// moment, to `to`, only while `to` is free. In two steps the entry is moved
// aside first, then given `to`; when that fails it gets `from` back, and
// when `from` was taken meanwhile it keeps its private name, which stranded
// tells (errno is then that of the failed move).
int moveToFreeName(int fromFolder, const std::string& from, int toFolder, const std::string& to, std::string& stranded,
                   NoReplace how = NoReplace::Kernel);

} // namespace mff

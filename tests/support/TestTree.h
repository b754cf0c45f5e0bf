// SPDX-License-Identifier: MIT
#pragma once

// Small file trees for tests, built with plain POSIX calls so that names may
// hold any bytes.

#include "engine/fs/FileSystem.h"

#include <QTemporaryDir>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace mff::test {

class TestTree
{
public:
    TestTree();
    // In a folder of its own below base.
    explicit TestTree(const std::string& base);
    // Removes the tree with byte-level calls: QTemporaryDir cannot remove
    // names that are not valid UTF-8, nor trees deeper than a path can name.
    ~TestTree();
    bool isValid() const { return m_dir.isValid(); }
    // The root, ending with '/'.
    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + relative; }

    // Creates missing parent folders too.
    std::string file(const std::string& relative, const std::string& content);
    std::string folder(const std::string& relative);
    std::string symlink(const std::string& relative, const std::string& target);
    std::string hardlink(const std::string& relative, const std::string& existing);
    std::string fifo(const std::string& relative);
    // A chain of `depth` folders named `level` below the folder relative,
    // with a file at its bottom; built relative to each folder, since its
    // path soon outgrows what the system takes. Gives the file's full path.
    std::string deepFile(const std::string& relative, std::size_t depth, const std::string& level,
                         const std::string& name, const std::string& content);

private:
    QTemporaryDir m_dir;
    std::string m_root;
};

// A folder in memory (tmpfs) where the machine has one, for trees of many
// folders that a loaded disk would make and remove slowly; else the usual
// temporary folder.
std::string memoryTempFolder();

// Bytes 0..n-1 of a fixed pseudo-random sequence chosen by seed.
std::string patternBytes(std::size_t n, unsigned seed);
// The names in a folder in readdir order, without "." and "..".
std::vector<std::string> listingOrder(const std::string& folder);
// The same names, in no particular order.
std::set<std::string> namesIn(const std::string& folder);
// A regular file's whole content, a link not followed; false when it cannot
// be read.
bool readContent(const std::string& path, std::string& content);
// What the search records of a file: its lstat, as the walk takes it.
FileStamp stampOf(const std::string& path);
// Moves a file's modification time by the given seconds, as a touch would.
void shiftModified(const std::string& path, long seconds);
// Writes content over the start of a file, in place, then puts its access
// and modification times back, as rsync --inplace -t or touch -r leave it;
// only the change time tells. Gives the new change time, which it waits
// for when the clock had not moved on since the last change.
std::int64_t rewriteKeepingTimes(const std::string& path, const std::string& content);
// What a program (found on the PATH) writes to its standard output, once it
// has ended, whatever its exit status.
std::string programOutput(const std::vector<std::string>& arguments);
// md5sum's digest of a file, upper-cased, computed by another program.
std::string externalMd5(const std::string& path);

} // namespace mff::test

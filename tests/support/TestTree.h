#pragma once

// Small file trees for tests, built with plain POSIX calls so that names may
// hold any bytes.

#include "engine/FileSystem.h"

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace mff::test {

class TestTree
{
public:
    TestTree();
    // Removes the tree with byte-level calls: QTemporaryDir cannot remove
    // names that are not valid UTF-8.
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

private:
    QTemporaryDir m_dir;
    std::string m_root;
};

// Bytes 0..n-1 of a fixed pseudo-random sequence chosen by seed.
std::string patternBytes(std::size_t n, unsigned seed);
// The names in a folder in readdir order, without "." and "..".
std::vector<std::string> listingOrder(const std::string& folder);
// The first name readdir gives for a folder, "." and ".." included.
std::string firstListedName(const std::string& folder);
// What the search records of a file: its lstat, as the walk takes it.
FileStamp stampOf(const std::string& path);
// Moves a file's modification time by the given seconds, as a touch would.
void shiftModified(const std::string& path, long seconds);
// md5sum's digest of a file, upper-cased, computed by another program.
std::string externalMd5(const std::string& path);

} // namespace mff::test

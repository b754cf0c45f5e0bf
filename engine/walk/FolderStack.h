// SPDX-License-Identifier: MIT
#pragma once

// The folders a walk is inside, from the listed folder down to the one whose
// entries it is handling: the walk's own stack, so that the depth of a tree
// is bounded by memory alone, never by the call stack or by descriptors.
//
// All levels share one path text; each level keeps only where its own path
// ends in it. Only the deepest levels (a window of them) hold an open folder.
// A level that leaves the window first reads the rest of its entries ahead,
// then lets its folder go. When the walk comes back up to such a level, its
// folder is opened again through the ".." of the folder just left, or else
// from the listed folder down by name, never through a symbolic link, and
// must still be the folder it was (same device and inode).

#include "engine/fs/FileSystem.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mff {

// A folder the walk had to leave before its last entry: it could no longer be
// opened, or is no longer the folder that was being walked.
struct LostFolder
{
    std::string path;
    std::string reason;
};

class FolderStack
{
public:
    static constexpr const char* kReplacedText = "The folder was moved or replaced while it was searched";

    // window: how many levels may hold an open folder at once (at least 1).
    FolderStack(FileSystem& fs, std::size_t window);

    // Starts at a listed folder; path ends with the separator.
    void start(const std::string& path, std::unique_ptr<DirectoryListing> folder);
    bool empty() const { return m_levels.empty(); }
    std::size_t depth() const { return m_levels.size(); }
    // The deepest folder's path, ending with the separator.
    const std::string& path() const { return m_path; }

    // The deepest folder's next entry, in the listing's order; false when no
    // entry is left. first tells whether it is the folder's first entry.
    bool next(DirEntry& entry, bool& first);
    // Once next() gave false: whether the deepest folder's listing ended on a
    // failure rather than at its last entry; error then says why.
    bool listingFailed(SysError* error) const;

    // Opens a subfolder of the deepest folder without following a link. When
    // descriptors run out, shallower levels are let go and the window shrinks
    // to what the process can hold.
    std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error);
    // Goes down into a subfolder that openChild gave.
    void push(const std::string& name, std::unique_ptr<DirectoryListing> folder);
    // Opens a regular file of the deepest folder for reading, as openChild
    // does a folder.
    std::unique_ptr<ReadableFile> openFile(const std::string& name, SysError* error);

    // Leaves the deepest folder. Should the folder above it not be reached
    // again, every level that cannot be reached is left as well, and the
    // shallowest of them is returned.
    std::optional<LostFolder> pop();

private:
    struct Level
    {
        std::size_t pathLength = 0;
        FileIdentity identity;
        // Empty while the level is outside the window.
        std::unique_ptr<DirectoryListing> folder;
        // Filled when the level left the window for the first time; from then
        // on its entries come from here.
        std::vector<DirEntry> ahead;
        std::size_t nextAhead = 0;
        bool readAhead = false;
        bool started = false;
        // The listing ended on a failure, read ahead or not.
        bool failed = false;
        SysError failure;
    };

    std::size_t openLevels() const { return m_levels.size() - m_firstOpen; }
    void letGoShallowest();
    // Lets go of the shallowest open level when an open failed for want of
    // descriptors and another level can spare one.
    bool spareDescriptor(const SysError& error);
    std::string levelPath(std::size_t level) const { return m_path.substr(0, m_levels[level].pathLength); }
    std::string levelName(std::size_t level) const;
    bool reopenThroughChild(DirectoryListing& child);
    std::optional<LostFolder> reopenFromStart();

    FileSystem& m_fs;
    std::size_t m_window;
    std::string m_path;
    std::vector<Level> m_levels;
    // Levels from this one to the deepest hold their folder open.
    std::size_t m_firstOpen = 0;
};

} // namespace mff

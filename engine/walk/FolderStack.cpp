// SPDX-License-Identifier: MIT
#include "engine/walk/FolderStack.h"

#include <algorithm>
#include <cerrno>

namespace mff {

// The window is at least one level, so the deepest folder, the one being listed, can stay open.
FolderStack::FolderStack(FileSystem& fs, std::size_t window) : m_fs(fs), m_window(std::max<std::size_t>(window, 1)) {}

void FolderStack::start(const std::string& path, std::unique_ptr<DirectoryListing> folder)
{
    m_levels.clear();
    m_path = path;
    m_firstOpen = 0;
    Level level;
    level.pathLength = m_path.size();
    level.identity = folder->identity();
    level.folder = std::move(folder);
    m_levels.push_back(std::move(level));
}

// Entries come from the open listing, or from those read ahead when the level was let go; the
// read-ahead store is freed once its last entry is handed out. first is true on the level's first
// call. At the end of the listing, any failure is kept for listingFailed.
bool FolderStack::next(DirEntry& entry, bool& first)
{
    Level& level = m_levels.back();
    first = !level.started;
    if (!level.readAhead) {
        if (!level.folder->next(entry)) {
            level.failed = level.folder->failed(&level.failure);
            return false;
        }
    } else {
        if (level.nextAhead >= level.ahead.size())
            return false;
        entry = std::move(level.ahead[level.nextAhead++]);
        if (level.nextAhead == level.ahead.size()) {
            level.ahead.clear();
            level.ahead.shrink_to_fit();
            level.nextAhead = 0;
        }
    }
    level.started = true;
    return true;
}

bool FolderStack::listingFailed(SysError* error) const
{
    const Level& level = m_levels.back();
    if (level.failed && error)
        *error = level.failure;
    return level.failed;
}

// Reads the rest of the shallowest open level into memory and closes it, so the walk carries on
// from memory and m_firstOpen moves one level deeper.
void FolderStack::letGoShallowest()
{
    Level& level = m_levels[m_firstOpen++];
    if (!level.readAhead) {
        DirEntry entry;
        while (level.folder->next(entry))
            level.ahead.push_back(std::move(entry));
        // Told once the entries read before the failure had their turn.
        level.failed = level.folder->failed(&level.failure);
        level.readAhead = true;
    }
    level.folder.reset();
}

// Only a shortage of descriptors is helped, and only while two or more levels are open, since the
// deepest must stay. With 10 open levels, 6 remain and the window becomes 6; with 3 open, 1
// remains.
bool FolderStack::spareDescriptor(const SysError& error)
{
    if (error.code != EMFILE && error.code != ENFILE)
        return false;
    if (openLevels() < 2)
        return false;
    // A few levels at once: the file about to be read and the index (its
    // bucket folder and the new index file) each need one more descriptor.
    constexpr std::size_t kSpare = 4;
    for (std::size_t spared = 0; spared < kSpare && openLevels() > 1; ++spared)
        letGoShallowest();
    // What the process could not hold once it will not hold next time: the
    // descriptors left over serve the files read and the index.
    m_window = openLevels();
    return true;
}

// Each retry follows a successful spareDescriptor; the loop ends because that call fails once
// fewer than two levels are open.
std::unique_ptr<DirectoryListing> FolderStack::openChild(const std::string& name, SysError* error)
{
    for (;;) {
        SysError failure;
        std::unique_ptr<DirectoryListing> child = m_levels.back().folder->openChild(name, &failure);
        if (child)
            return child;
        if (!spareDescriptor(failure)) {
            if (error)
                *error = failure;
            return nullptr;
        }
    }
}

// Each level records where its path ends in m_path, which levelName and pop rely on.
void FolderStack::push(const std::string& name, std::unique_ptr<DirectoryListing> folder)
{
    m_path.append(name);
    m_path.push_back(m_fs.separator());
    Level level;
    level.pathLength = m_path.size();
    level.identity = folder->identity();
    level.folder = std::move(folder);
    m_levels.push_back(std::move(level));
    while (openLevels() > m_window)
        letGoShallowest();
}

std::unique_ptr<ReadableFile> FolderStack::openFile(const std::string& name, SysError* error)
{
    for (;;) {
        SysError failure;
        std::unique_ptr<ReadableFile> file = m_fs.openForReadIn(*m_levels.back().folder, name, &failure);
        if (file)
            return file;
        if (!spareDescriptor(failure)) {
            if (error)
                *error = failure;
            return nullptr;
        }
    }
}

// When the new deepest level was let go, it is opened again: first through ".." of the folder just
// left, else by name from the listed folder. A LostFolder tells which level could not be reached.
std::optional<LostFolder> FolderStack::pop()
{
    std::unique_ptr<DirectoryListing> left = std::move(m_levels.back().folder);
    m_levels.pop_back();
    if (m_levels.empty()) {
        m_path.clear();
        m_firstOpen = 0;
        return std::nullopt;
    }
    m_path.resize(m_levels.back().pathLength);
    if (m_firstOpen < m_levels.size())
        return std::nullopt;
    if (left && reopenThroughChild(*left))
        return std::nullopt;
    // The folder left was moved elsewhere, or ".." could not be opened: the
    // way down from the listed folder, by name, may still be what it was.
    left.reset();
    return reopenFromStart();
}

// Level must be at least 1. For "/t/a/b/" with path lengths 3, 5 and 7, level 2 gives substr(5, 1)
// = "b".
std::string FolderStack::levelName(std::size_t level) const
{
    const std::size_t begin = m_levels[level - 1].pathLength;
    return m_path.substr(begin, m_levels[level].pathLength - begin - 1);
}

// ".." is accepted only when it is the folder recorded at that level, as the folder left may have
// moved. Only the new deepest level is then open.
bool FolderStack::reopenThroughChild(DirectoryListing& child)
{
    std::unique_ptr<DirectoryListing> parent = child.openChild("..", nullptr);
    if (!parent || parent->identity() != m_levels.back().identity)
        return false;
    m_levels.back().folder = std::move(parent);
    m_firstOpen = m_levels.size() - 1;
    return true;
}

std::optional<LostFolder> FolderStack::reopenFromStart()
{
    // Every level is let go here. The deepest ones, as many as the window
    // takes, keep the folders opened on the way down.
    const std::size_t target = m_levels.size() - 1;
    // For a target of 7 and a window of 3, keepFrom is 5: levels 5 to 7 stay open, while levels 0
    // to 4 are opened only to pass through.
    const std::size_t keepFrom = target + 1 > m_window ? target + 1 - m_window : 0;
    std::unique_ptr<DirectoryListing> passing;
    DirectoryListing* at = nullptr;
    for (std::size_t level = 0; level <= target; ++level) {
        SysError error;
        std::unique_ptr<DirectoryListing> folder =
            level == 0 ? m_fs.list(levelPath(0), true, &error) : at->openChild(levelName(level), &error);
        std::string reason;
        if (!folder)
            reason = error.message;
        else if (folder->identity() != m_levels[level].identity)
            reason = kReplacedText;
        if (!reason.empty()) {
            LostFolder lost{levelPath(level), reason};
            // The new deepest level must be open for listing to go on; when it lay below keepFrom,
            // passing holds its folder.
            if (level > 0 && !m_levels[level - 1].folder)
                m_levels[level - 1].folder = std::move(passing);
            m_levels.resize(level);
            m_path.resize(level > 0 ? m_levels.back().pathLength : 0);
            m_firstOpen = level > 0 ? std::min(keepFrom, level - 1) : 0;
            return lost;
        }
        if (level >= keepFrom) {
            m_levels[level].folder = std::move(folder);
            at = m_levels[level].folder.get();
        } else {
            passing = std::move(folder);
            at = passing.get();
        }
    }
    m_firstOpen = keepFrom;
    return std::nullopt;
}

} // namespace mff

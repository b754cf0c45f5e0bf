// SPDX-License-Identifier: MIT
#include "engine/WorkingFolder.h"

#include <vector>

namespace mff {

namespace {

// Deeper than any working folder goes: what lies below is not the index's.
constexpr int kDeepestLevel = 16;

bool isDots(const std::string& name)
{
    return name == "." || name == "..";
}

// Whether the entry name in folder is, now, the very thing expected.
bool stillNamed(OpenFolder& folder, const std::string& name, const FileIdentity& expected)
{
    EntryStatus status;
    return folder.examine(name, status, nullptr) && status.identity == expected;
}

bool removeListed(DirectoryListing& listing, const std::function<void()>& pump, const std::string& except, int level)
{
    bool all = true;
    DirEntry entry;
    while (listing.next(entry)) {
        if (pump)
            pump();
        if (isDots(entry.name) || (level == 0 && entry.name == except))
            continue;
        if (entry.kind != EntryKind::Directory) {
            all = listing.removeFile(entry.name) && all;
            continue;
        }
        if (level + 1 >= kDeepestLevel) {
            all = false;
            continue;
        }
        if (auto child = listing.openChild(entry.name, nullptr)) {
            all = removeListed(*child, pump, except, level + 1) && all;
            child.reset();
        }
        all = listing.removeChildDirectory(entry.name) && all;
    }
    return all;
}

// Takes the folder away once nothing but its lock file is left in it, then
// lets the lock go. The folder is removed by name, so only while the name
// still stands for it.
bool removeLocked(OpenFolder& parent, const std::string& name, OpenFolder& folder, std::unique_ptr<HeldLock>& lock,
                  SysError* error)
{
    folder.removeFile(WorkingFolder::kLockName, nullptr);
    bool removed = false;
    if (stillNamed(parent, name, folder.identity()))
        removed = parent.removeFolder(name, error);
    else if (error)
        *error = SysError{0, "The working folder is no longer where it was made"};
    lock.reset();
    return removed;
}

} // namespace

bool IsWorkingFolderName(const std::string& name, const std::string& extension, char separator)
{
    const std::string tail =
        !extension.empty() && extension.back() == separator ? extension.substr(0, extension.size() - 1) : extension;
    constexpr std::size_t kDigits = 8;
    if (tail.empty() || name.size() != 1 + kDigits + tail.size() || name[0] != '~' ||
        name.compare(1 + kDigits, std::string::npos, tail) != 0)
        return false;
    for (std::size_t i = 1; i <= kDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool RemoveListedContent(DirectoryListing& listing, const std::function<void()>& pump, const std::string& except)
{
    return removeListed(listing, pump, except, 0);
}

WorkingFolder::WorkingFolder(std::unique_ptr<OpenFolder> parent, std::unique_ptr<OpenFolder> folder,
                             std::unique_ptr<HeldLock> lock, std::string name, std::string path)
    : m_parent(std::move(parent)), m_folder(std::move(folder)), m_lock(std::move(lock)), m_name(std::move(name)),
      m_path(std::move(path))
{}

std::unique_ptr<WorkingFolder> WorkingFolder::Create(FileSystem& fs, const std::string& path, CreateOutcome& outcome,
                                                     SysError* error)
{
    outcome = CreateOutcome::Failed;
    const char sep = fs.separator();
    const std::string bare = !path.empty() && path.back() == sep ? path.substr(0, path.size() - 1) : path;
    const std::size_t cut = bare.rfind(sep);
    if (cut == std::string::npos || cut + 1 >= bare.size()) {
        if (error)
            *error = SysError{0, "Not a full folder path"};
        return nullptr;
    }
    const std::string name = bare.substr(cut + 1);
    std::unique_ptr<OpenFolder> parent = fs.openFolder(bare.substr(0, cut + 1), error);
    if (!parent)
        return nullptr;
    // Exclusive: a folder planted under this name by someone else is an
    // existing entry, never taken for ours.
    outcome = parent->makeFolder(name, error);
    if (outcome != CreateOutcome::Created)
        return nullptr;
    outcome = CreateOutcome::Failed;
    std::unique_ptr<OpenFolder> folder = parent->openFolder(name, error);
    if (!folder)
        return nullptr;
    EntryStatus status;
    if (!parent->examine(name, status, error))
        return nullptr;
    if (status.identity != folder->identity() || status.owner != fs.currentUser()) {
        // Not the folder just made: the name is someone else's now.
        outcome = CreateOutcome::AlreadyExists;
        if (error)
            *error = SysError{0, "The working folder was replaced while it was made"};
        return nullptr;
    }
    LockOutcome locked = LockOutcome::Failed;
    std::unique_ptr<HeldLock> lock = folder->lockFile(kLockName, true, locked, error);
    // Between the lock file's creation and its lock, another run may have
    // taken the folder for one left behind and be removing it: let it, and
    // take another name.
    const bool lost =
        locked == LockOutcome::Busy ||
        (lock && (!stillNamed(*folder, kLockName, lock->identity()) || !stillNamed(*parent, name, folder->identity())));
    if (lost) {
        outcome = CreateOutcome::AlreadyExists;
        if (error)
            *error = SysError{0, "The working folder was taken away while it was made"};
        return nullptr;
    }
    if (!lock) {
        folder->removeFile(kLockName, nullptr);
        parent->removeFolder(name, nullptr);
        return nullptr;
    }
    outcome = CreateOutcome::Created;
    return std::make_unique<WorkingFolder>(std::move(parent), std::move(folder), std::move(lock), name, bare + sep);
}

bool WorkingFolder::Remove(SysError* error)
{
    return removeLocked(*m_parent, m_name, *m_folder, m_lock, error);
}

void ReclaimStaleWorkingFolders(FileSystem& fs, const std::string& tempFolder, const std::string& extension,
                                const std::function<void()>& pump,
                                const std::function<void(const StaleWorkingFolder&)>& report)
{
    std::unique_ptr<OpenFolder> temp = fs.openFolder(tempFolder, nullptr);
    if (!temp)
        return;
    // Names first: the temporary folder is not changed while it is read.
    std::vector<std::string> names;
    if (std::unique_ptr<DirectoryListing> listing = temp->list(nullptr)) {
        DirEntry entry;
        while (listing->next(entry))
            if (IsWorkingFolderName(entry.name, extension, fs.separator()))
                names.push_back(entry.name);
    }
    const std::uint64_t user = fs.currentUser();
    for (const std::string& name : names) {
        if (pump)
            pump();
        EntryStatus status;
        if (!temp->examine(name, status, nullptr) || status.kind != EntryKind::Directory || status.owner != user)
            continue;
        std::unique_ptr<OpenFolder> folder = temp->openFolder(name, nullptr);
        if (!folder || folder->identity() != status.identity)
            continue;
        // A free lock: the run that held it has ended. A held one: a run
        // under way. No lock file: not a folder this program made.
        LockOutcome locked = LockOutcome::Failed;
        std::unique_ptr<HeldLock> lock = folder->lockFile(WorkingFolder::kLockName, false, locked, nullptr);
        if (!lock || !stillNamed(*folder, WorkingFolder::kLockName, lock->identity()) ||
            !stillNamed(*temp, name, folder->identity()))
            continue;

        StaleWorkingFolder stale;
        stale.path = tempFolder + name + fs.separator();
        SysError error;
        std::unique_ptr<DirectoryListing> listing = folder->list(&error);
        stale.removed = listing && RemoveListedContent(*listing, pump, WorkingFolder::kLockName);
        listing.reset();
        if (stale.removed)
            stale.removed = removeLocked(*temp, name, *folder, lock, &error);
        if (!stale.removed)
            stale.reason =
                error.message.empty() ? std::string("Some of its content could not be deleted") : error.message;
        report(stale);
    }
}

} // namespace mff

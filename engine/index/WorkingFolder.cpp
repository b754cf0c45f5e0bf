// SPDX-License-Identifier: MIT
#include "engine/index/WorkingFolder.h"

#include "engine/index/TreeRemover.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace mff {

namespace {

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

// Whether nothing but the lock file is left in the folder. A folder that
// cannot be listed may hold anything.
bool onlyLockLeft(OpenFolder& folder, SysError* error)
{
    std::unique_ptr<DirectoryListing> listing = folder.list(error);
    if (!listing)
        return false;
    DirEntry entry;
    while (listing->next(entry))
        if (!isDots(entry.name) && entry.name != WorkingFolder::kLockName) {
            if (error)
                *error = SysError{0, "Some of its content could not be deleted"};
            return false;
        }
    return true;
}

// Takes the folder away once nothing but its lock file is left in it, then
// lets the lock go. The lock file goes only with the last entry: a folder
// that keeps anything else keeps it too, free once let go, and is then known
// to the next run as one left behind. The folder is removed by name, so only
// while the name still stands for it.
bool removeLocked(OpenFolder& parent, const std::string& name, OpenFolder& folder, std::unique_ptr<HeldLock>& lock,
                  SysError* error)
{
    bool removed = false;
    if (onlyLockLeft(folder, error)) {
        folder.removeFile(WorkingFolder::kLockName, nullptr);
        if (stillNamed(parent, name, folder.identity()))
            removed = parent.removeFolder(name, error);
        else if (error)
            *error = SysError{0, "The working folder is no longer where it was made"};
    }
    lock.reset();
    return removed;
}

bool isUpperHex(const std::string& text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return !text.empty();
}

// Characters of a bucket folder's name and of an index file's name.
constexpr std::size_t kBucketName = 2;
constexpr std::size_t kIndexName = 32;

// "~", eight upper-case hexadecimal digits, then tail: the form of a working
// folder's name and of its placeholder's.
bool hasReservedNameForm(const std::string& name, const std::string& tail)
{
    constexpr std::size_t kDigits = 8;
    return !tail.empty() && name.size() == 1 + kDigits + tail.size() && name[0] == '~' &&
           name.compare(1 + kDigits, std::string::npos, tail) == 0 && isUpperHex(name.substr(1, kDigits));
}

bool isIndexFileName(const std::string& bucket, const std::string& name)
{
    return name.size() == kIndexName && name.compare(0, bucket.size(), bucket) == 0 && isUpperHex(name);
}

std::string octal(std::uint32_t permissions)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions));
    return text;
}

// A folder of the temporary folder with the working folder's name form, as
// the reclaim examines it. Not passed over and no reason: it is a working folder
// left behind, locked now by this process, its bucket folders noted.
struct Examined
{
    std::unique_ptr<OpenFolder> folder;
    std::unique_ptr<HeldLock> lock;
    std::vector<std::pair<std::string, FileIdentity>> buckets;
    // Of another user, or locked by a run under way: not this run's concern.
    bool passedOver = false;
    std::string reason;
};

// Whether the bucket folder holds index files only; reason says why not.
bool holdsIndexFilesOnly(OpenFolder& bucket, const std::string& bucketName, std::string& reason)
{
    SysError error;
    std::unique_ptr<DirectoryListing> listing = bucket.list(&error);
    if (!listing) {
        reason = "Its folder " + bucketName + " can not be read: " + error.message;
        return false;
    }
    DirEntry entry;
    while (listing->next(entry)) {
        if (isDots(entry.name))
            continue;
        if (entry.kind != EntryKind::RegularFile || !isIndexFileName(bucketName, entry.name)) {
            reason = "It holds " + bucketName + "/" + entry.name + ", which is not an index file";
            return false;
        }
    }
    return true;
}

// Examines the folder, holding every descriptor it looks through: nothing is
// followed, and nothing is deleted here.
Examined examine(OpenFolder& temp, const std::string& name, std::uint64_t user)
{
    Examined result;
    EntryStatus named;
    SysError error;
    if (!temp.examine(name, named, &error)) {
        result.passedOver = true; // gone since it was listed
        return result;
    }
    if (named.owner != user) {
        result.passedOver = true;
        return result;
    }
    if (named.kind != EntryKind::Directory) {
        result.reason = "It is not a folder";
        return result;
    }
    result.folder = temp.openFolder(name, &error);
    EntryStatus status;
    if (!result.folder || !result.folder->status(status, &error)) {
        result.reason = "It can not be opened: " + error.message;
        return result;
    }
    if (status.identity != named.identity) {
        result.reason = "It was replaced while it was examined";
        return result;
    }
    if (status.owner != user) {
        result.passedOver = true;
        return result;
    }
    if (status.permissions != 0700) {
        result.reason = "Its permissions are " + octal(status.permissions) + ", not 0700";
        return result;
    }
    // A free lock: the run that held it has ended. A held one: a run under
    // way.
    LockOutcome locked = LockOutcome::Failed;
    result.lock = result.folder->lockFile(WorkingFolder::kLockName, false, locked, &error);
    if (locked == LockOutcome::Busy) {
        result.passedOver = true;
        return result;
    }
    if (!result.lock) {
        result.reason = "Its lock file can not be used: " + error.message;
        return result;
    }
    if (result.lock->owner() != user) {
        result.reason = "Its lock file belongs to another user";
        return result;
    }
    if (!stillNamed(*result.folder, WorkingFolder::kLockName, result.lock->identity()) ||
        !stillNamed(temp, name, result.folder->identity())) {
        result.reason = "It was changed while it was examined";
        return result;
    }

    std::unique_ptr<DirectoryListing> listing = result.folder->list(&error);
    if (!listing) {
        result.reason = "It can not be read: " + error.message;
        return result;
    }
    DirEntry entry;
    while (listing->next(entry)) {
        if (isDots(entry.name) || entry.name == WorkingFolder::kLockName)
            continue;
        if (entry.kind != EntryKind::Directory || entry.name.size() != kBucketName || !isUpperHex(entry.name)) {
            result.reason = "It holds " + entry.name + ", which is not a folder of the index";
            return result;
        }
        std::unique_ptr<OpenFolder> bucket = result.folder->openFolder(entry.name, &error);
        EntryStatus bucketStatus;
        if (!bucket || !bucket->status(bucketStatus, &error)) {
            result.reason = "Its folder " + entry.name + " can not be opened: " + error.message;
            return result;
        }
        if (bucketStatus.owner != user) {
            result.reason = "Its folder " + entry.name + " belongs to another user";
            return result;
        }
        if (!holdsIndexFilesOnly(*bucket, entry.name, result.reason))
            return result;
        result.buckets.emplace_back(entry.name, bucket->identity());
    }
    return result;
}

// Deletes the index files and bucket folders that examine() found, each
// bucket only while its name still stands for the folder examined; anything
// else stays.
bool removeExamined(Examined& examined)
{
    std::unique_ptr<DirectoryListing> listing = examined.folder->list(nullptr);
    if (!listing)
        return examined.buckets.empty();
    TreeRemover remover;
    remover.keepAtTop(WorkingFolder::kLockName);
    remover.setRule([&examined](const TreeRemover::Entry& entry) {
        if (entry.level == 0)
            return std::any_of(examined.buckets.begin(), examined.buckets.end(), [&entry](const auto& bucket) {
                return bucket.first == entry.name && bucket.second == entry.identity;
            });
        return entry.level == 1 && entry.kind == EntryKind::RegularFile && isIndexFileName(entry.folder, entry.name);
    });
    return remover.removeContent(*listing);
}

} // namespace

bool IsWorkingFolderName(const std::string& name, const std::string& extension, char separator)
{
    const std::string tail =
        !extension.empty() && extension.back() == separator ? extension.substr(0, extension.size() - 1) : extension;
    return hasReservedNameForm(name, tail);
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

std::string PlaceholderName(const std::string& name, const std::string& extension, char separator)
{
    if (!IsWorkingFolderName(name, extension, separator))
        return {};
    constexpr std::size_t kStem = 9; // "~" and eight digits
    return name.substr(0, kStem) + ".TMP";
}

namespace {

bool isPlaceholderName(const std::string& name)
{
    return hasReservedNameForm(name, ".TMP");
}

// A placeholder with no working folder beside it: the run that made it was
// killed before its first index file, or it is still under way and holds the
// placeholder locked until it makes its working folder. Only one nobody
// holds goes.
void reclaimLonePlaceholder(OpenFolder& temp, const std::string& name, std::uint64_t user)
{
    EntryStatus status;
    if (!temp.examine(name, status, nullptr) || status.kind != EntryKind::RegularFile || status.owner != user ||
        status.size != 0)
        return;
    LockOutcome locked = LockOutcome::Failed;
    const std::unique_ptr<HeldLock> lock = temp.lockFile(name, false, locked, nullptr);
    if (!lock)
        return;
    const FileIdentity identity = lock->identity();
    RemovePlaceholder(temp, name, user, &identity);
}

} // namespace

bool RemovePlaceholder(OpenFolder& temp, const std::string& name, std::uint64_t user, const FileIdentity* expected)
{
    EntryStatus status;
    if (!temp.examine(name, status, nullptr) || status.kind != EntryKind::RegularFile || status.owner != user ||
        status.size != 0 || (expected && status.identity != *expected))
        return false;
    return temp.removeFile(name, nullptr);
}

void ReclaimStaleWorkingFolders(FileSystem& fs, const std::string& tempFolder, const std::string& extension,
                                const std::function<void(const StaleWorkingFolder&)>& report)
{
    std::unique_ptr<OpenFolder> temp = fs.openFolder(tempFolder, nullptr);
    if (!temp)
        return;
    // Names first: the temporary folder is not changed while it is read.
    std::vector<std::string> names;
    std::vector<std::string> placeholders;
    if (std::unique_ptr<DirectoryListing> listing = temp->list(nullptr)) {
        DirEntry entry;
        while (listing->next(entry)) {
            if (IsWorkingFolderName(entry.name, extension, fs.separator()))
                names.push_back(entry.name);
            else if (isPlaceholderName(entry.name))
                placeholders.push_back(entry.name);
        }
    }
    const std::uint64_t user = fs.currentUser();
    for (const std::string& placeholder : placeholders) {
        // One beside a working folder goes with it, or stays with it.
        const bool besideFolder = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return PlaceholderName(name, extension, fs.separator()) == placeholder;
        });
        if (!besideFolder)
            reclaimLonePlaceholder(*temp, placeholder, user);
    }
    for (const std::string& name : names) {
        Examined examined = examine(*temp, name, user);
        if (examined.passedOver)
            continue;
        StaleWorkingFolder stale;
        stale.path = tempFolder + name + fs.separator();
        if (!examined.reason.empty()) {
            stale.reason = examined.reason;
            report(stale);
            continue;
        }
        SysError error;
        const bool emptied = removeExamined(examined);
        const bool removed = removeLocked(*temp, name, *examined.folder, examined.lock, &error);
        if (removed) {
            stale.outcome = StaleWorkingFolder::Outcome::Released;
            RemovePlaceholder(*temp, PlaceholderName(name, extension, fs.separator()), user);
        } else {
            stale.outcome = StaleWorkingFolder::Outcome::NotEmptied;
            stale.reason = !emptied || error.message.empty() ? std::string("Some of its content could not be deleted")
                                                             : error.message;
        }
        report(stale);
    }
}

} // namespace mff

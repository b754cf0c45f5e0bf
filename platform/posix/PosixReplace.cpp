// SPDX-License-Identifier: MIT
#include "platform/posix/PosixReplace.h"

#include "platform/posix/PosixCalls.h"
#include "platform/posix/PosixContents.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixSafeRename.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

namespace mff {

namespace {

constexpr int kMaxAttempts = 16;

// True when the call failed because the file system does not offer it.
bool notOfferedCode(int code)
{
    return code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL || code == ENOSYS || code == ENOTTY || code == EPERM;
}

FileOutcome notOffered(SysError* error, int code)
{
    failedOutcome(error, code);
    return FileOutcome::NotOffered;
}

// The kept copy's entry as it is now, into keptNow, when it is still the
// kept copy.
void restamp(const OpenedEntry& kept, const FileStamp& keptStamp, FileStamp* keptNow)
{
    if (!keptNow)
        return;
    *keptNow = keptStamp;
    struct stat st
    {
    };
    if (fstatat(kept.folder.get(), kept.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        compareMovedWithStamp(st, keptStamp) == FileOutcome::Unchanged && keptStamp.known())
        *keptNow = statusOf(st).stamp();
}

// The made entry checked: a hard link must be the kept copy's data, which
// a hard link on the kept copy's name makes it unless that name was given
// to another file in between.
FileOutcome checkMade(int folder, const std::string& made, const FileStamp& keptStamp, SysError* error)
{
    struct stat st
    {
    };
    if (fstatat(folder, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failedOutcome(error, errno);
    if (compareMovedWithStamp(st, keptStamp) != FileOutcome::Unchanged)
        return failedOutcome(error, "The copy kept changed during the act");
    return FileOutcome::Unchanged;
}

FileOutcome makeHardLink(OpenedEntry& entry, OpenedEntry& kept, const FileStamp& keptStamp, std::string& made,
                         SysError* error)
{
    if (entry.status.st_dev != kept.status.st_dev)
        return FileOutcome::OtherFileSystem;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        made = newPrivateName(entry.name);
        if (linkat(kept.folder.get(), kept.name.c_str(), entry.folder.get(), made.c_str(), 0) == 0)
            return checkMade(entry.folder.get(), made, keptStamp, error);
        if (errno == EEXIST)
            continue;
        made.clear();
        // Two mounts of one device (a bind mount) share no links either.
        if (errno == EXDEV)
            return FileOutcome::OtherFileSystem;
        if (errno == ENOENT)
            return failedOutcome(error, "The copy kept is gone");
        return notOfferedCode(errno) || errno == EMLINK ? notOffered(error, errno) : failedOutcome(error, errno);
    }
    made.clear();
    return failedOutcome(error, EEXIST);
}

FileOutcome makeSymbolicLink(OpenedEntry& entry, OpenedEntry& kept, std::string& made, SysError* error)
{
    if (kept.folderPath.empty())
        return failedOutcome(error, "Can not tell the path of the copy kept");
    const std::string target = (kept.folderPath.back() == '/' ? kept.folderPath : kept.folderPath + "/") + kept.name;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        made = newPrivateName(entry.name);
        if (symlinkat(target.c_str(), entry.folder.get(), made.c_str()) == 0)
            return FileOutcome::Unchanged;
        if (errno == EEXIST)
            continue;
        made.clear();
        return notOfferedCode(errno) ? notOffered(error, errno) : failedOutcome(error, errno);
    }
    made.clear();
    return failedOutcome(error, EEXIST);
}

// The clone takes the replaced file's owner, mode and times: to whoever
// looks at it, it is still that file, only sharing its data. The owner
// first, since a change of owner drops the set-user-ID bits.
bool takeOwnAttributes(int fd, const struct stat& own, SysError* error)
{
    struct stat now
    {
    };
    if (fstat(fd, &now) != 0)
        return failedOutcome(error, errno), false;
    if ((now.st_uid != own.st_uid || now.st_gid != own.st_gid) && fchown(fd, own.st_uid, own.st_gid) != 0)
        return failedOutcome(error, errno), false;
    if (fchmod(fd, own.st_mode & 07777) != 0)
        return failedOutcome(error, errno), false;
    const struct timespec times[2] = {own.st_atim, own.st_mtim};
    if (futimens(fd, times) != 0)
        return failedOutcome(error, errno), false;
    return true;
}

FileOutcome makeClone(OpenedEntry& entry, OpenedEntry& kept, const FileStamp& keptStamp, std::string& made,
                      SysError* error)
{
#if defined(__linux__) && defined(FICLONE)
    UniqueFd source;
    if (openRecordedAt(kept.folder.get(), kept.name, keptStamp, source, nullptr) != FileOutcome::Unchanged)
        return failedOutcome(error, "The copy kept changed since it was compared");
    UniqueFd clone;
    for (int attempt = 0; attempt < kMaxAttempts && !clone.valid(); ++attempt) {
        made = newPrivateName(entry.name);
        clone.reset(
            openat(entry.folder.get(), made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!clone.valid() && errno != EEXIST) {
            made.clear();
            return failedOutcome(error, errno);
        }
    }
    if (!clone.valid()) {
        made.clear();
        return failedOutcome(error, EEXIST);
    }
    if (ioctl(clone.get(), FICLONE, source.get()) != 0) {
        const int code = errno;
        if (code == EXDEV)
            return FileOutcome::OtherFileSystem;
        return notOfferedCode(code) ? notOffered(error, code) : failedOutcome(error, code);
    }
    if (!takeOwnAttributes(clone.get(), entry.status, error))
        return FileOutcome::Failed;
    // The name will lead to the clone alone once the file is gone: its
    // blocks must be on the disk before that.
    if (fsync(clone.get()) != 0)
        return failedOutcome(error, errno);
    struct stat after
    {
    };
    if (fstat(source.get(), &after) != 0)
        return failedOutcome(error, errno);
    if (compareMovedWithStamp(after, keptStamp) != FileOutcome::Unchanged)
        return failedOutcome(error, "The copy kept changed during the act");
    return FileOutcome::Unchanged;
#else
    (void)entry;
    (void)kept;
    (void)keptStamp;
    (void)made;
    failedOutcome(error, ENOTSUP);
    return FileOutcome::NotOffered;
#endif
}

bool exchange(int folder, const std::string& first, const std::string& second)
{
#ifdef RENAME_EXCHANGE
    return renameat2(folder, first.c_str(), folder, second.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)folder;
    (void)first;
    (void)second;
    errno = ENOSYS;
    return false;
#endif
}

// Where names cannot be exchanged in one step: the file's name is moved
// aside and checked there, then the new entry takes the free name. The name
// is missing for that moment, never lost.
FileOutcome replaceInTwoSteps(OpenedEntry& entry, const FileStamp& stamp, const std::string& made, const StepHook& hook,
                              SysError* error)
{
    const int folder = entry.folder.get();
    std::string aside;
    FileOutcome outcome = moveAsideAndCheck(entry, stamp, hook, aside, error);
    if (aside.empty())
        return outcome;
    if (outcome == FileOutcome::Unchanged) {
        if (renameToFreeName(folder, made, folder, entry.name) == 0) {
            if (unlinkat(folder, aside.c_str(), 0) == 0)
                return FileOutcome::Removed;
            return failedOutcome(error, "The file was replaced, but its old content is left as " + aside);
        }
        outcome = failedOutcome(error, errno);
    }
    if (renameToFreeName(folder, aside, folder, entry.name) == 0)
        return outcome;
    if (error)
        *error = SysError{errno, aside};
    return FileOutcome::SetAside;
}

// The new entry goes again when the file keeps its name.
void removeMade(int folder, const std::string& made)
{
    if (!made.empty())
        unlinkat(folder, made.c_str(), 0);
}

} // namespace

FileOutcome replaceCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, OpenedEntry& kept,
                                const FileStamp& keptStamp, Replacement how, const StepHook& hook, FileStamp* keptNow,
                                SysError* error)
{
    const int folder = entry.folder.get();
    std::string made;
    FileOutcome outcome = FileOutcome::Failed;
    switch (how) {
    case Replacement::HardLink:
        outcome = makeHardLink(entry, kept, keptStamp, made, error);
        break;
    case Replacement::SymbolicLink:
        outcome = makeSymbolicLink(entry, kept, made, error);
        break;
    case Replacement::Clone:
        outcome = makeClone(entry, kept, keptStamp, made, error);
        break;
    }
    if (outcome == FileOutcome::Unchanged)
        outcome = recheckEntry(entry, stamp, error);
    if (outcome != FileOutcome::Unchanged) {
        removeMade(folder, made);
        restamp(kept, keptStamp, keptNow);
        return outcome;
    }
    if (hook)
        hook(ActStep::Checked);
    if (!exchange(folder, made, entry.name)) {
        const int code = errno;
        if (code == ENOENT) {
            removeMade(folder, made);
            return FileOutcome::Missing;
        }
        if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP) {
            removeMade(folder, made);
            return failedOutcome(error, code);
        }
        outcome = replaceInTwoSteps(entry, stamp, made, hook, error);
        if (outcome != FileOutcome::Removed)
            removeMade(folder, made);
        restamp(kept, keptStamp, keptNow);
        return outcome;
    }
    if (hook)
        hook(ActStep::Moved);
    // The private name now holds what had the file's name.
    struct stat replaced
    {
    };
    outcome = fstatat(folder, made.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0
                  ? compareMovedWithStamp(replaced, stamp)
                  : failedOutcome(error, errno);
    if (outcome == FileOutcome::Unchanged) {
        restamp(kept, keptStamp, keptNow);
        if (unlinkat(folder, made.c_str(), 0) == 0)
            return FileOutcome::Removed;
        return failedOutcome(error, "The file was replaced, but its old content is left as " + made);
    }
    // Another file took the name between the check and the exchange: it
    // has its name back, and the new entry goes.
    if (!exchange(folder, made, entry.name)) {
        if (error)
            *error = SysError{errno, made};
        return FileOutcome::SetAside;
    }
    removeMade(folder, made);
    restamp(kept, keptStamp, keptNow);
    return outcome;
}

} // namespace mff

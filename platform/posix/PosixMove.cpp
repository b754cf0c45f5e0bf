// SPDX-License-Identifier: MIT
#include "platform/posix/PosixMove.h"

#include "platform/posix/PosixCalls.h"
#include "platform/posix/PosixContents.h"
#include "platform/posix/PosixSafeRename.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mff {

namespace {

constexpr std::size_t kCopyChunk = 1024 * 1024;
constexpr int kMaxAttempts = 16;

// Splits on '/' and drops empty parts, so "/a//b/c" gives {"a", "b", "c"} and an empty string
// gives no parts. "." and ".." are kept as parts, and TargetFolder::open refuses them.
std::vector<std::string> partsOf(const std::string& relative)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        if (end > start)
            parts.push_back(relative.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The folder the file goes to, made where missing; the folders it made go
// again when the file does not come.
class TargetFolder
{
public:
    TargetFolder() = default;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;
    // m_chain, m_names and m_made run in step: entry i is the folder named m_names[i], opened
    // inside m_chain[i - 1], and entry 0 is the user's folder.
    ~TargetFolder()
    {
        // Unless keep() was called, this removes the folders this object made, deepest first, and
        // never entry 0. With a chain of three, i takes 2 and then 1. AT_REMOVEDIR fails on a
        // folder that is not empty, so one that gained other entries stays.
        for (std::size_t i = m_chain.size(); !m_kept && i-- > 1;)
            if (m_made[i])
                unlinkat(m_chain[i - 1].get(), m_names[i].c_str(), AT_REMOVEDIR);
    }

    // The folder the user chose is opened as any path the user gives; below
    // it, a link is never followed, so that nothing lands outside it.
    FileOutcome open(const std::string& folder, const std::vector<std::string>& folders, SysError* error)
    {
        // Entry 0 is pushed even when the open fails. With a chain of one, the destructor removes
        // nothing.
        m_chain.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_names.emplace_back();
        m_made.push_back(false);
        if (!m_chain.back().valid())
            return failedOutcome(error, errno);
        for (const std::string& name : folders) {
            if (name == "." || name == "..")
                return failedOutcome(error, "The file's path below its listed folder is not plain");
            // A folder that already exists (EEXIST) is used as it is but recorded as not made, so
            // the destructor never removes it. The 0777 mode is still narrowed by the umask.
            const bool made = mkdirat(get(), name.c_str(), 0777) == 0;
            if (!made && errno != EEXIST)
                return failedOutcome(error, errno);
            // O_NOFOLLOW makes a symbolic link in a folder's place fail with ELOOP. A non-folder
            // under that name fails with ENOTDIR.
            UniqueFd child(openat(get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) {
                if (errno == ELOOP || errno == ENOTDIR)
                    return failedOutcome(error, "A folder on the way in the target folder is not a folder: " + name);
                return failedOutcome(error, errno);
            }
            m_chain.push_back(std::move(child));
            m_names.push_back(name);
            m_made.push_back(made);
        }
        return FileOutcome::Unchanged;
    }
    // This is the deepest folder opened. It is meaningful only after open returned Unchanged.
    int get() const { return m_chain.back().get(); }
    void keep() { m_kept = true; }

private:
    std::vector<UniqueFd> m_chain;
    std::vector<std::string> m_names;
    std::vector<bool> m_made;
    bool m_kept = false;
};

// This reads in kCopyChunk pieces until read returns 0, and retries a read interrupted by EINTR.
// On any failure it returns false with error already set.
bool copyData(int from, int to, SysError* error)
{
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failedOutcome(error, errno), false;
        }
        if (n == 0)
            return true;
        if (!writeAll(to, std::string(buffer.data(), static_cast<std::size_t>(n))))
            return failedOutcome(error, errno), false;
    }
}

// The copy keeps the file's mode and times, and its owner where this user
// may give it (as mv does: a copy owned by the mover loses no data).
bool copyAttributes(int fd, const struct stat& own, SysError* error)
{
    // EPERM is tolerated, so a user who may not give the file away keeps a copy owned by
    // themselves. Changing the owner comes before fchmod because a change of owner can clear the
    // set-ID bits.
    if (fchown(fd, own.st_uid, own.st_gid) != 0 && errno != EPERM)
        return failedOutcome(error, errno), false;
    if (fchmod(fd, own.st_mode & 07777) != 0)
        return failedOutcome(error, errno), false;
    // The first entry is the access time and the second the modification time.
    const struct timespec times[2] = {own.st_atim, own.st_mtim};
    if (futimens(fd, times) != 0)
        return failedOutcome(error, errno), false;
    return true;
}

// The file, under its private name in its folder, copied to name in target
// under a private name of its own first, synced, compared, and only then
// given name. The original is left for the caller to remove.
FileOutcome copyAcross(int folder, const std::string& aside, const FileStamp& stamp, int target,
                       const std::string& name, SysError* error)
{
    // The rename aside moved the change time on: the rest of the stamp
    // tells that this is still the file.
    UniqueFd source(openat(folder, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid())
        return failedOutcome(error, errno);
    struct stat own
    {
    };
    // The status is taken from the descriptor that will be read, so the file checked against the
    // stamp is the file copied.
    if (fstat(source.get(), &own) != 0)
        return failedOutcome(error, errno);
    if (const FileOutcome now = compareMovedWithStamp(own, stamp); now != FileOutcome::Unchanged)
        return now;
    UniqueFd copy;
    std::string made;
    // Each attempt uses a fresh private name, and O_EXCL means an existing entry is never opened.
    // Only EEXIST leads to another try, up to kMaxAttempts. The 0600 mode lasts until
    // copyAttributes sets the real one.
    for (int attempt = 0; attempt < kMaxAttempts && !copy.valid(); ++attempt) {
        made = newPrivateName(name);
        copy.reset(openat(target, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid() && errno != EEXIST)
            return failedOutcome(error, errno);
    }
    if (!copy.valid())
        return failedOutcome(error, EEXIST);
    FileOutcome outcome = FileOutcome::Unchanged;
    // Either helper has already filled error when it fails, so only the outcome is set here.
    if (!copyData(source.get(), copy.get(), error) || !copyAttributes(copy.get(), own, error))
        outcome = FileOutcome::Failed;
    else if (fsync(copy.get()) != 0)
        outcome = failedOutcome(error, errno);
    // The copy counts only once it is on disk and its bytes match the source's. A Differs result
    // becomes a failure.
    if (outcome == FileOutcome::Unchanged)
        outcome = compareOpenFiles(source.get(), copy.get(), error);
    if (outcome == FileOutcome::Differs)
        outcome = failedOutcome(error, "The copy made in the target folder differs from the file");
    if (outcome == FileOutcome::Unchanged) {
        struct stat after
        {
        };
        // A change time that moved since the first fstat means the source was changed while it was
        // copied. The copy is then dropped as Modified.
        if (fstat(source.get(), &after) != 0)
            outcome = failedOutcome(error, errno);
        else if (after.st_ctim.tv_sec != own.st_ctim.tv_sec || after.st_ctim.tv_nsec != own.st_ctim.tv_nsec)
            outcome = FileOutcome::Modified;
    }
    // An EEXIST from the final rename becomes TargetTaken, for a name that was taken after the
    // early check in moveCheckedEntry.
    if (outcome == FileOutcome::Unchanged && renameToFreeName(target, made, target, name) != 0)
        outcome = errno == EEXIST ? FileOutcome::TargetTaken : failedOutcome(error, errno);
    // On every outcome other than Unchanged, the private copy is unlinked and the source stays
    // where it was.
    if (outcome != FileOutcome::Unchanged) {
        unlinkat(target, made.c_str(), 0);
        return outcome;
    }
    // Syncing the target folder makes the new name durable before the caller unlinks the original.
    if (fsync(target) != 0)
        return failedOutcome(error, errno);
    return FileOutcome::Unchanged;
}

} // namespace

FileOutcome moveCheckedEntry(OpenedEntry& entry, const FileStamp& stamp, const std::string& folder,
                             const std::string& relative, const StepHook& hook, SysError* error)
{
    // The last part is the file's name and the parts before it are the folders to make below
    // folder.
    std::vector<std::string> parts = partsOf(relative);
    if (parts.empty())
        return failedOutcome(error, "The file has no path below its listed folder");
    const std::string name = parts.back();
    parts.pop_back();
    TargetFolder target;
    if (const FileOutcome opened = target.open(folder, parts, error); opened != FileOutcome::Unchanged)
        return opened;
    struct stat taken
    {
    };
    // Any entry already at the target name, a link included, stops the move before the source is
    // touched.
    if (fstatat(target.get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return FileOutcome::TargetTaken;
    if (const FileOutcome now = recheckEntry(entry, stamp, error); now != FileOutcome::Unchanged)
        return now;
    if (hook)
        hook(ActStep::Checked);
    const int from = entry.folder.get();
    std::string aside;
    // An empty aside means the name was never moved aside, so there is nothing to undo.
    FileOutcome outcome = moveAsideAndCheck(entry, stamp, hook, aside, error);
    if (aside.empty())
        return outcome;
    if (outcome == FileOutcome::Unchanged) {
        // On the same file system, one rename moves the file, and keep() leaves the folders that
        // were made in place.
        if (renameToFreeName(from, aside, target.get(), name) == 0) {
            target.keep();
            return FileOutcome::Removed;
        }
        if (errno == EEXIST) {
            outcome = FileOutcome::TargetTaken;
        } else if (errno == EXDEV) {
            // Across file systems, the file is copied and then the aside name is unlinked. If that
            // unlink fails, the copy stays and the error names the leftover.
            outcome = copyAcross(from, aside, stamp, target.get(), name, error);
            if (outcome == FileOutcome::Unchanged) {
                target.keep();
                if (unlinkat(from, aside.c_str(), 0) == 0)
                    return FileOutcome::Removed;
                return failedOutcome(error, "The file was copied to the folder, but is left as " + aside);
            }
        } else {
            outcome = failedOutcome(error, errno);
        }
    }
    // Every other path puts the file back under its own name. If that fails, SetAside is returned
    // with the aside name in error, so the file can still be found.
    if (renameToFreeName(from, aside, from, entry.name) == 0)
        return outcome;
    if (error)
        *error = SysError{errno, aside};
    return FileOutcome::SetAside;
}

} // namespace mff

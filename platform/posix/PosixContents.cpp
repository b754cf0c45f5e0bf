// SPDX-License-Identifier: MIT
#include "platform/posix/PosixContents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mff {

namespace {

// Large enough that the calls cost nothing beside the reading, small enough
// that two of them stay in the cache while they are compared.
constexpr std::size_t kChunk = 256 * 1024;

// The status of the open file against its stamp; a file that is not
// regular is never what was recorded.
FileOutcome stillAsRecorded(int fd, const FileStamp& stamp, SysError* error)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return failedOutcome(error, errno);
    if (!S_ISREG(st.st_mode))
        return FileOutcome::Replaced;
    return compareWithStamp(st, stamp);
}

// Fills as much of the buffer as the file holds from offset on: the count
// read, short only at the end of the file, or -1 with errno set.
ssize_t readFull(int fd, char* buffer, std::size_t length, off_t offset)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

FileOutcome openRecorded(const FileToAct& recorded, UniqueFd& fd, SysError* error)
{
    OpenedEntry entry;
    const FileOutcome opened = openEntry(recorded.path, recorded.listed, entry, error);
    if (opened != FileOutcome::Unchanged)
        return opened;
    if (const FileOutcome now = compareWithStamp(entry.status, recorded.stamp); now != FileOutcome::Unchanged)
        return now;
    return openRecordedAt(entry.folder.get(), entry.name, recorded.stamp, fd, error);
}

} // namespace

FileOutcome openRecordedAt(int folder, const std::string& name, const FileStamp& stamp, UniqueFd& fd, SysError* error)
{
    fd.reset(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return FileOutcome::Missing;
        // A link took the name since it was looked at.
        if (errno == ELOOP)
            return FileOutcome::Replaced;
        return failedOutcome(error, errno);
    }
    return stillAsRecorded(fd.get(), stamp, error);
}

FileOutcome compareOpenFiles(int first, int second, SysError* error)
{
    posix_fadvise(first, 0, 0, POSIX_FADV_SEQUENTIAL);
    posix_fadvise(second, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> one(kChunk), two(kChunk);
    for (off_t offset = 0;; offset += static_cast<off_t>(kChunk)) {
        const ssize_t a = readFull(first, one.data(), kChunk, offset);
        if (a < 0)
            return failedOutcome(error, errno);
        const ssize_t b = readFull(second, two.data(), kChunk, offset);
        if (b < 0)
            return failedOutcome(error, errno);
        if (a != b || std::memcmp(one.data(), two.data(), static_cast<std::size_t>(a)) != 0)
            return FileOutcome::Differs;
        if (static_cast<std::size_t>(a) < kChunk)
            return FileOutcome::Unchanged;
    }
}

ContentCheck compareRecordedContents(const FileToAct& file, const FileToAct& kept, SysError* error)
{
    ContentCheck check;
    UniqueFd fileFd, keptFd;
    check.file = openRecorded(file, fileFd, error);
    if (check.file != FileOutcome::Unchanged)
        return check;
    check.kept = openRecorded(kept, keptFd, error);
    if (check.kept != FileOutcome::Unchanged)
        return check;
    const FileOutcome compared = compareOpenFiles(fileFd.get(), keptFd.get(), error);
    // A write during the reading moves a change time on: what was read then
    // proves nothing of either file.
    check.file = stillAsRecorded(fileFd.get(), file.stamp, error);
    check.kept = stillAsRecorded(keptFd.get(), kept.stamp, error);
    if (check.file != FileOutcome::Unchanged || check.kept != FileOutcome::Unchanged)
        return check;
    if (compared == FileOutcome::Failed)
        check.file = FileOutcome::Failed;
    check.same = compared == FileOutcome::Unchanged;
    return check;
}

} // namespace mff

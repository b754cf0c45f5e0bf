// SPDX-License-Identifier: MIT
#pragma once

// What the POSIX parts of the engine share below the FileSystem interface: a
// struct stat read in the engine's terms, and a write that goes to the end.

#include "engine/fs/FileSystem.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mff {

inline FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline std::int64_t nanosecondsOf(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

inline FileStatus statusOf(const struct stat& st)
{
    FileStatus status;
    status.identity = identityOf(st);
    status.size = static_cast<std::int64_t>(st.st_size);
    status.modifiedNs = nanosecondsOf(st.st_mtim);
    status.changedNs = nanosecondsOf(st.st_ctim);
    return status;
}

// Writes the whole text, going on after a signal or a short write. False, with
// errno set, when the system refuses.
inline bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace mff

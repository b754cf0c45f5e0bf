// SPDX-License-Identifier: MIT
#include "platform/posix/FolderEntries.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace mff {

#if defined(__linux__)

namespace {

// Enough for a few hundred entries of usual names in one call, and for the
// longest name the kernel can give.
constexpr std::size_t kBufferBytes = 32 * 1024;

} // namespace

FolderEntries::FolderEntries(UniqueFd folder) : m_folder(std::move(folder)) {}

FolderEntries::~FolderEntries() = default;

int FolderEntries::fd() const
{
    return m_folder.get();
}

bool FolderEntries::fill()
{
    if (!m_buffer)
        m_buffer = std::make_unique<unsigned char[]>(kBufferBytes);
    for (;;) {
        const ssize_t n = getdents64(m_folder.get(), m_buffer.get(), kBufferBytes);
        if (n > 0) {
            m_filled = static_cast<std::size_t>(n);
            m_at = 0;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_failure = errno;
        m_ended = true;
        m_buffer.reset();
        m_filled = 0;
        m_at = 0;
        return false;
    }
}

bool FolderEntries::next(const char*& name, unsigned char& type)
{
    if (m_at >= m_filled && (m_ended || !fill()))
        return false;
    // The kernel aligns each record for its struct dirent64.
    const auto* record = reinterpret_cast<const struct dirent64*>(m_buffer.get() + m_at);
    m_at += record->d_reclen;
    name = record->d_name;
    type = record->d_type;
    return true;
}

#else

FolderEntries::FolderEntries(UniqueFd folder)
{
    const int fd = folder.get();
    m_dir = fdopendir(fd);
    if (m_dir)
        folder.release();
    else
        m_failure = errno;
}

FolderEntries::~FolderEntries()
{
    if (m_dir)
        closedir(m_dir);
}

int FolderEntries::fd() const
{
    return m_dir ? dirfd(m_dir) : -1;
}

bool FolderEntries::next(const char*& name, unsigned char& type)
{
    if (!m_dir)
        return false;
    errno = 0;
    const dirent* d = readdir(m_dir);
    if (!d) {
        // readdir leaves errno alone at the end and sets it on a failure.
        if (errno != 0)
            m_failure = errno;
        return false;
    }
    name = d->d_name;
    type = d->d_type;
    return true;
}

#endif

} // namespace mff

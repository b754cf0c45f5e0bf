// SPDX-License-Identifier: MIT
#pragma once

// The raw entries of an open folder: each name with the type the folder
// itself gives for it, nothing more. On Linux the entries come from
// getdents64 into a buffer of the reader's own, many at a time, where
// opendir would add a check of the descriptor and a smaller buffer; a folder
// of a few entries then costs one read and the one that finds its end.

#include "platform/posix/UniqueFd.h"

#include <cstddef>
#include <memory>
#if !defined(__linux__)
#include <dirent.h>
#endif

namespace mff {

class FolderEntries
{
public:
    // Takes the descriptor of a folder opened for reading.
    explicit FolderEntries(UniqueFd folder);
    ~FolderEntries();
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    // The folder's descriptor, for the *at() calls on its entries.
    int fd() const;
    // The next entry; false at the end, or on a failure that failure() then
    // gives (an errno value). name stays valid until the next call; type is
    // a DT_* value, DT_UNKNOWN where the file system does not tell.
    bool next(const char*& name, unsigned char& type);
    int failure() const { return m_failure; }

private:
    int m_failure = 0;
#if defined(__linux__)
    bool fill();

    UniqueFd m_folder;
    // Let go once the end is reached: a listing kept open while the walk is
    // below it holds nothing more than its descriptor.
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_filled = 0;
    std::size_t m_at = 0;
    bool m_ended = false;
#else
    DIR* m_dir = nullptr;
#endif
};

} // namespace mff

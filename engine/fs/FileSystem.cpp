// SPDX-License-Identifier: MIT
#include "engine/fs/FileSystem.h"

#include <cerrno>

namespace mff {

// Walks path one name at a time, each opened by openChild of the folder before it. For "a/b/", it
// opens a under top, then b under a, and the trailing separator ends the walk. A step that fails
// gives nullptr, with error as openChild set it.
std::unique_ptr<DirectoryListing> FileSystem::openFolderBelow(DirectoryListing& top, const std::string& path,
                                                              SysError* error)
{
    std::unique_ptr<DirectoryListing> held;
    DirectoryListing* at = &top;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find(separator(), begin);
        std::unique_ptr<DirectoryListing> child =
            at->openChild(path.substr(begin, end == std::string::npos ? std::string::npos : end - begin), error);
        if (!child)
            return nullptr;
        // One folder held at a time besides top, however deep the path.
        held = std::move(child);
        at = held.get();
        // Checking end + 1 against the size catches a separator at the path's end, so no empty
        // name is opened after it.
        if (end == std::string::npos || end + 1 == path.size())
            return held;
        begin = end + 1;
    }
}

std::unique_ptr<ReadableFile> FileSystem::openBelow(DirectoryListing& top, const std::string& relative,
                                                    FileStatus& opened, SysError* error)
{
    // The last separator splits folder from name: "x/y/f" opens x/y through openFolderBelow and f
    // in it, while a name with no separator is opened in top itself.
    const std::size_t cut = relative.rfind(separator());
    std::unique_ptr<DirectoryListing> parent;
    if (cut != std::string::npos) {
        parent = openFolderBelow(top, relative.substr(0, cut), error);
        if (!parent)
            return nullptr;
    }
    std::unique_ptr<ReadableFile> file =
        openForReadIn(parent ? *parent : top, cut == std::string::npos ? relative : relative.substr(cut + 1), error);
    // A file that opened but cannot tell its status is closed and not returned, so a returned file
    // comes with opened filled.
    if (file && !file->status(opened, error))
        return nullptr;
    return file;
}

bool FileSystem::examineBelow(DirectoryListing& top, const std::string& relative, DirEntry& entry, SysError* error)
{
    const std::size_t cut = relative.rfind(separator());
    std::unique_ptr<DirectoryListing> parent;
    if (cut != std::string::npos) {
        parent = openFolderBelow(top, relative.substr(0, cut), error);
        if (!parent)
            return false;
    }
    DirectoryListing& at = parent ? *parent : top;
    // Reset so that fields from an entry the caller passed in do not linger in a folder or link
    // result.
    entry = DirEntry{};
    entry.name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    // The entry is tried as a folder first, and that failure goes unreported; only then is it
    // tried as a file, whose failure is the one the caller sees.
    if (std::unique_ptr<DirectoryListing> folder = at.openChild(entry.name, nullptr)) {
        entry.kind = EntryKind::Directory;
        entry.identity = folder->identity();
        entry.detailsKnown = true;
        return true;
    }
    SysError failure;
    FileStatus status;
    std::unique_ptr<ReadableFile> file = openForReadIn(at, entry.name, &failure);
    if (!file || !file->status(status, &failure)) {
        // A link in its place is an entry all the same, never followed.
        if (failure.code == ELOOP) {
            entry.kind = EntryKind::Other;
            return true;
        }
        if (error)
            *error = failure;
        return false;
    }
    entry.kind = EntryKind::RegularFile;
    entry.size = status.size;
    entry.identity = status.identity;
    entry.modifiedNs = status.modifiedNs;
    entry.changedNs = status.changedNs;
    entry.linkCount = 2;
    entry.detailsKnown = true;
    return true;
}

} // namespace mff

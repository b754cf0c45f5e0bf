// SPDX-License-Identifier: MIT
#pragma once

// FileSystem on POSIX calls: folders read in large batches (FolderEntries)
// with fstatat for the files' details, open with pread, and *at() calls relative to an open folder where a tree is
// removed and wherever the index works in its folder.

#include "engine/fs/FileSystem.h"

namespace mff {

enum class ActStep;

class PosixFileSystem : public FileSystem
{
public:
    char separator() const override { return '/'; }
    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override;
    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override;
    std::unique_ptr<ReadableFile> openBelow(DirectoryListing& top, const std::string& relative, FileStatus& opened,
                                            SysError* error) override;
    bool examineBelow(DirectoryListing& top, const std::string& relative, DirEntry& entry, SysError* error) override;
    std::unique_ptr<DirectoryListing> openFolderBelow(DirectoryListing& top, const std::string& path,
                                                      SysError* error) override;
    DescriptorUse descriptorUse() override;
    bool directoryExists(const std::string& path) override;
    bool fileExists(const std::string& path) override;
    FileOutcome checkFile(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                          SysError* error) override;
    FileOutcome removeFileIfUnchanged(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                      SysError* error) override;
    FileOutcome trashFileIfUnchanged(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                     SysError* error) override;
    std::string tempFolder() override;
    std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) override;
    std::uint64_t currentUser() const override;
    ContentCheck compareContents(const FileToAct& file, const FileToAct& kept, SysError* error) override;
    FileOutcome replaceFileIfUnchanged(const FileToAct& file, const FileToAct& kept, Replacement how,
                                       FileStamp* keptNow, SysError* error) override;
    FileOutcome moveFileIfUnchanged(const FileToAct& file, const std::string& folder, SysError* error) override;

protected:
    // Reached between the steps of removing or trashing a recorded file,
    // where another program could change it unseen; tests change it here.
    virtual void reachedStep(ActStep step) { (void)step; }
};

SysError errnoError(int code);

} // namespace mff

#pragma once

// FileSystem on POSIX calls: opendir/readdir with fstatat, open with pread,
// and *at() calls relative to an open folder where a tree is removed.

#include "engine/FileSystem.h"

namespace mff {

class PosixFileSystem : public FileSystem
{
public:
    char separator() const override { return '/'; }
    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override;
    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override;
    std::size_t folderWindow() override;
    bool directoryExists(const std::string& path) override;
    bool fileExists(const std::string& path) override;
    bool makeDirectory(const std::string& path, SysError* error) override;
    CreateOutcome createExclusive(const std::string& path, const std::string& content, SysError* error) override;
    bool readWholeFile(const std::string& path, std::string& content, SysError* error) override;
    bool removeFile(const std::string& path, SysError* error) override;
    bool removeDirectory(const std::string& path, SysError* error) override;
    std::string tempFolder() override;
    bool handlesLargeFolders(const std::string& path) override;
};

SysError errnoError(int code);

} // namespace mff

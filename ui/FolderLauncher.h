// SPDX-License-Identifier: MIT
#pragma once

// Opening a folder in the desktop's file browser. Behind an interface so that
// tests can record the calls instead of starting a program.

#include "engine/fs/FileSystem.h"

#include <functional>
#include <string>

namespace mff {

class FolderLauncher
{
public:
    virtual ~FolderLauncher() = default;
    // folder: raw path bytes. False when no program could be started on it.
    virtual bool openFolder(const std::string& folder) = 0;
};

// Hands the folder to the desktop as a file URL: no shell, no command line,
// so nothing in the path can change what runs. The URL carries the path's
// bytes percent-encoded, so names that are not UTF-8 arrive intact.
class DesktopFolderLauncher final : public FolderLauncher
{
public:
    bool openFolder(const std::string& folder) override;
};

// Hands the folder on to another launcher, and tells onFailure when that
// one could not open it (the desktop has no program for folders, say).
class ReportingFolderLauncher final : public FolderLauncher
{
public:
    ReportingFolderLauncher(FolderLauncher& inner, std::function<void(const std::string& folder)> onFailure)
        : m_inner(inner), m_onFailure(std::move(onFailure))
    {}
    bool openFolder(const std::string& folder) override;

private:
    FolderLauncher& m_inner;
    std::function<void(const std::string& folder)> m_onFailure;
};

// The folder part of a file's path: the path less its last component and the
// separator before it; for a file directly in the root, the root itself.
std::string folderOfFile(const std::string& path, char separator);

// What a double-click on a file node opens: the file's folder when path
// names an existing file. False when nothing was opened.
bool openFolderOfFile(const std::string& path, FileSystem& fs, FolderLauncher& launcher);
// What a double-click on a log row opens: the folder itself, or the folder
// of an existing file.
bool openFolderOrFileFolder(const std::string& path, FileSystem& fs, FolderLauncher& launcher);

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The run's working folder, in the temporary folder that all users share.
// The run makes it itself, exclusively, for its user alone, and holds a lock
// on a file inside it for as long as it keeps the folder. From then on the
// folder is reached only through its descriptor, never again by its path, so
// that nobody can plant index files in it or redirect it with a link.
//
// A run that was killed leaves its folder behind, with the lock free: the
// next run of the same user takes such folders away.

#include "engine/FileSystem.h"

#include <functional>
#include <memory>
#include <string>

namespace mff {

class WorkingFolder
{
public:
    // The lock file inside the folder. Index entries never have this name.
    static constexpr const char* kLockName = "lock";

    // Makes the folder at path (a full path ending with a separator). Gives
    // nullptr with outcome AlreadyExists when an entry of that name exists,
    // or the name stopped naming the new folder while it was being made: a
    // name taken by someone else is never used. Gives nullptr with outcome
    // Failed and error when the folder cannot be made.
    static std::unique_ptr<WorkingFolder> Create(FileSystem& fs, const std::string& path, CreateOutcome& outcome,
                                                 SysError* error);

    WorkingFolder(std::unique_ptr<OpenFolder> parent, std::unique_ptr<OpenFolder> folder,
                  std::unique_ptr<HeldLock> lock, std::string name, std::string path);
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    OpenFolder& folder() { return *m_folder; }
    const std::string& path() const { return m_path; }

    // Takes the folder away once nothing but its lock file is left in it,
    // then lets the lock go. False with error when the folder stays.
    bool Remove(SysError* error);

private:
    std::unique_ptr<OpenFolder> m_parent;
    std::unique_ptr<OpenFolder> m_folder;
    std::unique_ptr<HeldLock> m_lock;
    std::string m_name;
    std::string m_path;
};

// Whether a name (without separator) has the form the run gives its working
// folder: "~", eight upper-case hexadecimal digits, then the extension
// (given with or without its trailing separator).
bool IsWorkingFolderName(const std::string& name, const std::string& extension, char separator);

// Deletes everything below the listed folder, depth first, never following a
// link; an entry named except is left, at the top level only. The pump runs
// once per entry. False when anything stayed.
bool RemoveListedContent(DirectoryListing& listing, const std::function<void()>& pump, const std::string& except = {});

struct StaleWorkingFolder
{
    std::string path;
    bool removed = false;
    // Why it stayed, when it did.
    std::string reason;
};

// Takes away every folder in tempFolder that has the working folder's name
// form, belongs to the user this program runs as, and holds a lock file
// whose lock nobody holds. Folders of other users, symbolic links, names of
// another form, folders without a lock file and folders whose lock is held
// are left alone. tempFolder ends with a separator. report is told of each folder taken away or that could
// not be emptied.
void ReclaimStaleWorkingFolders(FileSystem& fs, const std::string& tempFolder, const std::string& extension,
                                const std::function<void()>& pump,
                                const std::function<void(const StaleWorkingFolder&)>& report);

} // namespace mff

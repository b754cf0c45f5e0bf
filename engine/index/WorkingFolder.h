// SPDX-License-Identifier: MIT
#pragma once

// The run's working folder, in the temporary folder that all users share.
// The run makes it itself, exclusively, for its user alone, and holds a lock
// on a file inside it for as long as it keeps the folder. From then on the
// folder is reached only through its descriptor, never again by its path, so
// that nobody can plant index files in it or redirect it with a link.
//
// A run that was killed, or whose release failed, leaves its folder behind
// with its lock file, the lock free: the next run of the same user takes
// such folders away.

#include "engine/fs/FileSystem.h"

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
    // then lets the lock go. False with error when the folder stays; it then
    // keeps its lock file, so that a later run finds it and takes it away.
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

// The name of the empty placeholder file that reserves a working folder's
// name ("~<hex>.TMP" beside "~<hex>.<extension>") in the temporary folder.
// Empty when name has not the working folder's form.
std::string PlaceholderName(const std::string& name, const std::string& extension, char separator);

// Removes the placeholder file `name` of the temporary folder when it is still
// what a run made: an empty regular file of user's, not a link, and, when
// expected is given, that very file. False when it stays.
bool RemovePlaceholder(OpenFolder& temp, const std::string& name, std::uint64_t user,
                       const FileIdentity* expected = nullptr);

struct StaleWorkingFolder
{
    enum class Outcome
    {
        // Taken away, with its placeholder.
        Released,
        // Taken for a working folder left behind, but not all of it went.
        NotEmptied,
        // Not taken for one: nothing in it was touched.
        LeftAlone,
    };
    std::string path;
    Outcome outcome = Outcome::LeftAlone;
    // Why it stayed, when it did.
    std::string reason;
};

// Takes away the folders in tempFolder that a killed run of this user left:
// a folder with the working folder's name form, of the user's and of mode
// 0700, whose lock file is a regular file of the user's that nobody holds
// locked, and which holds nothing but the index (bucket folders named by two
// upper-case hexadecimal digits, holding regular files named by signatures
// that begin with them). The whole folder is examined through descriptors,
// without following a link, before anything in it is deleted; then only the
// entries examined go, and the lock file last. The placeholder beside it
// goes with it. A placeholder of the user's with no working folder beside it,
// empty and locked by nobody, was left by a run killed before it made its
// working folder (a run holds it locked until then), and goes too.
//
// Entries of other users are theirs to take away, and a folder whose lock is
// held belongs to a run under way: both are passed over. Anything else of the
// user's with the name form is left alone, and report is told why; report is
// also told of each folder taken away or that could not be emptied.
// tempFolder ends with a separator.
void ReclaimStaleWorkingFolders(FileSystem& fs, const std::string& tempFolder, const std::string& extension,
                                const std::function<void(const StaleWorkingFolder&)>& report);

} // namespace mff

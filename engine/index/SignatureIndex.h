// SPDX-License-Identifier: MIT
#pragma once

// The run's signature index, kept on disk rather than in memory: one file per
// signature, named by the whole signature, in one of at most 256 bucket
// folders named by its first two characters, below the run's working folder
// in the temporary folder. The index file holds the path of the first file
// that had the signature, byte for byte.
//
// One level of buckets, not a chain of folders per signature: every folder
// made is one more to remove at the end, and on a disk the removals were
// most of a run's time. The index lives only during one run, so nothing
// outside the run sees its layout.

#include "engine/fs/FileSystem.h"
#include "engine/hash/ThreadStarter.h"
#include "engine/index/GroupMembers.h"
#include "engine/index/WorkingFolder.h"
#include "engine/run/DuplicateRecorder.h"
#include "engine/run/RunState.h"
#include "reporting/Activity.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace mff {

// An index file could not be read or written. The walk ends the listing of
// the folder it was in.
class IndexError : public std::runtime_error
{
public:
    IndexError(const std::string& indexPath, const std::string& reason)
        : std::runtime_error(reason), m_indexPath(indexPath)
    {}
    const std::string& indexPath() const { return m_indexPath; }

private:
    std::string m_indexPath;
};

// An index file's content: the first file's stamp on one line of digits,
// then its path byte for byte, with no line end (a path may hold any byte but
// the null byte, newlines included).
std::string EncodeIndexEntry(const RecordedFile& first);
// False when the content is not in that form.
bool DecodeIndexEntry(const std::string& content, RecordedFile& first);

class SignatureIndex
{
public:
    // Characters of the signature that name its bucket folder.
    static constexpr std::size_t kBucketLength = 2;

    SignatureIndex(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder, RunState& state);
    // A working folder still held (a run ended by an exception) is deleted.
    ~SignatureIndex();
    SignatureIndex(const SignatureIndex&) = delete;
    SignatureIndex& operator=(const SignatureIndex&) = delete;

    // Takes away the working folders that earlier runs of this user left in
    // the temporary folder when they were killed, with one Information row
    // for each, and leaves alone, with a Warning row, anything of the user's
    // under such a name that is not plainly one of them.
    void ReleaseStaleWorkingFolders(const std::string& extension);

    // A fresh working-folder name (ending with a separator), not yet created.
    // Makes a placeholder file "~<hex>.TMP" in the temporary folder, which
    // keeps the name reserved until the working folder is released. Throws
    // std::runtime_error when the temporary folder takes no new file.
    std::string MakeWorkingFolderName(const std::string& extension);

    // True when the signature was already indexed (the duplicate of `size`
    // bytes has then been recorded); false when it was entered now, or when
    // this very file is in the group already, met again under another path
    // (moved between two listed folders during the run, or bind-mounted
    // elsewhere in the tree). Throws IndexError.
    // The first call makes the working folder; should its name have been
    // taken since it was chosen, a new name goes to RunState::WorkingFolder.
    bool LookupOrInsertSignature(const std::string& signature, const std::string& path, std::int64_t size,
                                 const FileStamp& stamp = {});

    // Deletes the working folder that this index made and everything in it,
    // counting ReleaseRemaining down and moving the overall progress bar
    // with it, then the name's placeholder. Does nothing more when folder
    // does not name that folder (none was made).
    void ReleaseWorkingFolder(const std::string& folder);
    // Threads that delete index files, each a bucket folder at a time, while
    // the calling thread counts down. Should the system start fewer, the
    // release goes on with those it got, and on the calling thread when it
    // got none.
    void setReleaseThreads(unsigned threads) { m_releaseThreads = threads > 0 ? threads : 1; }
    void setThreadStarter(ThreadStarter start) { m_startThread = std::move(start); }

    // Whether an index file could not be written or read since the name was
    // made: the run then compared fewer files than it listed.
    bool writeFailed() const { return m_failed; }

private:
    OpenFolder& workingFolder(const std::string& signature);
    // Where a signature's index file is, for a row that names it.
    std::string indexPathOf(const std::string& signature) const;
    std::string chooseName(const std::string& extension);
    [[noreturn]] void fail(const std::string& indexPath, const std::string& reason);
    void release(DirectoryListing& listing);
    void showRelease(const std::string& name);
    void afterReleaseEntry();
    void dropWorkingFolder();
    void releasePlaceholder();

    FileSystem& m_fs;
    Activity& m_activity;
    DuplicateRecorder& m_recorder;
    RunState& m_state;
    std::unique_ptr<WorkingFolder> m_working;
    GroupMembers m_members;
    std::string m_extension;
    // The working folder's name last chosen, and the placeholder file that
    // reserves it (empty once removed or left to a later run).
    std::string m_chosenName;
    std::string m_placeholder;
    std::string m_placeholderFolder;
    FileIdentity m_placeholderIdentity;
    // Held until the working folder is made.
    std::unique_ptr<HeldLock> m_placeholderLock;
    bool m_failed = false;
    unsigned m_releaseThreads = 1;
    ThreadStarter m_startThread = startThread;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// Takes away what a folder holds: the index at the end of a run, the index
// of a run that failed, a working folder a killed run left behind. Depth
// first, through each folder's own descriptor, never following a link and
// never naming a path from the root, so that no depth and no link put in a
// folder's place leads it elsewhere.
//
// The top folder's own files go on the calling thread; its folders are shared
// among worker threads, one folder at a time each: on a disk, deleting is
// most of what an index costs, and files of different folders go side by
// side. One worker runs the same code as many; should the system start none,
// the calling thread runs that code itself.

#include "engine/fs/FileSystem.h"
#include "engine/hash/ThreadStarter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace mff {

class TreeRemover
{
public:
    // An entry met, as a rule sees it.
    struct Entry
    {
        const std::string& name;
        EntryKind kind;
        // 0 for the top folder's own entries.
        int level;
        // The name of the folder it is in; empty at the top.
        const std::string& folder;
        // A folder's identity, as opened to be emptied; none for a file, or a
        // folder that could not be opened.
        FileIdentity identity;
    };
    // Whether an entry may go. One refused stays, and so does every folder
    // above it; a folder refused is neither emptied nor removed. Asked on the
    // worker threads too.
    using Rule = std::function<bool(const Entry& entry)>;

    // Folder levels below the top that are entered: what lies deeper is no
    // index's, and stays.
    static constexpr int kDeepestLevel = 16;
    // The longest pause between two ticks while the workers run.
    static constexpr int kTickMs = 25;

    explicit TreeRemover(unsigned threads = 1, ThreadStarter start = startThread);
    TreeRemover(const TreeRemover&) = delete;
    TreeRemover& operator=(const TreeRemover&) = delete;

    // An entry of the top folder left where it is, as if it were not there
    // (the lock file, which goes last, with its folder).
    void keepAtTop(std::string name) { m_keep = std::move(name); }
    // None: everything may go.
    void setRule(Rule rule) { m_rule = std::move(rule); }

    // Removes what the listed folder holds. tick runs on the calling thread
    // after each entry that thread handles, at least every kTickMs while the
    // workers run, and once they have all ended. What a worker throws is
    // thrown here once every worker has ended. True when nothing is left
    // but the entry kept.
    bool removeContent(DirectoryListing& top, const std::function<void()>& tick = {});

    // The files deleted so far, or that could not be; readable from tick.
    std::int64_t filesDone() const { return m_filesDone.load(); }
    // The name of the last of them; empty before the first.
    std::string lastFile() const;

private:
    bool removeListed(DirectoryListing& listing, int level, const std::string& name);
    bool removeFolder(DirectoryListing& parent, const std::string& name, int level, const std::string& parentName);
    bool removeFile(DirectoryListing& listing, const DirEntry& entry, int level, const std::string& folder);
    bool accepts(const std::string& name, EntryKind kind, int level, const std::string& folder,
                 const FileIdentity& identity) const;

    const unsigned m_threads;
    ThreadStarter m_start;
    std::string m_keep;
    Rule m_rule;
    std::atomic<std::int64_t> m_filesDone{0};
    mutable std::mutex m_mutex;
    std::string m_lastFile;
};

} // namespace mff

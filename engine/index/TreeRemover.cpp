// SPDX-License-Identifier: MIT
#include "engine/index/TreeRemover.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mff {

namespace {

// Skipped everywhere, so the walk never enters the folder itself or its parent.
bool isDots(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

TreeRemover::TreeRemover(unsigned threads, ThreadStarter start)
    : m_threads(std::max(threads, 1u)), m_start(std::move(start))
{}

std::string TreeRemover::lastFile() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastFile;
}

bool TreeRemover::accepts(const std::string& name, EntryKind kind, int level, const std::string& folder,
                          const FileIdentity& identity) const
{
    return !m_rule || m_rule(Entry{name, kind, level, folder, identity});
}

// A refused file is not counted; one that could not be deleted is, so filesDone follows the
// entries handled. m_lastFile is guarded because workers write it while tick reads it.
bool TreeRemover::removeFile(DirectoryListing& listing, const DirEntry& entry, int level, const std::string& folder)
{
    if (!accepts(entry.name, entry.kind, level, folder, {}))
        return false;
    const bool removed = listing.removeFile(entry.name);
    ++m_filesDone;
    const std::lock_guard lock(m_mutex);
    m_lastFile = entry.name;
    return removed;
}

bool TreeRemover::removeFolder(DirectoryListing& parent, const std::string& name, int level,
                               const std::string& parentName)
{
    // The top's folders are level 0 and their content level 1; a folder at level 15 would put
    // content at level 16, so it stays and every folder above it reports false.
    if (level + 1 >= kDeepestLevel)
        return false;
    // Opened before the rule is asked, so the rule sees the folder's identity; one that cannot be
    // opened is still offered to the rule and its removal tried.
    std::unique_ptr<DirectoryListing> child = parent.openChild(name, nullptr);
    if (!accepts(name, EntryKind::Directory, level, parentName, child ? child->identity() : FileIdentity{}))
        return false;
    bool all = true;
    if (child) {
        all = removeListed(*child, level + 1, name);
        child.reset();
    }
    // Whatever stays keeps the folder.
    return parent.removeChildDirectory(name) && all;
}

bool TreeRemover::removeListed(DirectoryListing& listing, int level, const std::string& name)
{
    bool all = true;
    DirEntry entry;
    while (listing.next(entry)) {
        if (isDots(entry.name))
            continue;
        if (entry.kind == EntryKind::Directory)
            all = removeFolder(listing, entry.name, level, name) && all;
        else
            all = removeFile(listing, entry, level, name) && all;
    }
    return all;
}

bool TreeRemover::removeContent(DirectoryListing& top, const std::function<void()>& tick)
{
    // The top folder is read to its end before anything below it goes: its
    // files here, its folders named for the workers.
    bool all = true;
    std::vector<std::string> folders;
    DirEntry entry;
    while (top.next(entry)) {
        // The kept entry is passed over without counting against the result.
        if (isDots(entry.name) || (!m_keep.empty() && entry.name == m_keep))
            continue;
        if (entry.kind == EntryKind::Directory) {
            folders.push_back(entry.name);
            continue;
        }
        all = removeFile(top, entry, 0, {}) && all;
        if (tick)
            tick();
    }

    // Each worker claims the next folder by atomic increment, so each folder is taken once; an
    // index past the end ends that worker.
    std::atomic<std::size_t> nextFolder{0};
    std::atomic<bool> allGone{true};
    std::mutex mutex;
    std::condition_variable allDone;
    unsigned running = 0;
    // What a worker threw, taken up by this thread once all have ended.
    std::exception_ptr failure;
    // Workers get an empty afterFolder, since tick runs only on the calling thread.
    const auto work = [&](const std::function<void()>& afterFolder) {
        try {
            for (std::size_t i = nextFolder++; i < folders.size(); i = nextFolder++) {
                if (!removeFolder(top, folders[i], 0, {}))
                    allGone = false;
                if (afterFolder)
                    afterFolder();
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
        // Reached after a throw too, so running still comes back down and the wait below ends.
        const std::lock_guard lock(mutex);
        --running;
        allDone.notify_one();
    };

    // The guard comes before the first thread, so that whatever leaves this
    // function early still joins every thread started.
    std::vector<std::thread> workers;
    // Joins on every exit, the rethrow below included, so no worker outlives the locals it refers
    // to.
    struct Join
    {
        std::vector<std::thread>& threads;
        ~Join()
        {
            for (std::thread& thread : threads)
                thread.join();
        }
    } join{workers};
    if (!folders.empty()) {
        // Held while starting, so a worker that finishes at once blocks on its final lock until
        // running has counted it; without it the unsigned count could fall below zero.
        const std::lock_guard lock(mutex);
        workers.reserve(m_threads);
        // One thread per folder at most: 3 folders with 8 threads start 3.
        for (unsigned i = 0; i < m_threads && i < folders.size(); ++i) {
            try {
                workers.push_back(m_start([&work] { work({}); }));
            } catch (const std::system_error&) {
                // The threads started do the work.
                break;
            }
            ++running;
        }
    }
    if (workers.empty() && !folders.empty()) {
        // Not one thread: this one is the worker, and ticks between folders.
        ++running;
        work(tick);
    }

    for (bool done = false; !done;) {
        {
            std::unique_lock lock(mutex);
            // Wakes when running is zero or after kTickMs, and ticks either way, once more after
            // the last worker has ended.
            done = allDone.wait_for(lock, std::chrono::milliseconds(kTickMs), [&] { return running == 0; });
        }
        if (tick)
            tick();
    }
    if (failure)
        std::rethrow_exception(failure);
    return all && allGone;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The descriptors one search may hold, shared out when it begins from the
// process's limit, so that no part of the search takes what another needs
// and none has to learn it from a "too many open files" failure.
//
// What the process holds when the run begins (the standard streams, the front
// end's own, the report file) is set aside, and so is what the index needs:
// its working folder, the folder that holds it, its lock and the index file
// it writes or reads at that moment, which must find a descriptor whatever
// else is open. The walk keeps its deepest folder and one more for the entry
// it opens there, plus a few shallower folders. What stays is the pool that
// the files read ahead of the steps draw from (whole files in the hash pass,
// first pieces in the quick search): one lease per open file, given back as
// soon as the worker that read the file closes it, on whatever thread that
// is. Without a pool, files are read one at a time on the searching thread.

#include <atomic>
#include <cstddef>

namespace mff {

class DescriptorBudget;

// One descriptor of the pool, given back when the lease ends. Empty when the
// pool had none to give.
class DescriptorLease
{
public:
    DescriptorLease() = default;
    ~DescriptorLease() { reset(); }
    DescriptorLease(DescriptorLease&& other) noexcept : m_budget(other.m_budget) { other.m_budget = nullptr; }
    DescriptorLease& operator=(DescriptorLease&& other) noexcept;
    DescriptorLease(const DescriptorLease&) = delete;
    DescriptorLease& operator=(const DescriptorLease&) = delete;

    explicit operator bool() const { return m_budget != nullptr; }
    void reset();

private:
    friend class DescriptorBudget;
    explicit DescriptorLease(DescriptorBudget* budget) : m_budget(budget) {}

    DescriptorBudget* m_budget = nullptr;
};

class DescriptorBudget
{
public:
    // The index's working folder, the folder holding it, its lock, and the
    // index file being written or read; until the working folder is made,
    // the lock on its name's placeholder.
    static constexpr std::size_t kIndexDescriptors = 4;
    // The walk's deepest folder and the entry it opens in it: a subfolder,
    // or a file it reads on the searching thread or hands to a worker.
    static constexpr std::size_t kWalkLeast = 2;
    // Beyond these, more folders held or files read ahead only take memory.
    static constexpr std::size_t kMostFolders = 64;
    static constexpr std::size_t kMostReadAhead = 1024;
    // What a run takes when the process's limit is not known.
    static constexpr std::size_t kReadAheadWithoutLimit = 256;

    // limit: the most descriptors the process may hold, 0 when not known;
    // inUse: how many of them it holds now. Under a limit that leaves the
    // walk less than its least, the run still goes on with one folder and
    // files read in turn, and says what it could not open.
    DescriptorBudget(std::size_t limit, std::size_t inUse);
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    // How many folders the walk may hold open at once (at least 1).
    std::size_t folderWindow() const { return m_folderWindow; }
    // The pool of files read ahead; 0 when files must be read in turn.
    std::size_t readAheadFiles() const { return m_readAhead; }
    // How many of the index's bucket folders may be emptied side by side
    // when the index is released, the walk and the files read ahead holding
    // nothing by then; at least 1, at most wanted.
    unsigned releaseThreads(unsigned wanted) const;

    // One descriptor of the pool; an empty lease when all are taken.
    DescriptorLease take();
    // How many are taken now.
    std::size_t taken() const { return m_taken.load(); }

private:
    friend class DescriptorLease;
    void giveBack() { m_taken.fetch_sub(1); }

    std::size_t m_folderWindow = kMostFolders;
    std::size_t m_readAhead = kReadAheadWithoutLimit;
    bool m_limited = false;
    // What the walk and the files read ahead share under a known limit.
    std::size_t m_walkAndReadAhead = 0;
    std::atomic<std::size_t> m_taken{0};
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The index's look-ups with their index file made or read on a thread of
// their own. On a disk, making one file per signature costs about as much
// as listing, opening and reading a small file: done in turn, it lengthens
// every file's steps; done here, it runs while the search goes on to list
// and open the next files.
//
// One look-up is under way at a time, begun when a file's signature is known
// and ended, on the search thread, before the steps of whatever comes next:
// the index files are made in the order of the files, and the duplicates,
// rows and failures follow in that order, as when each look-up is done in
// turn. Without the thread (not asked for, or not started), the index file
// is made as the look-up begins.

#include "engine/hash/OrderedWorkPool.h"
#include "engine/hash/ThreadStarter.h"
#include "engine/index/SignatureIndex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mff {

class IndexLookups
{
public:
    // ahead: whether the index files may be made on a thread of their own.
    IndexLookups(SignatureIndex& index, bool ahead, const ThreadStarter& start = startThread);
    // Waits for the index file under way; nothing of it is recorded.
    ~IndexLookups();
    IndexLookups(const IndexLookups&) = delete;
    IndexLookups& operator=(const IndexLookups&) = delete;

    // Whether the thread started.
    bool threaded() const { return m_pool != nullptr; }

    // Begins the look-up of a file's signature, once the one under way has
    // ended.
    void begin(const std::string& signature, const RecordedFile& current, std::int64_t size);
    bool underWay() const { return m_underWay; }
    // Ends the look-up under way, once its index file is made or read: true
    // when its file was recorded as a duplicate. Throws IndexError.
    bool end();
    // Ends the look-up under way without recording anything: a stop came.
    void drop();

private:
    struct Job;
    struct Prober;

    std::unique_ptr<Job> take();

    SignatureIndex& m_index;
    std::unique_ptr<OrderedWorkPool<Job, Prober>> m_pool;
    // A look-up whose outcome is known already: it failed as it began, or
    // its index file was made on this thread.
    std::unique_ptr<Job> m_done;
    bool m_underWay = false;
};

} // namespace mff

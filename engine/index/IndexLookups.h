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
//
// The look-up is handed over and back through one atomic state, waited on
// where it must be: a look-up per file is too frequent for a queue whose
// every hand-over costs a wake-up call.

#include "engine/hash/ThreadStarter.h"
#include "engine/index/SignatureIndex.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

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
    bool threaded() const { return m_thread.joinable(); }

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
    enum Step : int
    {
        // Nothing for the index's thread.
        Idle,
        // A look-up handed over: its index file is to be made or read.
        Handed,
        // Its index file is made or read: the look-up may end.
        Probed,
        // The thread is to end.
        Closing,
    };

    void work();
    void waitProbed();
    // The look-up under way back on this thread, its index file made.
    void takeBack();

    SignatureIndex& m_index;
    // The look-up under way. Written by the search thread before it is
    // handed over, by the index's thread until it is probed.
    std::string m_signature;
    RecordedFile m_current;
    std::int64_t m_size = 0;
    IndexProbe m_probed;
    std::exception_ptr m_failure;
    std::atomic<int> m_step{Idle};
    bool m_underWay = false;
    std::thread m_thread;
};

} // namespace mff

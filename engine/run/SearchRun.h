// SPDX-License-Identifier: MIT
#pragma once

// One whole search: clear the results, count, hash, summarise, release the
// index. The window's Start button and the command-line scanner both drive
// this same code, each on a thread of its own, and watch it through the
// Activity and the DuplicateRecorder they give it: the run never waits for
// its front end, and a stop asked for from any thread is seen by the walk,
// the readings under way and the steps of every file.

#include "engine/fs/DescriptorBudget.h"
#include "engine/fs/FileSystem.h"
#include "engine/hash/FileSignature.h"
#include "engine/index/SignatureIndex.h"
#include "engine/quick/QuickSearch.h"
#include "engine/run/DuplicateRecorder.h"
#include "engine/run/RunState.h"
#include "engine/walk/DirectoryWalk.h"
#include "reporting/Activity.h"

#include <functional>
#include <string>
#include <vector>

namespace mff {

// What became of one call of SearchRun::run, for a front end to act upon.
struct RunOutcome
{
    // False: a run was under way already, and the call did nothing.
    bool started = false;
    // The folders were searched: some were given, and the index had its
    // working folder.
    bool searched = false;
    bool stopped = false;
    // Some files were never compared: the index could not take a signature,
    bool indexFailed = false;
    // or a folder could not be read: a listed one whose access is denied,
    // or any one for another reason than access denied or being gone.
    bool foldersUnread = false;

    // Files were left out that no stop asked to leave: nothing was searched,
    // or the index or a folder failed.
    bool failed() const { return !searched || indexFailed || foldersUnread; }
    explicit operator bool() const { return started; }
};

class SearchRun
{
public:
    static constexpr const char* kWorkingFolderExtension = ".~MorvaneFilesFinder";

    SearchRun(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder);

    // Whether the next runs pass over the files whose size no other accepted
    // file has. Off: every accepted file is read in full.
    void setQuickSearch(bool on) { m_quickSearch = on; }
    bool quickSearch() const { return m_quickSearch; }
    // Threads that read and hash files: 1 reads each file on the calling
    // thread as the walk meets it; more read ahead of the walk. At first one
    // per processor, capped by the environment.
    // The index is released on as many threads.
    void setHashThreads(unsigned threads);
    unsigned hashThreads() const { return m_hashThreads; }

    // Marks a run as under way, with no stop asked for yet, on the caller's
    // thread: a front end calls it before it hands run() to a thread of the
    // run's own, so that a stop asked for from then on stops that run. False,
    // and nothing changes, while a run is under way.
    bool begin();
    // Runs one search over the folders, in the given order, beginning it
    // first unless begin() did. A call made while another run is under way
    // does nothing, and says it did not start.
    RunOutcome run(const std::vector<std::string>& folders, const std::string& fileTypesText);

    const RunProgress& state() const { return m_state; }
    // The engine's own values of the last run, such as its working folder,
    // for tests that look behind the progress.
    const RunState& engineState() const { return m_state; }
    SignatureIndex& index() { return m_index; }
    FileSignature& signature() { return m_signature; }

private:
    // The quick search's piece pass over the listed folders.
    void comparePieces(const std::vector<std::string>& folders, DescriptorBudget& descriptors);
    // Worker threads for files read ahead: one, reading the files in turn,
    // when no descriptor is left to hold one open ahead of the walk.
    unsigned readAheadWorkers(const DescriptorBudget& descriptors) const;

    FileSystem& m_fs;
    Activity& m_activity;
    DuplicateRecorder& m_recorder;
    RunState m_state;
    FileSignature m_signature;
    SignatureIndex m_index;
    DirectoryWalk m_walk;
    QuickSearch m_quick;
    bool m_quickSearch = false;
    unsigned m_hashThreads;
    // begin() was called and its run() has not yet come.
    bool m_begun = false;
};

} // namespace mff

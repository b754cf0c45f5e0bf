// SPDX-License-Identifier: MIT
#pragma once

// The hash pass from the walk's files to the index. The walk hands over each
// file of the pass (and any row it logs meanwhile) in its order; the stage
// gives each file the steps the pass prescribes, in that same order, on the
// search's thread: the current-operation texts, the processed
// size and the bars, the estimate, the status panels, the failure rows, the
// index look-up and the recoverable size.
//
// Files are opened as they are handed over and read and hashed ahead on the
// workers, one of them or many alike; the steps of the oldest file run when
// the stage is full or the walk ends, so the rows, results and sizes are the
// same whatever the count. While the oldest file's reading is under way, the
// per-file bar follows it every 25 ms. Should not one worker thread start,
// each file is read on this thread when its steps come.
//
// A stop drops every file held ahead and ends the readings under way within
// one piece (nothing of them is recorded or logged), and everything handed
// over after it, until finish(); nothing more is recorded. An index that
// cannot take a signature ends the listing of that file's folder: its row is
// logged, and whatever of that folder's subtree was handed over after it is
// dropped.

#include "engine/fs/DescriptorBudget.h"
#include "engine/fs/FileSystem.h"
#include "engine/hash/FileHasher.h"
#include "engine/hash/FileSignature.h"
#include "engine/hash/LaneHasher.h"
#include "engine/hash/OrderedWorkPool.h"
#include "engine/index/SignatureIndex.h"
#include "engine/run/RemainingTime.h"
#include "engine/run/RunState.h"
#include "reporting/Activity.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mff {

struct FileToHash
{
    std::string path;
    // The folder the file was listed in, ending with a separator.
    std::string folder;
    // The size the listing gave: the size the pass counts for the file.
    std::int64_t size = 0;
};

// Opens the file to hash (relative to its folder where the walk can);
// null with error set when it cannot.
using FileOpener = std::function<std::unique_ptr<ReadableFile>(SysError* error)>;

class HashingStage
{
public:
    // How often the per-file bar and the stop request are looked at while
    // the oldest file is still being read.
    static constexpr int kProgressIntervalMs = 25;

    // workers: at least one. budget: where each file held open ahead of the
    // steps takes its descriptor, given back once a worker has read it;
    // with none left, files are read in turn. No budget: a handful per
    // worker are held.
    HashingStage(Activity& activity, RunState& state, FileSignature& signature, SignatureIndex& index,
                 unsigned workers = 1, DescriptorBudget* budget = nullptr, const ThreadStarter& start = startThread);
    ~HashingStage();
    HashingStage(const HashingStage&) = delete;
    HashingStage& operator=(const HashingStage&) = delete;

    void setEstimator(TStimazioni* estimator) { m_estimator = estimator; }
    // The worker threads started; 0 when none could be.
    unsigned workers() const { return m_workers; }
    // Files and rows held at most at once.
    std::size_t capacity() const { return m_capacity; }

    // The next file of the pass. open is called at once, or not at all when
    // the file is dropped.
    // stamp is the file as the listing saw it, recorded with a duplicate.
    void submitFile(FileToHash file, const FileOpener& open, const FileStamp& stamp = {});
    // The next file of the pass, whose signature is known already: it gets
    // the steps of a file read without a failure, without being opened.
    void submitSigned(FileToHash file, const FileStamp& stamp, std::string signature);
    // A row the walk logs between two files of the pass, in the listing of
    // `folder`.
    void addRow(const std::string& folder, LogLevel level, const std::string& info, const std::string& file = {},
                const std::string& comment = {});
    // Whether the listing of `folder` must end now: the index failed on a
    // file of this folder or of one above it in the same subtree.
    bool listingEnded(const std::string& folder) const;
    // Gives the steps of every file and row still held, in order; called
    // when the walk of one listed folder ends.
    void finish();
    // Gives the steps of every file held, so that their descriptors serve
    // another open; false when no file was held.
    bool letGoOfHeldFiles();

private:
    struct HashJob;
    // A file or a row handed over and not yet given its steps.
    struct Item
    {
        bool isRow = false;
        // For a row, only the folder is used.
        FileToHash file;
        FileStamp stamp;
        // The file is being read by the workers; otherwise it could not be
        // opened, and openError says why.
        bool reading = false;
        SysError openError;
        // Not empty: the signature known already; the file is not opened.
        std::string signature;
        LogLevel level = LogLevel::Information;
        std::string info;
        std::string rowFile;
        std::string comment;
    };

    void runSteps(Item& item);
    void announce(const FileToHash& file);
    Signature waitForReading(Item& item);
    void conclude(const FileToHash& file, const FileStamp& stamp, const Signature& signature);
    void stepOldest();
    DescriptorLease takeDescriptor();
    void noticeStop();
    bool dropped(const std::string& folder);
    void forgetLeftFolders(const std::string& folder);

    Activity& m_activity;
    RunState& m_state;
    FileSignature& m_signature;
    SignatureIndex& m_index;
    TStimazioni* m_estimator = nullptr;
    unsigned m_workers;
    const std::size_t m_capacity;
    DescriptorBudget* m_budget;
    std::unique_ptr<OrderedWorkPool<HashJob, LaneHasher>> m_pool;
    std::deque<Item> m_held;
    // The folders whose listing the index ended, outermost first.
    std::vector<std::string> m_endedFolders;
    bool m_stopSeen = false;
    bool m_dropping = false;
};

} // namespace mff

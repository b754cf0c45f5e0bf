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
#include <map>
#include <memory>
#include <optional>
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

// Opens a file signed before in the pass by its path, to compare another
// with it; null when it cannot.
using ReferenceOpener = std::function<std::unique_ptr<ReadableFile>(const std::string& path, SysError* error)>;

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

    // Where files signed in this pass are opened again to be compared with.
    // Without it, every file is hashed.
    void setReferenceOpener(ReferenceOpener open) { m_openReference = std::move(open); }

    // The next file of the pass. open is called at once, or not at all when
    // the file is dropped.
    // stamp is the file as the listing saw it, recorded with a duplicate.
    // key: where files of one key were signed already, the file is compared
    // with the first of them (its reference) and takes its signature when
    // their bytes match, which spares the MD5 of every copy after the first.
    void submitFile(FileToHash file, const FileOpener& open, const FileStamp& stamp = {},
                    std::optional<ContentKey> key = std::nullopt);
    // The next file of the pass, whose signature is known already: it gets
    // the steps of a file read without a failure, without being opened.
    void submitSigned(FileToHash file, const FileStamp& stamp, std::string signature);
    // The next file of the pass, which no other file can be a copy of: it is
    // opened, so that one that cannot be read gets its row in order, and
    // closed again unread.
    void submitUnread(FileToHash file, const FileOpener& open);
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
    struct HashWorker;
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
        // To be opened and closed without reading; opened tells whether it
        // could be, openError why not.
        bool unread = false;
        bool opened = false;
        // Files of the same key may be compared with this one once signed.
        std::optional<ContentKey> key;
        // Once read: the file's status as its reading began, and what a
        // comparison with its reference found, when it was compared.
        FileStatus readStatus;
        std::optional<ContentMatch::Verdict> verdict;
        LogLevel level = LogLevel::Information;
        std::string info;
        std::string rowFile;
        std::string comment;
    };

    void runSteps(Item& item);
    void announce(const FileToHash& file);
    Signature waitForReading(Item& item);
    void conclude(const FileToHash& file, const FileStamp& stamp, const Signature& signature);
    void attachReference(HashJob& job, const ContentKey& key);
    void noteReference(const Item& item, const Signature& signature);
    void stepOldest();
    // Runs the steps of the oldest items until one more may be held; false
    // when what is handed over from folder is dropped (a stop, or the index
    // ended its listing).
    bool makeRoom(const std::string& folder);
    DescriptorLease takeDescriptor();
    std::unique_ptr<ReadableFile> openWithRoom(Item& item, const FileOpener& open);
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
    std::unique_ptr<OrderedWorkPool<HashJob, HashWorker>> m_pool;
    std::deque<Item> m_held;
    // The first file signed of each key, while it may still be compared
    // with; a key whose files turned out to differ is compared no more.
    struct Reference
    {
        std::string path;
        FileStatus status;
        std::string signature;
        bool mixed = false;
    };
    ReferenceOpener m_openReference;
    std::map<ContentKey, Reference> m_references;
    // The folders whose listing the index ended, outermost first.
    std::vector<std::string> m_endedFolders;
    bool m_stopSeen = false;
    bool m_dropping = false;
};

} // namespace mff

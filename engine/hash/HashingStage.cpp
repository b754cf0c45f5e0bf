// SPDX-License-Identifier: MIT
#include "engine/hash/HashingStage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace mff {

namespace {

// How many files and rows each worker may have waiting before the steps of
// the oldest must run: enough to fill its lanes with a few to spare, so
// that no worker waits for the window thread, few enough that the memory
// held stays small. The files among them still open are bounded by the
// run's descriptors as well.
constexpr std::size_t kHeldPerWorker = LaneHasher::kLanes + 4;
// References kept at most, each with its path: beyond them, files of new
// keys are hashed.
constexpr std::size_t kMostReferences = 16 * 1024;

bool within(const std::string& folder, const std::string& outer)
{
    return folder.compare(0, outer.size(), outer) == 0;
}

} // namespace

// Each worker's own: the lanes for the files it hashes, and a hasher for
// the files it compares with a reference.
struct HashingStage::HashWorker
{
    LaneHasher lanes;
    FileHasher alone;
};

struct HashingStage::HashJob
{
    std::unique_ptr<ReadableFile> file;
    DescriptorLease lease;
    SharedProgress progress;
    HashOutcome outcome;
    // A file signed before that this one may be a copy of.
    std::unique_ptr<ReadableFile> reference;
    DescriptorLease referenceLease;
    FileStatus referenceStatus;
    std::string referenceSignature;
    std::optional<ContentMatch::Verdict> verdict;

    void cancel() { progress.cancel(); }
};

HashingStage::HashingStage(Activity& activity, RunState& state, FileSignature& signature, SignatureIndex& index,
                           unsigned workers, DescriptorBudget* budget, const ThreadStarter& start)
    : m_activity(activity), m_state(state), m_signature(signature), m_index(index), m_workers(workers),
      m_capacity(std::max(workers, 1u) * kHeldPerWorker), m_budget(budget), m_stopSeen(activity.StopRequested())
{
    workers = std::max(workers, 1u);
    using Pool = OrderedWorkPool<HashJob, HashWorker>;
    std::vector<std::unique_ptr<HashWorker>> hashers;
    for (unsigned i = 0; i < workers; ++i)
        hashers.push_back(std::make_unique<HashWorker>());
    m_pool = std::make_unique<Pool>(
        std::move(hashers), m_capacity, LaneHasher::kLanes,
        [](HashWorker& worker, Pool::Batch& batch) {
            class BatchFeed final : public HashFeed
            {
            public:
                BatchFeed(Pool::Batch& jobs, FileHasher& alone) : m_jobs(jobs), m_alone(alone) {}
                bool next(HashTask& task) override
                {
                    while (HashJob* job = m_jobs.take()) {
                        if (!job->reference) {
                            task = HashTask{job->file.get(), &job->progress, job};
                            return true;
                        }
                        // A file that may be a copy of one signed before is
                        // compared with it byte for byte, which takes no
                        // MD5 while it matches: it does not take a lane.
                        ContentMatch::Verdict verdict{};
                        job->outcome = m_alone.hashLike(*job->file, *job->reference, job->referenceStatus,
                                                        job->referenceSignature, &job->progress, verdict);
                        job->verdict = verdict;
                        end(*job);
                    }
                    return false;
                }
                void ended(const HashTask& task, HashOutcome outcome) override
                {
                    auto& job = *static_cast<HashJob*>(task.tag);
                    job.outcome = std::move(outcome);
                    end(job);
                }

            private:
                void end(HashJob& job)
                {
                    // Closed at once: the descriptors held are those of the
                    // files still to read.
                    job.file.reset();
                    job.lease.reset();
                    job.reference.reset();
                    job.referenceLease.reset();
                    m_jobs.done(job);
                }

                Pool::Batch& m_jobs;
                FileHasher& m_alone;
            };
            BatchFeed feed(batch, worker.alone);
            worker.lanes.hashAll(feed);
        },
        start);
    // Fewer threads only make the run slower; with none, this thread reads
    // each file when its steps come.
    m_workers = static_cast<unsigned>(m_pool->workers());
}

HashingStage::~HashingStage() = default;

void HashingStage::submitFile(FileToHash file, const FileOpener& open, const FileStamp& stamp,
                              std::optional<ContentKey> key)
{
    // After a stop no file is opened.
    if (m_activity.StopRequested()) {
        noticeStop();
        return;
    }
    noticeStop();
    if (dropped(file.folder))
        return;
    while (m_held.size() >= m_capacity)
        stepOldest();
    DescriptorLease lease = takeDescriptor();
    if (dropped(file.folder))
        return;

    Item item;
    item.file = std::move(file);
    item.stamp = stamp;
    item.key = key;
    std::unique_ptr<ReadableFile> readable = openWithRoom(item, open);
    if (dropped(item.file.folder))
        return;
    const bool withoutLease = m_budget && !lease;
    if (readable) {
        // The files held ahead wait for a worker; from a cold disk they can
        // be on their way meanwhile.
        readable->willRead(item.file.size);
        auto job = std::make_unique<HashJob>();
        job->file = std::move(readable);
        job->lease = std::move(lease);
        if (key)
            attachReference(*job, *key);
        m_pool->submit(std::move(job));
        item.reading = true;
    }
    m_held.push_back(std::move(item));
    // Opened with the descriptor the walk keeps for the entry it opens: the
    // file is done with before the walk opens anything else.
    if (withoutLease)
        while (!m_held.empty())
            stepOldest();
}

void HashingStage::attachReference(HashJob& job, const ContentKey& key)
{
    const auto found = m_references.find(key);
    if (!m_openReference || found == m_references.end() || found->second.mixed)
        return;
    // A reference only ever saves work: without a descriptor to spare, the
    // file is hashed.
    DescriptorLease lease;
    if (m_budget) {
        lease = m_budget->take();
        if (!lease)
            return;
    }
    SysError error;
    std::unique_ptr<ReadableFile> reference = m_openReference(found->second.path, &error);
    if (!reference) {
        // Gone or out of reach: the next file of its key signed takes its
        // place.
        m_references.erase(found);
        return;
    }
    job.reference = std::move(reference);
    job.referenceLease = std::move(lease);
    job.referenceStatus = found->second.status;
    job.referenceSignature = found->second.signature;
}

void HashingStage::noteReference(const Item& item, const Signature& signature)
{
    if (!item.key)
        return;
    if (item.verdict == ContentMatch::Verdict::ReferenceChanged) {
        m_references.erase(*item.key);
    } else if (item.verdict == ContentMatch::Verdict::Differs) {
        m_references[*item.key].mixed = true;
        return;
    }
    if (!signature.Complete || m_activity.StopRequested() || m_references.size() >= kMostReferences)
        return;
    m_references.try_emplace(*item.key, Reference{item.file.path, item.readStatus, signature.text});
}

std::unique_ptr<ReadableFile> HashingStage::openWithRoom(Item& item, const FileOpener& open)
{
    std::unique_ptr<ReadableFile> readable = open(&item.openError);
    if (!readable && (item.openError.code == EMFILE || item.openError.code == ENFILE) && !m_held.empty()) {
        // Not within the budget's reckoning (another part of the process
        // opened files meanwhile): the files held ahead keep descriptors, so
        // let them go, then try again.
        while (!m_held.empty())
            stepOldest();
        if (dropped(item.file.folder))
            return nullptr;
        item.openError = {};
        readable = open(&item.openError);
    }
    return readable;
}

void HashingStage::submitUnread(FileToHash file, const FileOpener& open)
{
    // After a stop no file is opened.
    if (m_activity.StopRequested()) {
        noticeStop();
        return;
    }
    if (!makeRoom(file.folder))
        return;
    Item item;
    item.file = std::move(file);
    item.unread = true;
    // Closed at once: only whether it opens is wanted.
    item.opened = openWithRoom(item, open) != nullptr;
    if (dropped(item.file.folder))
        return;
    m_held.push_back(std::move(item));
}

void HashingStage::submitSigned(FileToHash file, const FileStamp& stamp, std::string signature)
{
    if (!makeRoom(file.folder))
        return;
    Item item;
    item.file = std::move(file);
    item.stamp = stamp;
    item.signature = std::move(signature);
    m_held.push_back(std::move(item));
}

void HashingStage::addRow(const std::string& folder, LogLevel level, const std::string& info, const std::string& file,
                          const std::string& comment)
{
    if (!makeRoom(folder))
        return;
    Item item;
    item.isRow = true;
    item.file.folder = folder;
    item.level = level;
    item.info = info;
    item.rowFile = file;
    item.comment = comment;
    m_held.push_back(std::move(item));
}

bool HashingStage::makeRoom(const std::string& folder)
{
    noticeStop();
    if (dropped(folder))
        return false;
    while (m_held.size() >= m_capacity)
        stepOldest();
    // The steps just run may have ended this folder's listing.
    return !dropped(folder);
}

bool HashingStage::listingEnded(const std::string& folder) const
{
    return std::any_of(m_endedFolders.begin(), m_endedFolders.end(),
                       [&folder](const std::string& ended) { return within(folder, ended); });
}

void HashingStage::finish()
{
    noticeStop();
    while (!m_held.empty())
        stepOldest();
    m_dropping = false;
    m_endedFolders.clear();
}

bool HashingStage::letGoOfHeldFiles()
{
    if (std::none_of(m_held.begin(), m_held.end(), [](const Item& item) { return item.reading; }))
        return false;
    while (!m_held.empty())
        stepOldest();
    return true;
}

DescriptorLease HashingStage::takeDescriptor()
{
    if (!m_budget)
        return {};
    // The workers give descriptors back as they end files, the oldest first:
    // its steps are the next to run anyway.
    DescriptorLease lease = m_budget->take();
    while (!lease && std::any_of(m_held.begin(), m_held.end(), [](const Item& item) { return item.reading; })) {
        stepOldest();
        lease = m_budget->take();
    }
    // Still none: the file is opened all the same, and should the process
    // have none left, the files held ahead give way below.
    return lease;
}

void HashingStage::stepOldest()
{
    Item item = std::move(m_held.front());
    m_held.pop_front();
    runSteps(item);
    noticeStop();
}

void HashingStage::runSteps(Item& item)
{
    if (item.isRow) {
        m_activity.AddLogEntry(item.level, item.info, item.rowFile, item.comment);
        return;
    }
    announce(item.file);
    Signature signature;
    if (item.unread) {
        if (!item.opened)
            m_signature.ComputeFileSignature(item.file.path, nullptr, item.openError);
        else if (!m_activity.StopRequested())
            ++m_state.UnreadSignedFiles;
        return;
    }
    if (!item.signature.empty()) {
        HashOutcome known;
        known.complete = true;
        known.pieceRead = true;
        known.signature = std::move(item.signature);
        signature = m_signature.reportOutcome(item.file.path, known);
    } else if (item.reading) {
        signature = waitForReading(item);
    } else {
        signature = m_signature.ComputeFileSignature(item.file.path, nullptr, item.openError);
    }
    conclude(item.file, item.stamp, signature);
    noteReference(item, signature);
}

void HashingStage::announce(const FileToHash& file)
{
    m_state.CurrentFileSize = file.size;
    m_activity.setCurrentOperation("Creating MD5 signature of file " + file.path);
    m_state.ProcessedSize += static_cast<long double>(file.size);
    if (m_state.TotalSize > 0)
        m_activity.setProgressPosition(ProgressBarId::Overall,
                                       progressPercent(m_state.ProcessedSize, m_state.TotalSize));
    if (m_estimator) {
        const std::string text = m_estimator->EstimateRemaining(m_state.ProcessedSize, m_state.TotalSize);
        if (text != TStimazioni::kNoEstimate)
            m_activity.ShowStatus(0, "Remaining time: " + text);
    }
    m_activity.ShowStatus(2, file.path);
    m_activity.setCurrentOperation("Processing file " + file.path);
}

Signature HashingStage::waitForReading(Item& item)
{
    const HashJob* job = m_pool->oldest();
    int shown = -1;
    while (!m_pool->waitOldest(std::chrono::milliseconds(kProgressIntervalMs))) {
        if (m_activity.StopRequested()) {
            // The reading under way ends within one piece, however large the
            // file; nothing read ahead is kept.
            noticeStop();
            m_activity.setProgressPosition(ProgressBarId::File, 0);
            return Signature{{}, false};
        }
        const int percent = job->progress.percent();
        if (percent != shown) {
            m_activity.setProgressPosition(ProgressBarId::File, percent);
            shown = percent;
        }
    }
    const std::unique_ptr<HashJob> done = m_pool->takeOldest();
    item.readStatus = done->outcome.status;
    item.verdict = done->verdict;
    return m_signature.reportOutcome(item.file.path, done->outcome);
}

void HashingStage::conclude(const FileToHash& file, const FileStamp& stamp, const Signature& signature)
{
    // After a stop nothing more is recorded, not even the file whose reading
    // ended as the stop came.
    if (!signature.Complete || m_activity.StopRequested())
        return;
    try {
        if (m_index.LookupOrInsertSignature(signature.text, file.path, file.size, stamp))
            m_state.RecoverableSize += static_cast<long double>(file.size);
    } catch (const IndexError& error) {
        // The index cannot take more entries (a full or read-only temporary
        // folder): say so, and end this folder as a failed entry ends it.
        m_activity.AddLogEntry(LogLevel::Error, "Can not write the signature index", error.indexPath(), error.what());
        m_endedFolders.push_back(file.folder);
        // What the walk handed over after this file from the same subtree
        // comes next in the order, all together.
        while (!m_held.empty() && within(m_held.front().file.folder, file.folder)) {
            if (m_held.front().reading)
                m_pool->discardOldest();
            m_held.pop_front();
        }
    }
}

void HashingStage::noticeStop()
{
    if (!m_activity.StopRequested()) {
        m_stopSeen = false;
        return;
    }
    if (m_stopSeen)
        return;
    m_stopSeen = true;
    // The walk ends where the steps have got to: nothing of what it went on
    // to hand over is kept until this listed folder's walk is over.
    if (m_pool)
        m_pool->discardAll();
    m_held.clear();
    m_dropping = true;
}

bool HashingStage::dropped(const std::string& folder)
{
    forgetLeftFolders(folder);
    return m_dropping || listingEnded(folder);
}

void HashingStage::forgetLeftFolders(const std::string& folder)
{
    // The walk goes depth first: once it hands over something outside an
    // ended folder, it never comes back into it.
    std::erase_if(m_endedFolders, [&folder](const std::string& ended) { return !within(folder, ended); });
}

} // namespace mff

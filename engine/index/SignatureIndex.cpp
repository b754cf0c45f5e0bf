// SPDX-License-Identifier: MIT
#include "engine/index/SignatureIndex.h"

#include "engine/hash/FileSignature.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace mff {

std::string EncodeIndexEntry(const RecordedFile& first)
{
    const FileStamp& stamp = first.stamp;
    char line[128];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                  stamp.identity.device, stamp.identity.inode, stamp.size, stamp.modifiedNs, stamp.changedNs);
    return line + first.path;
}

bool DecodeIndexEntry(const std::string& content, RecordedFile& first)
{
    const std::size_t end = content.find('\n');
    if (end == std::string::npos)
        return false;
    const std::string line = content.substr(0, end);
    FileStamp stamp;
    int used = 0;
    if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNd64 "%n",
                    &stamp.identity.device, &stamp.identity.inode, &stamp.size, &stamp.modifiedNs, &stamp.changedNs,
                    &used) != 5 ||
        static_cast<std::size_t>(used) != line.size())
        return false;
    first.stamp = stamp;
    first.path = content.substr(end + 1);
    return true;
}

SignatureIndex::SignatureIndex(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder, RunState& state)
    : m_fs(fs), m_activity(activity), m_recorder(recorder), m_state(state)
{}

SignatureIndex::~SignatureIndex()
{
    dropWorkingFolder();
}

void SignatureIndex::dropWorkingFolder()
{
    if (m_working) {
        if (std::unique_ptr<DirectoryListing> listing = m_working->folder().list(nullptr))
            RemoveListedContent(*listing, {}, WorkingFolder::kLockName);
        // Whatever stays keeps its lock file and its placeholder, and the next
        // run takes them away.
        const bool removed = m_working->Remove(nullptr);
        m_working.reset();
        if (!removed) {
            m_placeholder.clear();
            m_placeholderLock.reset();
            return;
        }
    }
    releasePlaceholder();
}

void SignatureIndex::releasePlaceholder()
{
    const std::unique_ptr<HeldLock> lock = std::move(m_placeholderLock);
    if (m_placeholder.empty())
        return;
    const std::string name = m_placeholder;
    m_placeholder.clear();
    if (const std::unique_ptr<OpenFolder> temp = m_fs.openFolder(m_placeholderFolder, nullptr))
        RemovePlaceholder(*temp, name, m_fs.currentUser(), &m_placeholderIdentity);
}

void SignatureIndex::ReleaseStaleWorkingFolders(const std::string& extension)
{
    ReclaimStaleWorkingFolders(m_fs, m_fs.tempFolder(), extension, {}, [this](const StaleWorkingFolder& stale) {
        switch (stale.outcome) {
        case StaleWorkingFolder::Outcome::Released:
            m_activity.AddLogEntry(LogLevel::Information, "Released the working folder left by an interrupted search",
                                   stale.path);
            break;
        case StaleWorkingFolder::Outcome::NotEmptied:
            m_activity.AddLogEntry(LogLevel::Warning,
                                   "Can not release the working folder left by an interrupted search", stale.path,
                                   stale.reason);
            break;
        case StaleWorkingFolder::Outcome::LeftAlone:
            m_activity.AddLogEntry(LogLevel::Warning, "Left alone: not a working folder left by an interrupted search",
                                   stale.path, stale.reason);
            break;
        }
    });
}

std::string SignatureIndex::MakeWorkingFolderName(const std::string& extension)
{
    dropWorkingFolder();
    m_members.clear();
    m_failed = false;
    m_extension = extension;
    return chooseName(extension);
}

std::string SignatureIndex::chooseName(const std::string& extension)
{
    // A name given up for another keeps no placeholder.
    releasePlaceholder();
    const std::string temp = m_fs.tempFolder();
    SysError error;
    const std::unique_ptr<OpenFolder> folder = m_fs.openFolder(temp, &error);
    if (!folder)
        throw std::runtime_error("Can not create a file in the temporary folder " + temp + ": " + error.message);
    // An unpredictable number keeps other users of a shared temporary folder
    // from guessing the name; the folder is still made exclusively, since a
    // name can be seen once its placeholder exists.
    std::random_device entropy;
    std::mt19937_64 generator((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char sep = m_fs.separator();
    const std::string tail =
        !extension.empty() && extension.back() == sep ? extension.substr(0, extension.size() - 1) : extension;
    const std::uint64_t user = m_fs.currentUser();
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string stem = "~";
        std::uint64_t value = generator();
        for (int i = 0; i < 8; ++i, value >>= 4)
            stem.push_back(kHex[value & 0xF]);
        const std::string placeholder = stem + ".TMP";
        // Made and held locked until the working folder exists, so that a
        // run killed before that leaves a placeholder that the next run can
        // tell from the one of a run under way.
        LockOutcome locked = LockOutcome::Failed;
        std::unique_ptr<HeldLock> lock = folder->lockFile(placeholder, true, locked, &error);
        if (!lock && error.code == EEXIST)
            continue;
        if (!lock)
            throw std::runtime_error("Can not create a file in the temporary folder " + temp + ": " + error.message);
        EntryStatus made;
        const bool known = folder->examine(placeholder, made, nullptr) && made.identity == lock->identity();
        EntryStatus taken;
        if (!known || folder->examine(stem + tail, taken, nullptr)) {
            if (known)
                RemovePlaceholder(*folder, placeholder, user, &made.identity);
            continue;
        }
        // The placeholder keeps the name reserved while the run lasts; it
        // goes with the working folder.
        m_placeholder = placeholder;
        m_placeholderFolder = temp;
        m_placeholderIdentity = made.identity;
        m_placeholderLock = std::move(lock);
        m_chosenName = temp + stem + extension;
        return m_chosenName;
    }
    throw std::runtime_error("No free working-folder name in the temporary folder " + temp);
}

void SignatureIndex::fail(const std::string& indexPath, const std::string& reason)
{
    m_failed = true;
    throw IndexError(indexPath, reason);
}

std::string SignatureIndex::indexPathOf(const std::string& signature) const
{
    return m_state.WorkingFolder + signature.substr(0, kBucketLength) + m_fs.separator() + signature;
}

OpenFolder& SignatureIndex::workingFolder(const std::string& signature)
{
    constexpr int kAttempts = 100;
    for (int attempt = 0; !m_working; ++attempt) {
        // From here the working folder's own lock tells a run under way, and
        // the descriptor serves the index.
        m_placeholderLock.reset();
        SysError error;
        CreateOutcome outcome = CreateOutcome::Failed;
        m_working = WorkingFolder::Create(m_fs, m_state.WorkingFolder, outcome, &error);
        if (m_working)
            break;
        if (outcome != CreateOutcome::AlreadyExists || m_extension.empty() || attempt + 1 >= kAttempts)
            fail(indexPathOf(signature), error.message);
        // The name was taken since it was chosen (a folder or a link planted
        // in advance): never use it, take a new one.
        try {
            m_state.WorkingFolder = chooseName(m_extension);
        } catch (const std::runtime_error& noName) {
            fail(indexPathOf(signature), noName.what());
        }
    }
    return m_working->folder();
}

bool SignatureIndex::LookupOrInsertSignature(const std::string& signature, const std::string& path, std::int64_t size,
                                             const FileStamp& stamp)
{
    if (signature.size() < kBucketLength)
        fail(m_state.WorkingFolder + signature, "Not a signature");
    OpenFolder& working = workingFolder(signature);
    const std::string bucketName = signature.substr(0, kBucketLength);
    const RecordedFile current{path, stamp};

    // The entry is made through the working folder in one call; its bucket
    // is made only when the first signature for it is met.
    const std::string entryName = bucketName + '/' + signature;
    const std::string content = EncodeIndexEntry(current);
    SysError error;
    CreateOutcome outcome = working.createFile(entryName, content, &error);
    if (outcome == CreateOutcome::MissingFolder) {
        const CreateOutcome made = working.makeFolder(bucketName, &error);
        if (made != CreateOutcome::Created && made != CreateOutcome::AlreadyExists)
            fail(indexPathOf(signature), error.message);
        outcome = working.createFile(entryName, content, &error);
    }
    switch (outcome) {
    case CreateOutcome::Created:
        ++m_state.IndexFileCount;
        return false;
    case CreateOutcome::AlreadyExists: {
        std::string stored;
        if (!working.readFile(entryName, stored, &error))
            fail(indexPathOf(signature), error.message);
        RecordedFile first;
        if (!DecodeIndexEntry(stored, first))
            fail(indexPathOf(signature), "The index file is not in the expected form");
        if (stamp.known() && first.stamp.known() && stamp.identity == first.stamp.identity)
            return false;
        // The first file is only one of the group: the same file may have
        // joined it already under another path.
        if (stamp.known() && !m_members.add(signature, stamp.identity))
            return false;
        m_recorder.RecordDuplicate(signature, current, first, size);
        return true;
    }
    case CreateOutcome::MissingFolder:
    case CreateOutcome::Failed:
        break;
    }
    fail(indexPathOf(signature), error.message);
}

void SignatureIndex::afterReleaseEntry()
{
    if (m_state.IndexFileCount > 0)
        m_activity.setProgressPosition(ProgressBarId::Overall,
                                       progressPercent(static_cast<long double>(m_state.ReleaseRemaining),
                                                       static_cast<long double>(m_state.IndexFileCount)));
}

void SignatureIndex::releaseListing(DirectoryListing& listing, bool top)
{
    DirEntry entry;
    while (listing.next(entry)) {
        // The lock stays until the folder itself goes.
        if (top && entry.name == WorkingFolder::kLockName)
            continue;
        if (entry.kind != EntryKind::Directory) {
            releaseFile(listing, entry.name);
        } else if (entry.name != "." && entry.name != "..") {
            if (auto child = listing.openChild(entry.name, nullptr)) {
                releaseListing(*child, false);
                child.reset();
            }
            listing.removeChildDirectory(entry.name);
        }
        afterReleaseEntry();
    }
}

void SignatureIndex::releaseFile(DirectoryListing& listing, const std::string& name)
{
    showRelease(name);
    listing.removeFile(name);
    --m_state.ReleaseRemaining;
}

void SignatureIndex::showRelease(const std::string& name)
{
    const std::string text = "Releasing: " + name;
    m_activity.setCurrentOperation(text);
    m_activity.ShowStatus(2, text);
}

void SignatureIndex::releaseInParallel(DirectoryListing& listing)
{
    // The buckets are named first; then each worker empties and removes one
    // bucket at a time, while this thread counts down, shows the last index
    // file gone and keeps the events turning. Deleting is most of the cost of
    // an index on a disk, and files of different folders go side by side.
    std::vector<std::string> buckets;
    DirEntry entry;
    while (listing.next(entry)) {
        if (entry.name == WorkingFolder::kLockName || entry.name == "." || entry.name == "..")
            continue;
        if (entry.kind == EntryKind::Directory) {
            buckets.push_back(entry.name);
            continue;
        }
        releaseFile(listing, entry.name);
        afterReleaseEntry();
    }

    std::atomic<std::size_t> nextBucket{0};
    std::atomic<std::int64_t> removed{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::string lastRemoved;
    unsigned running = 0;
    // What a worker threw, taken up by this thread once all have ended.
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i = nextBucket++; i < buckets.size(); i = nextBucket++) {
                if (std::unique_ptr<DirectoryListing> bucket = listing.openChild(buckets[i], nullptr)) {
                    DirEntry file;
                    while (bucket->next(file)) {
                        if (file.kind == EntryKind::Directory)
                            continue;
                        bucket->removeFile(file.name);
                        ++removed;
                        const std::lock_guard lock(mutex);
                        lastRemoved = file.name;
                    }
                }
                // Whatever stays keeps the folder, and the next run takes it away.
                listing.removeChildDirectory(buckets[i]);
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        --running;
        allDone.notify_one();
    };

    // The guard comes before the first thread, so that whatever leaves this
    // function early still joins every thread started.
    std::vector<std::thread> workers;
    struct Join
    {
        std::vector<std::thread>& threads;
        ~Join()
        {
            for (std::thread& thread : threads)
                thread.join();
        }
    } join{workers};
    workers.reserve(m_releaseThreads);
    {
        const std::lock_guard lock(mutex);
        for (unsigned i = 0; i < m_releaseThreads; ++i) {
            try {
                workers.push_back(m_startThread(work));
            } catch (const std::system_error&) {
                // The threads started do the work; with none, this one does.
                break;
            }
            ++running;
        }
    }
    if (workers.empty()) {
        for (const std::string& name : buckets) {
            if (std::unique_ptr<DirectoryListing> bucket = listing.openChild(name, nullptr))
                releaseListing(*bucket, false);
            listing.removeChildDirectory(name);
        }
        return;
    }

    const std::int64_t remainingAtStart = m_state.ReleaseRemaining;
    std::string shown;
    for (bool done = false; !done;) {
        std::string last;
        {
            std::unique_lock lock(mutex);
            done = allDone.wait_for(lock, std::chrono::milliseconds(kReleasePumpMs), [&] { return running == 0; });
            last = lastRemoved;
        }
        m_state.ReleaseRemaining = remainingAtStart - removed;
        if (!last.empty() && last != shown) {
            showRelease(last);
            shown = last;
        }
        afterReleaseEntry();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void SignatureIndex::ReleaseWorkingFolder(const std::string& folder)
{
    if (!m_working) {
        // No index file was made: the name's reservation is all there is.
        if (folder == m_chosenName)
            releasePlaceholder();
        return;
    }
    if (folder != m_working->path())
        return;
    if (std::unique_ptr<DirectoryListing> listing = m_working->folder().list(nullptr)) {
        if (m_releaseThreads > 1)
            releaseInParallel(*listing);
        else
            releaseListing(*listing, true);
    }
    // Failures here are not reported: what stays keeps its lock file, free
    // once the folder is let go, and its placeholder; the next run takes them
    // away.
    const bool removed = m_working->Remove(nullptr);
    m_working.reset();
    if (removed)
        releasePlaceholder();
    else
        m_placeholder.clear();
    m_placeholderLock.reset();
    m_members.clear();
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "engine/index/SignatureIndex.h"

#include "engine/hash/FileSignature.h"
#include "engine/index/TreeRemover.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <random>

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
    // Nothing may leave a destructor. What a removal worker threw leaves the
    // folder with its lock file and placeholder, for the next run to take
    // away, as any failed removal does.
    try {
        dropWorkingFolder();
    } catch (...) {
    }
}

void SignatureIndex::dropWorkingFolder()
{
    if (m_working) {
        if (std::unique_ptr<DirectoryListing> listing = m_working->folder().list(nullptr)) {
            TreeRemover remover(m_releaseThreads, m_startThread);
            remover.keepAtTop(WorkingFolder::kLockName);
            remover.removeContent(*listing);
        }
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
    ReclaimStaleWorkingFolders(m_fs, m_fs.tempFolder(), extension, [this](const StaleWorkingFolder& stale) {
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

void SignatureIndex::showRelease(const std::string& name)
{
    const std::string text = "Releasing: " + name;
    m_activity.setCurrentOperation(text);
    m_activity.ShowStatus(2, text);
}

void SignatureIndex::release(DirectoryListing& listing)
{
    // The workers delete; this thread counts down, shows the last index file
    // gone and moves the falling bar.
    TreeRemover remover(m_releaseThreads, m_startThread);
    remover.keepAtTop(WorkingFolder::kLockName);
    const std::int64_t remainingAtStart = m_state.ReleaseRemaining;
    std::string shown;
    remover.removeContent(listing, [&] {
        m_state.ReleaseRemaining = remainingAtStart - remover.filesDone();
        const std::string last = remover.lastFile();
        if (!last.empty() && last != shown) {
            showRelease(last);
            shown = last;
        }
        afterReleaseEntry();
    });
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
    if (std::unique_ptr<DirectoryListing> listing = m_working->folder().list(nullptr))
        release(*listing);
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

// SPDX-License-Identifier: MIT
#include "engine/run/SearchRun.h"

#include "engine/hash/HashThreads.h"
#include "engine/quick/PieceStage.h"
#include "engine/run/ByteSize.h"
#include "engine/run/RemainingTime.h"
#include "engine/walk/FileTypeFilter.h"

#include <memory>
#include <stdexcept>

namespace mff {

SearchRun::SearchRun(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder)
    : m_fs(fs), m_activity(activity), m_recorder(recorder), m_signature(fs, activity),
      m_index(fs, activity, recorder, m_state), m_walk(fs, activity, m_state), m_quick(activity, m_state)
{
    unsigned cap = 0;
    // A value that is not a count leaves the default; the scanner refuses it.
    threadCapFromEnvironment(cap);
    setHashThreads(hashThreadCount(cap));
}

void SearchRun::setHashThreads(unsigned threads)
{
    m_hashThreads = threads > 0 ? threads : 1;
    m_index.setReleaseThreads(m_hashThreads);
}

unsigned SearchRun::readAheadWorkers(const DescriptorBudget& descriptors) const
{
    return descriptors.readAheadFiles() > 0 ? m_hashThreads : 1;
}

void SearchRun::comparePieces(const std::vector<std::string>& folders, DescriptorBudget& descriptors)
{
    m_walk.beginPass();
    {
        PieceStage stage(m_quick.pieces(), readAheadWorkers(descriptors), &descriptors);
        m_walk.setPieceStage(&stage);
        struct Detach
        {
            DirectoryWalk& walk;
            ~Detach() { walk.setPieceStage(nullptr); }
        } detach{m_walk};
        for (const std::string& folder : folders)
            m_walk.WalkDirectory(folder, Pass::Piece);
        stage.finish();
    }
    m_quick.endPieces(!m_activity.StopRequested() && !m_walk.piecesMissed());
}

bool SearchRun::begin()
{
    if (m_begun || m_state.SearchInProgress)
        return false;
    // Cleared before the run shows as under way: a stop asked for once it
    // does is this run's.
    m_activity.setStopRequested(false);
    m_state.SearchInProgress = true;
    m_begun = true;
    return true;
}

RunOutcome SearchRun::run(const std::vector<std::string>& folders, const std::string& fileTypesText)
{
    RunOutcome outcome;
    if (!m_begun && !begin())
        return outcome;
    m_begun = false;
    outcome.started = true;
    // However the run ends, or whatever escapes it (it goes on to the front
    // end's exception hook), the index must not stay behind on disk nor the
    // run be left marked as under way.
    struct Unwind
    {
        SearchRun& run;
        bool searching = false;
        ~Unwind()
        {
            if (searching) {
                run.m_walk.setEstimator(nullptr);
                run.m_walk.setQuickSearch(nullptr);
                run.m_quick.end();
                try {
                    run.m_index.ReleaseWorkingFolder(run.m_state.WorkingFolder);
                } catch (...) {
                }
                run.m_activity.setProgressVisible(false);
            }
            run.m_activity.setCurrentOperation({});
            run.m_state.SearchInProgress = false;
        }
    } unwind{*this};

    m_activity.setCurrentOperation({});
    m_recorder.clearResults();
    if (folders.empty()) {
        m_activity.AddLogEntry(LogLevel::Warning, "No directory selected ; Please drag'n drop one or more "
                                                  "directories to find duplicate files...");
        return outcome;
    }
    const std::string extension = std::string(kWorkingFolderExtension) + m_fs.separator();
    // Shared out before the index takes any: its share is set aside.
    const DescriptorUse inUse = m_fs.descriptorUse();
    DescriptorBudget descriptors(inUse.limit, inUse.inUse);
    m_walk.setFolderWindow(descriptors.folderWindow());
    m_index.setReleaseThreads(descriptors.releaseThreads(m_hashThreads));
    try {
        m_state.WorkingFolder = m_index.MakeWorkingFolderName(extension);
    } catch (const std::runtime_error& error) {
        // Without a working folder there is no index and so no search.
        m_activity.logEscapedError(error.what());
        return outcome;
    }
    outcome.searched = true;
    m_walk.beginRun();
    m_state.ReleaseRemaining = 0;
    m_state.IndexFileCount = 0;
    m_state.UnreadSignedFiles = 0;
    m_activity.resetStatusThrottle();
    unwind.searching = true;
    m_activity.setProgressVisible(true);
    auto estimator = std::make_unique<TStimazioni>(m_activity.clock());
    m_walk.setEstimator(estimator.get());
    // The choice is taken once per run: a change while the run is under way
    // waits for the next one.
    const bool quick = m_quickSearch;
    m_quick.beginCount(quick);
    m_walk.setQuickSearch(&m_quick);
    m_state.FileTypeFilter = SplitFileTypes(";", asciiUpper(fileTypesText));
    m_index.ReleaseStaleWorkingFolders(extension);
    m_state.TotalSize = 0;

    m_walk.beginPass();
    for (const std::string& folder : folders)
        m_walk.WalkDirectory(folder, Pass::Count);

    m_state.ProcessedSize = 0;
    m_state.RecoverableSize = 0;
    m_quick.endCount(!m_activity.StopRequested());
    if (m_quick.comparesPieces())
        comparePieces(folders, descriptors);
    m_quick.beginHash();

    m_walk.beginPass();
    {
        HashingStage stage(m_activity, m_state, m_signature, m_index, readAheadWorkers(descriptors), &descriptors);
        // Opened by its path again: it is checked to be the very file that
        // was signed, whatever the path leads to now.
        stage.setReferenceOpener(
            [this](const std::string& path, SysError* error) { return m_fs.openForRead(path, error); });
        m_walk.setHashingStage(&stage);
        struct Detach
        {
            DirectoryWalk& walk;
            ~Detach() { walk.setHashingStage(nullptr); }
        } detach{m_walk};
        for (const std::string& folder : folders) {
            // The folders a stop left are not worked with at all.
            if (m_activity.StopRequested())
                break;
            m_activity.AddLogEntry(LogLevel::Information, "Working with " + folder + "...");
            m_walk.WalkDirectory(folder, Pass::Hash);
            if (const std::optional<FileIdentity>& walked = m_walk.walkedFolder())
                m_recorder.RecordListedFolder({WithTrailingBackslash(folder, m_fs.separator()), *walked});
        }
    }
    m_walk.forgetRecord();

    m_activity.setStatusDirect(0, {});
    m_activity.setStatusDirect(1, {});
    m_activity.setProgressPosition(ProgressBarId::Overall, 0);
    m_recorder.EnsureRootNode();
    m_walk.setEstimator(nullptr);
    m_walk.setQuickSearch(nullptr);
    m_quick.end();
    estimator.reset();
    // After a level-3 index or folder row some files were never compared:
    // finding no duplicate then does not mean there is none.
    if (!m_recorder.rootHasChild() && !m_activity.StopRequested() && !m_index.writeFailed() && !m_walk.foldersUnread())
        m_activity.AddLogEntry(LogLevel::Information, "No duplicate file found!");
    outcome.stopped = m_activity.StopRequested();
    if (outcome.stopped)
        m_activity.AddLogEntry(LogLevel::Warning, "Process stopped by the user", {},
                               "Last operation: " + m_activity.CurrentOperation());
    // Files signed without the index would have been released from it too.
    if (m_state.IndexFileCount > 0 || m_state.UnreadSignedFiles > 0) {
        m_state.ReleaseRemaining = m_state.IndexFileCount;
        m_activity.AddLogEntry(LogLevel::Information, "Releasing resources...");
    }
    // Also a working folder that took no index file (its first one could not
    // be written) goes, silently, as it has nothing to count down.
    m_index.ReleaseWorkingFolder(m_state.WorkingFolder);
    m_activity.AddLogEntry(LogLevel::Information, "Recoverable size: " + FormatByteSize(m_state.RecoverableSize));
    m_recorder.recordingEnded();
    m_activity.setStatusDirect(2, "Ready!");
    m_activity.setStatusDirect(1, {});
    m_activity.AddLogEntry(LogLevel::Ready, "Ready!");
    m_activity.setProgressVisible(false);
    unwind.searching = false;
    outcome.indexFailed = m_index.writeFailed();
    outcome.foldersUnread = m_walk.foldersUnread();
    return outcome;
}

} // namespace mff

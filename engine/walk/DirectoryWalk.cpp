// SPDX-License-Identifier: MIT
#include "engine/walk/DirectoryWalk.h"

#include "engine/fs/DescriptorBudget.h"
#include "engine/quick/PieceStage.h"
#include "engine/quick/QuickSearch.h"
#include "engine/walk/FileTypeFilter.h"

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace mff {

namespace {

// A file reached through the record costs its path resolved from the listed
// folder, where a listing resolves only its name; a folder not listed again
// saves five calls. Where folders hold more files than this on average, each
// folder is opened once instead and its files reached by name (measured: a
// tree of 32 files a folder took 16% longer with every path resolved from
// the top, one of one file a folder 10 to 20% less).
constexpr std::size_t kMostFilesPerFolder = 4;

bool worthReplaying(const WalkRecord::Listed& listed)
{
    return listed.longestPath < DirectoryWalk::kLongestRecordedPath;
}

bool byFolder(const WalkRecord::Listed& listed)
{
    return listed.endFile - listed.firstFile > kMostFilesPerFolder * (listed.endFolder - listed.firstFolder);
}

} // namespace

std::string WithTrailingBackslash(const std::string& path, char separator)
{
    if (!path.empty() && path.back() == separator)
        return path;
    return path + separator;
}

DirectoryWalk::DirectoryWalk(FileSystem& fs, Activity& activity, RunState& state)
    : m_fs(fs), m_activity(activity), m_state(state)
{}

void DirectoryWalk::setEstimator(TStimazioni* estimator)
{
    m_estimator = estimator;
    if (m_stage)
        m_stage->setEstimator(estimator);
}

void DirectoryWalk::setHashingStage(HashingStage* stage)
{
    m_stage = stage;
    if (m_stage)
        m_stage->setEstimator(m_estimator);
}

void DirectoryWalk::beginRun()
{
    m_foldersUnread = false;
    m_piecesMissed = false;
    m_unreadAtCount.clear();
    m_record.restart(m_recordBudget);
}

bool DirectoryWalk::recorded(const std::string& folderPath) const
{
    if (folderPath.empty())
        return false;
    const WalkRecord::Listed* listed = m_record.find(WithTrailingBackslash(folderPath, m_fs.separator()));
    return listed && worthReplaying(*listed);
}

void DirectoryWalk::beginPass()
{
    m_foldersSeen.clear();
    m_linkedFilesSeen.clear();
}

bool DirectoryWalk::isWorkingFolder(const std::string& folder, const std::string& name) const
{
    const std::string& working = m_state.WorkingFolder;
    if (working.empty())
        return false;
    // Case is kept on this platform's file names, so the comparison is exact.
    return working.size() == folder.size() + name.size() + 1 && working.compare(0, folder.size(), folder) == 0 &&
           working.compare(folder.size(), name.size(), name) == 0;
}

bool DirectoryWalk::accessDenied(const SysError& error)
{
    return error.code == EACCES || error.code == EPERM;
}

void DirectoryWalk::reportUnreadable(const std::string& folder, const std::string& reason, Pass pass)
{
    if (pass == Pass::Piece)
        return;
    m_foldersUnread = true;
    // In the hash pass the row waits for the files handed over before it.
    if (pass == Pass::Hash)
        m_stage->addRow(folder, LogLevel::Error, "Can not read this folder", folder, reason);
    else
        m_activity.AddLogEntry(LogLevel::Error, "Can not read this folder", folder, reason);
}

void DirectoryWalk::unreadFolder(const std::string& path, const std::string& reason, Pass pass, bool lost, bool report)
{
    if (pass == Pass::Count)
        m_record.addUnread(path, reason, lost, report);
    noteUnread(path, pass, lost);
    if (report)
        reportUnreadable(path, reason, pass);
}

void DirectoryWalk::noteUnread(const std::string& folder, Pass pass, bool lost)
{
    if (pass == Pass::Count)
        m_unreadAtCount.insert(folder);
    else if (pass == Pass::Piece && (lost || !m_unreadAtCount.contains(folder)))
        m_piecesMissed = true;
}

bool DirectoryWalk::letGoOfHeldFiles(const SysError& error, Pass pass)
{
    if (error.code != EMFILE && error.code != ENFILE)
        return false;
    if (pass == Pass::Piece)
        return m_pieces && m_pieces->letGoOfHeldFiles();
    return pass == Pass::Hash && m_stage->letGoOfHeldFiles();
}

void DirectoryWalk::WalkDirectory(const std::string& folderPath, Pass pass)
{
    m_walkedFolder.reset();
    if (pass == Pass::Hash && !m_stage)
        throw std::logic_error("The hash pass has no hashing stage");
    // After a stop no folder is entered, not even a listed one.
    if (folderPath.empty() || m_activity.StopRequested()) {
        if (pass == Pass::Hash)
            m_stage->finish();
        return;
    }
    const std::string folder = WithTrailingBackslash(folderPath, m_fs.separator());
    SysError error;
    std::unique_ptr<DirectoryListing> listing = m_fs.list(folder, true, &error);
    if (!listing && letGoOfHeldFiles(error, pass))
        listing = m_fs.list(folder, true, &error);
    if (!listing) {
        noteUnread(folder, pass, false);
        // A listed folder that is gone, or is no folder, names nothing to
        // search. One whose access is denied is another matter than such a
        // subfolder met on the way: the user named it, and none of its files
        // is compared. Said once, in the hash pass, where its turn comes.
        if (accessDenied(error)) {
            if (pass == Pass::Hash)
                reportUnreadable(folder, error.message, pass);
        } else if (error.code != ENOENT && error.code != ENOTDIR) {
            reportUnreadable(folder, error.message, pass);
        }
        // The row goes out now, not with the next listed folder's files.
        if (pass == Pass::Hash)
            m_stage->finish();
        return;
    }
    // A listed folder already walked in this pass (through an earlier listed
    // folder, or a bind mount) would only bring its files a second time.
    if (!m_foldersSeen.insert(listing->identity()).second)
        return;
    m_walkedFolder = listing->identity();
    if (pass == Pass::Count) {
        m_record.beginListed(folder, listing->identity());
    } else if (const WalkRecord::Listed* listed = m_record.find(folder);
               listed && listed->identity == listing->identity() && worthReplaying(*listed)) {
        // The listed folder and one below it are held: a window of one keeps
        // to paths from the top.
        replay(*listed, *listing, pass, byFolder(*listed) && m_folderWindow != 1);
        if (pass == Pass::Hash)
            m_stage->finish();
        // Its pieces were opened from this listing, which ends here.
        if (pass == Pass::Piece && m_pieces)
            m_pieces->finish();
        return;
    }

    FolderStack folders(m_fs, m_folderWindow > 0 ? m_folderWindow : DescriptorBudget::kMostFolders);
    folders.start(folder, std::move(listing));
    DirEntry entry;
    // A stop ends the walk before its next entry: the folders held are let
    // go unread.
    while (!folders.empty() && !m_activity.StopRequested()) {
        bool first = false;
        if (!folders.next(entry, first)) {
            reportFailedListing(folders, pass);
            leaveFolder(folders, pass);
            continue;
        }
        handleEntry(folders, entry, pass);
        // The index could not take a signature of a folder on this path: its
        // listing ends there, as a failed entry ends it.
        while (!folders.empty() && pass == Pass::Hash && m_stage->listingEnded(folders.path()))
            leaveFolder(folders, pass);
    }
    if (pass == Pass::Count)
        m_record.endListed(!m_activity.StopRequested());
    if (pass == Pass::Hash)
        m_stage->finish();
}

void DirectoryWalk::reportFailedListing(const FolderStack& folders, Pass pass)
{
    // A listing that fails midway looks like its end to a careless reader:
    // the entries after the failure would be missing without a word.
    SysError error;
    if (!folders.listingFailed(&error))
        return;
    unreadFolder(folders.path(), error.message, pass, true, true);
}

void DirectoryWalk::leaveFolder(FolderStack& folders, Pass pass)
{
    const std::optional<LostFolder> lost = folders.pop();
    if (pass == Pass::Count)
        m_record.leaveTo(folders.depth());
    if (lost)
        unreadFolder(lost->path, lost->reason, pass, true, true);
}

void DirectoryWalk::handleEntry(FolderStack& folders, const DirEntry& entry, Pass pass)
{
    if (m_activity.statusDue(2))
        m_activity.ShowStatus(2, folders.path() + entry.name);

    if (entry.kind == EntryKind::Directory) {
        enterFolder(folders, entry, pass);
        return;
    }
    if (entry.kind == EntryKind::RegularFile)
        handleFile(folders, entry, pass);
}

void DirectoryWalk::enterFolder(FolderStack& folders, const DirEntry& entry, Pass pass)
{
    if (entry.name == "." || entry.name == "..")
        return;
    if (isWorkingFolder(folders.path(), entry.name) || m_activity.StopRequested())
        return;
    if (entry.detailsKnown && !m_foldersSeen.insert(entry.identity).second)
        return;
    SysError error;
    std::unique_ptr<DirectoryListing> child = folders.openChild(entry.name, &error);
    if (!child && letGoOfHeldFiles(error, pass)) {
        // The files let go had their steps: the index may have ended this
        // folder's listing meanwhile.
        if (pass == Pass::Hash && m_stage->listingEnded(folders.path()))
            return;
        child = folders.openChild(entry.name, &error);
    }
    if (!child) {
        unreadFolder(folders.path() + entry.name + m_fs.separator(), error.message, pass, false, !accessDenied(error));
        return;
    }
    // Another folder put in the listed one's place must not be walked twice
    // either.
    const FileIdentity identity = child->identity();
    if ((!entry.detailsKnown || identity != entry.identity) && !m_foldersSeen.insert(identity).second)
        return;
    folders.push(entry.name, std::move(child));
    if (pass == Pass::Count)
        m_record.enterFolder(entry.name, identity);
}

void DirectoryWalk::handleFile(FolderStack& folders, const DirEntry& entry, Pass pass)
{
    if (!entry.detailsKnown)
        return;
    m_state.CurrentFileSize = entry.size;
    if (m_state.CurrentFileSize <= 0)
        return;
    if (!m_state.FileTypeFilter.empty() && IndexOfFileType(fileExtension(entry.name), m_state.FileTypeFilter) < 0)
        return;
    if (entry.linkCount > 1 && !m_linkedFilesSeen.insert(entry.identity).second)
        return;

    if (pass == Pass::Count) {
        m_activity.setCurrentOperation("Checking Size of file " + folders.path() + entry.name);
        m_state.TotalSize += static_cast<long double>(m_state.CurrentFileSize);
        if (m_quick)
            m_quick->noteAccepted(m_state.CurrentFileSize);
        m_record.addFile(entry.name, entry.stamp(), entry.linkCount > 1);
        return;
    }
    // Opened relative to its folder: the full path may be longer than the
    // system takes, and the folder is the one the walk is in.
    handOver(folders.path(), entry.name, entry.stamp(), pass,
             [&folders, &entry](SysError* error) { return folders.openFile(entry.name, error); });
}

bool DirectoryWalk::wantsPiece(const std::string& path, const FileStamp& stamp)
{
    if (!m_pieces || !m_quick || !m_quick->wantsPiece(stamp.size))
        return false;
    m_activity.setCurrentOperation("Comparing the first bytes of file " + path);
    return true;
}

void DirectoryWalk::handOver(const std::string& folder, std::string_view name, const FileStamp& stamp, Pass pass,
                             const FileOpener& open)
{
    std::string path = folder;
    path.append(name);
    if (pass == Pass::Piece) {
        if (wantsPiece(path, stamp))
            m_pieces->submitFile(stamp, open);
        return;
    }
    if (m_quick &&
        m_quick->passesOver(stamp, [this, &folder, &path](const std::string& info, const std::string& comment) {
            m_stage->addRow(folder, LogLevel::Warning, info, path, comment);
        })) {
        if (m_quick->opensPassedOver())
            m_stage->submitUnread(FileToHash{std::move(path), folder, m_state.CurrentFileSize}, open);
        return;
    }
    if (m_quick) {
        if (std::string signature = m_quick->keptSignature(stamp); !signature.empty()) {
            m_stage->submitSigned(FileToHash{path, folder, m_state.CurrentFileSize}, stamp, std::move(signature));
            return;
        }
    }
    m_stage->submitFile(FileToHash{std::move(path), folder, m_state.CurrentFileSize}, open, stamp,
                        m_quick ? m_quick->contentKey(stamp) : std::nullopt);
}

} // namespace mff

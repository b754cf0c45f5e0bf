// SPDX-License-Identifier: MIT
#pragma once

// The two passes over one listed folder: the count pass sums the sizes of the
// accepted files, the hash pass gives each accepted file its signature and
// looks it up in the index. Depth first, in the listing's order, one entry at
// a time: no list of files is ever built. The folders entered are kept on a
// stack of the walk's own (FolderStack), so no depth and no shortage of
// descriptors can end the walk early; files are opened relative to their
// folder, whatever the length of their path.
//
// Symbolic links are never followed, FIFOs, sockets and devices are passed
// over, and a file or folder met again under a second path (same device and
// inode) takes part once, so that no file is reported as its own duplicate.
//
// The count pass keeps what it found (WalkRecord); a later pass over a
// listed folder that is still the folder counted, and whose folders hold few
// files each, goes through that record instead of listing every folder
// again, and opens each file by its path from the listed folder, refusing
// any symbolic link on the way and any file that is not the one looked at.

#include "engine/fs/FileSystem.h"
#include "engine/hash/HashingStage.h"
#include "engine/run/RemainingTime.h"
#include "engine/run/RunState.h"
#include "engine/walk/FolderStack.h"
#include "engine/walk/WalkRecord.h"
#include "reporting/Activity.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mff {

class PieceStage;
class QuickSearch;

enum class Pass
{
    Count,
    // The quick search's look at the first piece of files that share their
    // size; silent, as it only ever saves reading.
    Piece,
    Hash,
};

// The path unchanged when it ends with the separator, else with one added.
std::string WithTrailingBackslash(const std::string& path, char separator);

class DirectoryWalk
{
public:
    DirectoryWalk(FileSystem& fs, Activity& activity, RunState& state);

    // Why a file a later pass opens is not read: what has its name is not
    // the file looked at, or a link now stands on its way.
    static constexpr const char* kFileReplacedText = "The file was replaced while it was searched";
    static constexpr const char* kLinkOnWayText = "The file or a folder on its way is now a symbolic link";

    // The longest path below a listed folder that a later pass goes
    // through the record for: one call opens a file at such a path (4,096
    // bytes on Linux). A deeper tree is walked from the disk, whose walk
    // keeps its folders open on the way down.
    static constexpr std::size_t kLongestRecordedPath = 4000;

    // Forgets that folders could not be read, and what the last run's count
    // pass found; each run starts afresh.
    void beginRun();
    // What the count pass may keep for the later passes, in bytes; beyond
    // it they walk the disk. Takes effect at the next beginRun().
    void setRecordBudget(std::size_t bytes) { m_recordBudget = bytes; }
    // Lets go of what the count pass kept, once no pass needs it.
    void forgetRecord() { m_record.abandon(); }
    // Whether a later pass over this listed folder (as given to
    // WalkDirectory) can go through what the count pass kept.
    bool recorded(const std::string& folderPath) const;
    // Forgets the folders and files met so far; each pass starts afresh.
    void beginPass();
    void setEstimator(TStimazioni* estimator);
    // None: the full search.
    void setQuickSearch(QuickSearch* quick) { m_quick = quick; }
    // How many folder levels may be held open at once, as the run's share of
    // descriptors allows; 0, the default, holds as many as a deep walk can use.
    void setFolderWindow(std::size_t levels) { m_folderWindow = levels; }
    // Where the hash pass hands its files over; the hash pass needs one.
    void setHashingStage(HashingStage* stage);
    // Where the piece pass hands its files over.
    void setPieceStage(PieceStage* stage) { m_pieces = stage; }

    void WalkDirectory(const std::string& folderPath, Pass pass);
    // The folder the last WalkDirectory walked, as it reached it; none when
    // it walked nothing.
    const std::optional<FileIdentity>& walkedFolder() const { return m_walkedFolder; }
    // Whether a folder could not be read since the run began: a listed one
    // whose access is denied, or any one for another reason than access
    // denied or being gone. Its files were never compared.
    bool foldersUnread() const { return m_foldersUnread; }
    // Whether the piece pass could not read all that the count pass read:
    // its pieces then cannot tell which files have a start of their own.
    bool piecesMissed() const { return m_piecesMissed; }

private:
    void handleEntry(FolderStack& folders, const DirEntry& entry, Pass pass);
    void enterFolder(FolderStack& folders, const DirEntry& entry, Pass pass);
    void leaveFolder(FolderStack& folders, Pass pass);
    void reportFailedListing(const FolderStack& folders, Pass pass);
    void handleFile(FolderStack& folders, const DirEntry& entry, Pass pass);
    // Piece pass: whether the file's first piece is wanted; if so, the
    // operation under way says so.
    bool wantsPiece(const std::string& path, const FileStamp& stamp);
    // The piece or hash pass's part for an accepted file of `folder`.
    void handOver(const std::string& folder, std::string_view name, const FileStamp& stamp, Pass pass,
                  const FileOpener& open);
    // A later pass over a listed folder through the count pass's record.
    // byFolder: each folder is opened once and its files reached by name;
    // otherwise each file by its path from the listed folder.
    void replay(const WalkRecord::Listed& listed, DirectoryListing& top, Pass pass, bool byFolder);
    // The hash pass's look at a folder of the record it goes into: false,
    // with the row a walk of the disk gives, when it is not the folder
    // counted any more.
    bool folderAsCounted(DirectoryListing& top, const std::string& path, std::size_t topLength,
                         const FileIdentity& identity);
    // The hash pass's look at a file of the record: false when it is not to
    // be handed over; with refusal set when it is, but is not to be opened.
    bool lookAgain(DirectoryListing& top, const std::string& relative, FileStamp& stamp, bool& linked,
                   SysError& refusal);
    std::unique_ptr<ReadableFile> openRecorded(DirectoryListing& top, const std::string& relative,
                                               const FileIdentity& identity, SysError* error);
    // Access denied is the user's own choice of what may be read, and a
    // subfolder without access is passed over without a row; every other
    // failure is news.
    static bool accessDenied(const SysError& error);
    // A folder that could not be read, or not to its end; report: whether
    // it has a row.
    void unreadFolder(const std::string& path, const std::string& reason, Pass pass, bool lost, bool report);
    bool isWorkingFolder(const std::string& folder, const std::string& name) const;
    // A folder whose entries take no part although access to it was not
    // denied: an error row, so that no run looks complete without them.
    void reportUnreadable(const std::string& folder, const std::string& reason, Pass pass);
    // Any folder that could not be read, or not to its end, reported or not.
    void noteUnread(const std::string& folder, Pass pass, bool lost);
    // The files held open ahead of the walk keep descriptors: when an open
    // failed for want of them, they are let go, and true says to try again.
    bool letGoOfHeldFiles(const SysError& error, Pass pass);

    FileSystem& m_fs;
    Activity& m_activity;
    RunState& m_state;
    TStimazioni* m_estimator = nullptr;
    QuickSearch* m_quick = nullptr;
    PieceStage* m_pieces = nullptr;
    bool m_foldersUnread = false;
    bool m_piecesMissed = false;
    // The folders the count pass could not read, which the piece pass is not
    // expected to read either.
    std::unordered_set<std::string> m_unreadAtCount;
    std::optional<FileIdentity> m_walkedFolder;
    std::size_t m_folderWindow = 0;
    HashingStage* m_stage = nullptr;
    // Held per pass: the folders entered, and the files with more than one
    // name. Files with one name cannot be met twice unless their folder is,
    // so memory grows with folders and hard links, not with files.
    std::unordered_set<FileIdentity, FileIdentityHash> m_foldersSeen;
    std::unordered_set<FileIdentity, FileIdentityHash> m_linkedFilesSeen;
    std::size_t m_recordBudget = WalkRecord::kDefaultBudget;
    WalkRecord m_record;
};

} // namespace mff

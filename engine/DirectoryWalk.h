#pragma once

// The two passes over one listed folder: the count pass sums the sizes of the
// accepted files, the hash pass gives each accepted file its signature and
// looks it up in the index. Depth first, in the listing's order, one entry at
// a time: no list of files is ever built.
//
// Symbolic links are never followed, FIFOs, sockets and devices are passed
// over, and a file or folder met again under a second path (same device and
// inode) takes part once, so that no file is reported as its own duplicate.

#include "engine/FileSignature.h"
#include "engine/FileSystem.h"
#include "engine/HashingStage.h"
#include "engine/RemainingTime.h"
#include "engine/RunState.h"
#include "engine/SignatureIndex.h"
#include "reporting/Activity.h"

#include <string>
#include <unordered_set>

namespace mff {

enum class Pass
{
    Count,
    Hash,
};

// The path unchanged when it ends with the separator, else with one added.
std::string WithTrailingBackslash(const std::string& path, char separator);

class DirectoryWalk
{
public:
    DirectoryWalk(FileSystem& fs, Activity& activity, RunState& state, FileSignature& signature, SignatureIndex& index);

    // Forgets the folders and files met so far; each pass starts afresh.
    void beginPass();
    void setEstimator(TStimazioni* estimator);
    // Where the hash pass hands its files over; null: the walk's own stage,
    // which reads each file as it comes.
    void setHashingStage(HashingStage* stage);

    void WalkDirectory(const std::string& folderPath, Pass pass);

private:
    void walkListing(DirectoryListing& listing, const std::string& folder, Pass pass);
    void handleEntry(DirectoryListing& listing, const DirEntry& entry, const std::string& folder, Pass pass);
    void handleFile(const DirEntry& entry, const std::string& folder, Pass pass);
    bool isWorkingFolder(const std::string& path) const;

    FileSystem& m_fs;
    Activity& m_activity;
    RunState& m_state;
    FileSignature& m_signature;
    SignatureIndex& m_index;
    TStimazioni* m_estimator = nullptr;
    HashingStage m_ownStage;
    HashingStage* m_stage = &m_ownStage;
    // Held per pass: the folders entered, and the files with more than one
    // name. Files with one name cannot be met twice unless their folder is,
    // so memory grows with folders and hard links, not with files.
    std::unordered_set<FileIdentity, FileIdentityHash> m_foldersSeen;
    std::unordered_set<FileIdentity, FileIdentityHash> m_linkedFilesSeen;
};

} // namespace mff

#pragma once

// The run's signature index, kept on disk rather than in memory: one file per
// signature, in a chain of folders named after pieces of the signature, below
// a working folder in the temporary folder. The index file holds the path of
// the first file that had the signature, byte for byte.

#include "engine/DuplicateRecorder.h"
#include "engine/FileSystem.h"
#include "engine/RunState.h"
#include "reporting/Activity.h"

#include <stdexcept>
#include <string>

namespace mff {

// An index file could not be read or written. The walk ends the listing of
// the folder it was in.
class IndexError : public std::runtime_error
{
public:
    IndexError(const std::string& indexPath, const std::string& reason)
        : std::runtime_error(reason), m_indexPath(indexPath)
    {}
    const std::string& indexPath() const { return m_indexPath; }

private:
    std::string m_indexPath;
};

// An index file's content: the first file's stamp on one line of digits,
// then its path byte for byte, with no line end (a path may hold any byte but
// the null byte, newlines included).
std::string EncodeIndexEntry(const RecordedFile& first);
// False when the content is not in that form.
bool DecodeIndexEntry(const std::string& content, RecordedFile& first);

class SignatureIndex
{
public:
    SignatureIndex(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder, RunState& state);

    // A fresh working-folder name (ending with a separator), not yet created.
    // Leaves a placeholder file "~<hex>.TMP" in the temporary folder. Throws
    // std::runtime_error when the temporary folder takes no new file.
    std::string MakeWorkingFolderName(const std::string& extension);

    // True when the signature was already indexed (the duplicate has then
    // been recorded); false when it was entered now, or when the indexed
    // first file is this very file met again under another path (moved
    // between two listed folders during the run). Throws IndexError.
    bool LookupOrInsertSignature(const std::string& signature, const std::string& path, const FileStamp& stamp = {});

    // Deletes the folder and everything below it, counting ReleaseRemaining
    // down and moving the overall progress bar with it.
    void ReleaseWorkingFolder(const std::string& folder);

    // Characters of the signature per folder level: 4, or 8 where folders
    // with many entries stay fast. Decided once per working folder.
    int pieceLength() const { return m_pieceLength; }
    void setPieceLength(int length) { m_pieceLength = length; }

private:
    void releaseListing(DirectoryListing& listing);
    void afterReleaseEntry();

    FileSystem& m_fs;
    Activity& m_activity;
    DuplicateRecorder& m_recorder;
    RunState& m_state;
    int m_pieceLength = 4;
};

} // namespace mff

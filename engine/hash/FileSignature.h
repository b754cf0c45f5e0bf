// SPDX-License-Identifier: MIT
#pragma once

// A file's signature computed on the search's thread: the FileHasher's
// reading, with the per-file progress moved before each piece and a stop
// request seen between two pieces. Failures become log rows; the caller only
// learns whether the signature covers the whole content.

#include "engine/fs/FileSystem.h"
#include "engine/hash/FileHasher.h"
#include "reporting/Activity.h"

#include <string>

namespace mff {

struct Signature
{
    std::string text;
    bool Complete = false;
};

class FileSignature
{
public:
    static constexpr std::size_t ViewSize = FileHasher::PieceSize;

    FileSignature(FileSystem& fs, Activity& activity);

    Signature ComputeFileSignature(const std::string& path);
    // The same for a file the caller opened; file is null when it could not
    // be opened, openError then says why.
    Signature ComputeFileSignature(const std::string& path, ReadableFile* file, const SysError& openError);

    // The rows and progress of a reading done elsewhere, as if it had been
    // done here.
    Signature reportOutcome(const std::string& path, const HashOutcome& outcome);

    // The failure row of a file whose signature does not cover its content,
    // with the per-file progress put back to the start.
    void reportFailure(const std::string& path, const std::string& comment);

private:
    FileSystem& m_fs;
    Activity& m_activity;
    FileHasher m_hasher;
};

} // namespace mff

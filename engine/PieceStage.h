// SPDX-License-Identifier: MIT
#pragma once

// The reading of the quick search's first pieces. The walk hands over each
// file that shares its size; the file is opened at once, its first piece is
// read and digested (on a worker, unless the file is small), and the census
// takes the digest on the calling thread. Nothing is logged: a file that cannot be opened, or that is
// no longer as listed, only keeps the files of its size in the hash pass,
// which then tells what went wrong, where the full search would.

#include "engine/FileSystem.h"
#include "engine/HashingStage.h"
#include "engine/OrderedWorkPool.h"
#include "engine/PieceCensus.h"

#include <cstdint>
#include <memory>

namespace mff {

class PieceStage
{
public:
    // workers 0: every piece is read on the calling thread as it comes.
    PieceStage(PieceCensus& census, unsigned workers);
    ~PieceStage();
    PieceStage(const PieceStage&) = delete;
    PieceStage& operator=(const PieceStage&) = delete;

    // stamp is the file as the listing saw it.
    void submitFile(const FileStamp& stamp, const FileOpener& open);
    // Hands every piece still being read to the census.
    void finish();

private:
    struct PieceJob;
    struct PieceReader;

    void takeOldest();
    void conclude(PieceJob& job);

    PieceCensus& m_census;
    std::unique_ptr<PieceReader> m_ownReader;
    std::unique_ptr<OrderedWorkPool<PieceJob, PieceReader>> m_pool;
};

} // namespace mff

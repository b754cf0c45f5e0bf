// SPDX-License-Identifier: MIT
#pragma once

// The reading of the quick search's first pieces. The walk hands over each
// file that shares its size; the file is opened at once, and its first piece
// is read and digested on a worker, while the walk goes on; the census takes
// the digests on the calling thread. Files go to the workers in batches: a
// piece of a small file is read from the cache sooner than one hand-over
// between threads is done. Each file opened and not yet read holds a
// descriptor of the run's budget, so that the walk can still open its
// folders and the index its files.
//
// A file no longer than the piece is read whole here. When a file of its
// size that started alike was read before it, it very likely has a copy, so
// its MD5 is taken from the bytes at hand and kept, and the hash pass does
// not read it a second time; the first file of each such kind is still read
// there, as it was not yet known to have one.
//
// Nothing is logged: a file that cannot be opened, or that is no longer as
// listed, only keeps the files of its size in the hash pass, which then tells
// what went wrong, where the full search would.

#include "engine/fs/DescriptorBudget.h"
#include "engine/fs/FileSystem.h"
#include "engine/hash/HashingStage.h"
#include "engine/hash/OrderedWorkPool.h"
#include "engine/quick/PieceCensus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mff {

class PieceStage
{
public:
    // workers: at least one. budget: where each file held open ahead of the
    // walk takes its descriptor; none: as many as a run without a known
    // limit holds. Should not one worker thread start, the calling thread
    // reads each batch when it takes it back.
    PieceStage(PieceCensus& census, unsigned workers, DescriptorBudget* budget,
               const ThreadStarter& start = startThread);
    ~PieceStage();
    PieceStage(const PieceStage&) = delete;
    PieceStage& operator=(const PieceStage&) = delete;

    // stamp is the file as the listing saw it.
    void submitFile(const FileStamp& stamp, const FileOpener& open);
    // The same, with the file opened on the worker that reads its piece, so
    // that the walk goes on meanwhile: open must stand on its own and may
    // run on any thread until finish().
    void submitToOpen(const FileStamp& stamp, FileOpener open);
    // Hands every piece still being read to the census.
    void finish();
    // The same, so that the descriptors of the files held ahead serve
    // another open; false when no file was held.
    bool letGoOfHeldFiles();

private:
    struct Piece;
    struct PieceBatch;
    struct PieceReader;
    class PiecesMet;

    DescriptorLease takeDescriptor();
    // Adds the piece to the batch being filled, with the descriptor it took.
    void hold(Piece piece, DescriptorLease lease);
    void sendBatch();
    void takeOldest();
    void conclude(const Piece& piece);

    PieceCensus& m_census;
    DescriptorBudget* m_budget;
    std::unique_ptr<PiecesMet> m_met;
    std::unique_ptr<OrderedWorkPool<PieceBatch, PieceReader>> m_pool;
    std::unique_ptr<PieceBatch> m_batch;
    std::size_t m_mostHeld;
    std::size_t m_batchFiles;
    // Files handed over and not yet taken back, open or read.
    std::size_t m_held = 0;
};

} // namespace mff

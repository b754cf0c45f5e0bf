// SPDX-License-Identifier: MIT
#pragma once

// The reading and MD5 of several files together, one to a lane of the MD5
// kernel (Md5Lanes): each file read as FileHasher reads it, through the same
// PieceReading, so that its outcome is the one FileHasher would give. A lane
// whose file ends, fails or is abandoned takes the next file at once, so a
// small file never waits behind a large one.

#include "engine/hash/FileHasher.h"
#include "engine/hash/Md5Lanes.h"
#include "engine/hash/PieceReading.h"

#include <array>
#include <memory>

namespace mff {

// One file to hash, and what its caller knows it by.
struct HashTask
{
    ReadableFile* file = nullptr;
    PieceObserver* observer = nullptr;
    void* tag = nullptr;
};

// Where the files come from and their outcomes go.
class HashFeed
{
public:
    virtual ~HashFeed() = default;
    // The next file, when one is waiting; false when none is, for now.
    virtual bool next(HashTask& task) = 0;
    // The file's hashing ended; the hasher does not touch it again.
    virtual void ended(const HashTask& task, HashOutcome outcome) = 0;
};

class LaneHasher
{
public:
    static constexpr std::size_t kLanes = md5lanes::kLanes;

    explicit LaneHasher(Md5Kernel kernel = md5lanes::bestKernel());

    // Hashes what the feed gives, asking it again whenever a lane is free,
    // until it gives nothing and every file taken has ended. What a file or
    // an observer throws leaves here; the files taken and not ended then
    // stay so.
    void hashAll(HashFeed& feed);

private:
    struct Lane
    {
        bool busy = false;
        HashTask task;
        HashOutcome outcome;
        PieceReading reading;
        // The reading has begun and has more to give.
        bool readable = false;
        Md5Stream stream;
        std::unique_ptr<unsigned char[]> buffer;
        // The whole blocks of the piece in the buffer not yet hashed.
        const unsigned char* at = nullptr;
        std::size_t blocks = 0;
        // The bytes after them, short of a block.
        std::size_t rest = 0;
    };

    bool fill(Lane& lane, HashFeed& feed);
    void start(Lane& lane, const HashTask& task);
    bool readPiece(Lane& lane);
    void end(Lane& lane, HashFeed& feed);
    void compressBusy();

    Md5Kernel m_kernel;
    // Below this many busy lanes, one lane after another is faster than the
    // kernel with lanes idle.
    std::size_t m_leastForKernel;
    std::array<Lane, kLanes> m_lanes;
};

} // namespace mff

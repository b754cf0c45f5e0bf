// SPDX-License-Identifier: MIT
#include "engine/hash/LaneHasher.h"

#include <algorithm>

namespace mff {

namespace {

// The kernel runs all its lanes whatever is in them; one stream through the
// portable block function goes at about a quarter (AVX2) or a third
// (AVX-512VL) of the kernel's eight lanes on the processors measured.
std::size_t leastForKernel(Md5Kernel kernel)
{
    switch (kernel) {
    case Md5Kernel::Portable:
        return md5lanes::kLanes + 1;
    case Md5Kernel::Avx2:
        return 4;
    case Md5Kernel::Avx512:
        return 3;
    }
    return md5lanes::kLanes + 1;
}

} // namespace

LaneHasher::LaneHasher(Md5Kernel kernel)
    : m_kernel(md5lanes::supported(kernel) ? kernel : Md5Kernel::Portable), m_leastForKernel(leastForKernel(m_kernel))
{
    for (Lane& lane : m_lanes)
        lane.buffer = std::make_unique<unsigned char[]>(FileHasher::PieceSize);
}

void LaneHasher::hashAll(HashFeed& feed)
{
    // Whatever a throw left in the lanes is not ours any more.
    for (Lane& lane : m_lanes)
        lane.busy = false;
    for (;;) {
        std::size_t busy = 0;
        bool feedEmpty = false;
        for (Lane& lane : m_lanes) {
            if (!lane.busy && feedEmpty)
                continue;
            if (fill(lane, feed))
                ++busy;
            else
                feedEmpty = true;
        }
        if (busy == 0)
            return;
        compressBusy();
    }
}

bool LaneHasher::fill(Lane& lane, HashFeed& feed)
{
    for (;;) {
        if (!lane.busy) {
            HashTask task;
            if (!feed.next(task))
                return false;
            start(lane, task);
        }
        if (lane.blocks > 0)
            return true;
        if (lane.rest > 0) {
            lane.stream.update(lane.at, lane.rest);
            lane.rest = 0;
        }
        if (!readPiece(lane))
            end(lane, feed);
    }
}

void LaneHasher::start(Lane& lane, const HashTask& task)
{
    lane.busy = true;
    lane.task = task;
    lane.outcome = HashOutcome{};
    lane.stream.reset();
    lane.blocks = 0;
    lane.rest = 0;
    lane.readable = lane.reading.begin(*task.file, task.observer, lane.outcome);
}

bool LaneHasher::readPiece(Lane& lane)
{
    // A file whose status could not be had is not read at all.
    if (!lane.readable)
        return false;
    const std::int64_t count = lane.reading.next(lane.buffer.get());
    if (count <= 0) {
        lane.readable = false;
        return false;
    }
    const auto length = static_cast<std::size_t>(count);
    lane.at = lane.buffer.get();
    if (lane.stream.holdsTail()) {
        // Only the last piece is short of a whole block; should another
        // follow it all the same, the stream takes it as it comes.
        lane.stream.update(lane.at, length);
        return true;
    }
    lane.blocks = length / md5lanes::kBlockSize;
    lane.rest = length % md5lanes::kBlockSize;
    return true;
}

void LaneHasher::end(Lane& lane, HashFeed& feed)
{
    lane.busy = false;
    lane.outcome.signature = hexDigest(lane.stream.digest());
    feed.ended(lane.task, std::move(lane.outcome));
}

void LaneHasher::compressBusy()
{
    std::size_t busy = 0;
    std::size_t common = SIZE_MAX;
    for (const Lane& lane : m_lanes)
        if (lane.busy) {
            ++busy;
            common = std::min(common, lane.blocks);
        }
    if (busy < m_leastForKernel) {
        for (Lane& lane : m_lanes)
            if (lane.busy) {
                md5lanes::compressOne(lane.stream.state(), lane.at, lane.blocks);
                lane.stream.countBlocks(lane.blocks);
                lane.at += lane.blocks * md5lanes::kBlockSize;
                lane.blocks = 0;
            }
        return;
    }
    Md5State states[kLanes];
    const unsigned char* data[kLanes] = {};
    for (std::size_t i = 0; i < kLanes; ++i)
        if (m_lanes[i].busy) {
            states[i] = m_lanes[i].stream.state();
            data[i] = m_lanes[i].at;
        }
    md5lanes::compress(m_kernel, states, data, common);
    for (std::size_t i = 0; i < kLanes; ++i) {
        Lane& lane = m_lanes[i];
        if (!lane.busy)
            continue;
        lane.stream.state() = states[i];
        lane.stream.countBlocks(common);
        lane.at += common * md5lanes::kBlockSize;
        lane.blocks -= common;
    }
}

} // namespace mff

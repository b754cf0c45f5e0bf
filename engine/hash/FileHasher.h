// SPDX-License-Identifier: MIT
#pragma once

// The reading and MD5 of one open file, with nothing of the window in it, so
// that it can run on any thread: 64 KiB pieces at offsets that are multiples
// of 65,536, read with pread into the hasher's own buffer. A failure is
// described, never logged; the caller decides where and when its row goes.

#include "engine/fs/FileSystem.h"
#include "engine/hash/ContentMatch.h"
#include "engine/hash/Md5.h"

#include <atomic>
#include <memory>
#include <string>

namespace mff {

// Told before each piece how much of the file has been read, in percent.
class PieceObserver
{
public:
    virtual ~PieceObserver() = default;
    // False abandons the reading.
    virtual bool beforePiece(int percent) = 0;
};

// A PieceObserver that another thread can watch and stop.
class SharedProgress final : public PieceObserver
{
public:
    bool beforePiece(int percent) override
    {
        m_percent.store(percent, std::memory_order_relaxed);
        return !m_cancelled.load(std::memory_order_relaxed);
    }
    int percent() const { return m_percent.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

private:
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_cancelled{false};
};

struct HashOutcome
{
    bool complete = false;
    // The reading was abandoned by the observer: nothing to report.
    bool abandoned = false;
    // The MD5 of the bytes read, 32 upper-case hexadecimal characters.
    std::string signature;
    // Why the signature does not cover the whole content; empty when it does.
    std::string failure;
    // The file as it was when its reading began (size -1 when unknown).
    FileStatus status;
    // Whether any piece was started, that is whether the per-file progress
    // was moved.
    bool pieceRead = false;
};

class FileHasher
{
public:
    static constexpr std::size_t PieceSize = 65536;

    static constexpr const char* kCutShort = "The file was cut short while it was read";
    static constexpr const char* kChangedSize = "The file changed size while it was read";
    static constexpr const char* kChanged = "The file changed while it was read";

    FileHasher();

    HashOutcome hash(ReadableFile& file, PieceObserver* observer = nullptr);
    // The outcome of file when it may hold the content of reference, signed
    // before with referenceSignature while its status was referenceStatus:
    // that signature when the two match byte for byte, else the file's own.
    // verdict tells what the comparison found.
    HashOutcome hashLike(ReadableFile& file, ReadableFile& reference, const FileStatus& referenceStatus,
                         const std::string& referenceSignature, PieceObserver* observer,
                         ContentMatch::Verdict& verdict);

private:
    Md5 m_md5;
    std::unique_ptr<unsigned char[]> m_buffer;
    // Made on first use: most hashers never compare.
    std::unique_ptr<ContentMatch> m_match;
};

// Position of a progress bar: done / whole * 100, to the nearest whole
// number, halves to the even neighbour.
int progressPercent(long double done, long double whole);

} // namespace mff

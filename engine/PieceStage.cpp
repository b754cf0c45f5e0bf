// SPDX-License-Identifier: MIT
#include "engine/PieceStage.h"

#include <cerrno>

namespace mff {

namespace {

// Pieces are small: more of them in flight keeps the workers fed.
constexpr std::size_t kHeldPerWorker = 8;
// A file this small is read on the calling thread: handing it to a worker
// and back costs more than reading it from the cache.
constexpr std::int64_t kReadInPlace = 16 * 1024;

} // namespace

struct PieceStage::PieceReader
{
    std::unique_ptr<unsigned char[]> buffer = std::make_unique<unsigned char[]>(PieceCensus::kPieceBytes);

    // False when the file gave fewer bytes than its listed size promised.
    bool read(ReadableFile& file, std::int64_t size, std::uint64_t& piece)
    {
        const std::size_t length = size < static_cast<std::int64_t>(PieceCensus::kPieceBytes)
                                       ? static_cast<std::size_t>(size)
                                       : PieceCensus::kPieceBytes;
        std::size_t got = 0;
        while (got < length) {
            const std::int64_t n =
                file.readAt(buffer.get() + got, length - got, static_cast<std::int64_t>(got), nullptr);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        piece = HashPiece(buffer.get(), length);
        return true;
    }
};

struct PieceStage::PieceJob
{
    std::unique_ptr<ReadableFile> file;
    FileStamp stamp;
    std::uint64_t piece = 0;
    bool read = false;

    void cancel() {}
};

PieceStage::PieceStage(PieceCensus& census, unsigned workers)
    : m_census(census), m_ownReader(std::make_unique<PieceReader>())
{
    if (workers == 0)
        return;
    std::vector<std::unique_ptr<PieceReader>> readers;
    for (unsigned i = 0; i < workers; ++i)
        readers.push_back(std::make_unique<PieceReader>());
    m_pool = std::make_unique<OrderedWorkPool<PieceJob, PieceReader>>(
        std::move(readers), workers * kHeldPerWorker, [](PieceReader& reader, PieceJob& job) {
            job.read = reader.read(*job.file, job.stamp.size, job.piece);
            job.file.reset();
        });
}

PieceStage::~PieceStage() = default;

void PieceStage::submitFile(const FileStamp& stamp, const FileOpener& open)
{
    if (m_pool && m_pool->full())
        takeOldest();
    SysError error;
    std::unique_ptr<ReadableFile> file = open(&error);
    if (!file && m_pool && (error.code == EMFILE || error.code == ENFILE)) {
        // The files held ahead keep descriptors: let them go, then try again.
        finish();
        file = open(&error);
    }
    // The piece stands for the file only while the file is the one listed.
    FileStatus status;
    if (!file || !file->status(status, nullptr) || status.stamp() != stamp) {
        m_census.noteUnread(stamp.size);
        return;
    }
    auto job = std::make_unique<PieceJob>();
    job->file = std::move(file);
    job->stamp = stamp;
    if (!m_pool || stamp.size <= kReadInPlace) {
        job->read = m_ownReader->read(*job->file, stamp.size, job->piece);
        job->file.reset();
        conclude(*job);
        return;
    }
    m_pool->submit(std::move(job));
}

void PieceStage::finish()
{
    while (m_pool && !m_pool->empty())
        takeOldest();
}

void PieceStage::takeOldest()
{
    if (std::unique_ptr<PieceJob> job = m_pool->takeOldest())
        conclude(*job);
}

void PieceStage::conclude(PieceJob& job)
{
    if (job.read)
        m_census.note(job.stamp, job.piece);
    else
        m_census.noteUnread(job.stamp.size);
}

} // namespace mff

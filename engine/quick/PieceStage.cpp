// SPDX-License-Identifier: MIT
#include "engine/quick/PieceStage.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace mff {

namespace {

// Files per hand-over at most, and hand-overs waiting per worker; the
// budget of files held may make the hand-overs smaller.
constexpr std::size_t kBatchFiles = 16;
constexpr std::size_t kBatchesPerWorker = 2;

// The piece stands for the file only while the file is the one listed.
bool asListed(ReadableFile* file, const FileStamp& stamp)
{
    FileStatus status;
    return file && file->status(status, nullptr) && status.stamp() == stamp;
}

} // namespace

// The sizes and pieces the workers have read, in a table of fixed size that
// they share without a lock: a piece may be forgotten when another takes its
// place, which only costs a second reading in the hash pass, and a false
// match only costs an MD5 that is not used.
class PieceStage::PiecesMet
{
public:
    // Whether the same size and piece was read before; notes it as read.
    bool metBefore(std::int64_t size, std::uint64_t piece)
    {
        const std::uint64_t key = piece ^ (static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ULL);
        return m_slots[key % kSlots].exchange(key, std::memory_order_relaxed) == key;
    }

private:
    static constexpr std::size_t kSlots = std::size_t(1) << 16;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_slots = std::make_unique<std::atomic<std::uint64_t>[]>(kSlots);
};

struct PieceStage::Piece
{
    std::unique_ptr<ReadableFile> file;
    // Set when the worker is to open the file itself.
    FileOpener open;
    DescriptorLease lease;
    FileStamp stamp;
    std::uint64_t digest = 0;
    bool read = false;
    std::optional<Md5Digest> whole;
};

struct PieceStage::PieceBatch
{
    std::vector<Piece> pieces;

    void cancel() {}
};

struct PieceStage::PieceReader
{
    explicit PieceReader(PiecesMet& piecesMet) : met(piecesMet) {}

    PiecesMet& met;
    Md5 md5;
    std::unique_ptr<unsigned char[]> buffer = std::make_unique<unsigned char[]>(PieceCensus::kPieceBytes);

    // Closes the file. Not read: it could not be opened as listed, or it
    // gave fewer bytes than its listed size.
    void read(Piece& piece)
    {
        if (piece.open) {
            piece.file = piece.open(nullptr);
            piece.open = nullptr;
            if (!asListed(piece.file.get(), piece.stamp)) {
                piece.file.reset();
                piece.lease.reset();
                piece.read = false;
                return;
            }
        }
        const std::int64_t size = piece.stamp.size;
        const std::size_t length = size < static_cast<std::int64_t>(PieceCensus::kPieceBytes)
                                       ? static_cast<std::size_t>(size)
                                       : PieceCensus::kPieceBytes;
        std::size_t got = 0;
        while (got < length) {
            const std::int64_t n =
                piece.file->readAt(buffer.get() + got, length - got, static_cast<std::int64_t>(got), nullptr);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        piece.file.reset();
        piece.lease.reset();
        piece.read = got == length;
        if (!piece.read)
            return;
        piece.digest = HashPiece(buffer.get(), length);
        if (size <= static_cast<std::int64_t>(PieceCensus::kPieceBytes) && met.metBefore(size, piece.digest)) {
            md5.Md5Init();
            md5.Md5Update(buffer.get(), static_cast<std::uint32_t>(length));
            piece.whole = md5.Md5Final();
        }
    }
};

PieceStage::PieceStage(PieceCensus& census, unsigned workers, DescriptorBudget* budget, const ThreadStarter& start)
    : m_census(census), m_budget(budget), m_met(std::make_unique<PiecesMet>()),
      m_mostHeld(
          std::max<std::size_t>(budget ? budget->readAheadFiles() : DescriptorBudget::kReadAheadWithoutLimit, 1)),
      m_batchFiles(std::clamp<std::size_t>(m_mostHeld / (std::max(workers, 1u) * kBatchesPerWorker), 1, kBatchFiles))
{
    workers = std::max(workers, 1u);
    std::vector<std::unique_ptr<PieceReader>> readers;
    for (unsigned i = 0; i < workers; ++i)
        readers.push_back(std::make_unique<PieceReader>(*m_met));
    m_pool = std::make_unique<OrderedWorkPool<PieceBatch, PieceReader>>(
        std::move(readers), workers * kBatchesPerWorker,
        [](PieceReader& reader, PieceBatch& batch) {
            for (Piece& piece : batch.pieces)
                reader.read(piece);
        },
        start);
}

PieceStage::~PieceStage() = default;

void PieceStage::submitFile(const FileStamp& stamp, const FileOpener& open)
{
    DescriptorLease lease = takeDescriptor();
    SysError error;
    std::unique_ptr<ReadableFile> file = open(&error);
    if (!file && (error.code == EMFILE || error.code == ENFILE) && letGoOfHeldFiles())
        file = open(&error);
    if (!asListed(file.get(), stamp)) {
        m_census.noteUnread(stamp.size);
        return;
    }
    file->willRead(std::min<std::int64_t>(stamp.size, static_cast<std::int64_t>(PieceCensus::kPieceBytes)));
    Piece piece;
    piece.file = std::move(file);
    piece.stamp = stamp;
    hold(std::move(piece), std::move(lease));
}

void PieceStage::submitToOpen(const FileStamp& stamp, FileOpener open)
{
    DescriptorLease lease = takeDescriptor();
    Piece piece;
    piece.open = std::move(open);
    piece.stamp = stamp;
    hold(std::move(piece), std::move(lease));
}

void PieceStage::hold(Piece piece, DescriptorLease lease)
{
    const bool withoutLease = m_budget && !lease;
    piece.lease = std::move(lease);
    if (!m_batch)
        m_batch = std::make_unique<PieceBatch>();
    m_batch->pieces.push_back(std::move(piece));
    ++m_held;
    // Open, or to be opened, with the descriptor the walk keeps for the entry
    // it opens: the piece is read before the walk opens anything else.
    if (withoutLease)
        finish();
    else if (m_batch->pieces.size() >= m_batchFiles)
        sendBatch();
}

DescriptorLease PieceStage::takeDescriptor()
{
    DescriptorLease lease = m_budget ? m_budget->take() : DescriptorLease{};
    while (m_held >= m_mostHeld || (m_budget && !lease)) {
        if (!m_pool->empty())
            takeOldest();
        else if (m_batch)
            sendBatch();
        else
            break;
        if (m_budget && !lease)
            lease = m_budget->take();
    }
    // Still none: the file is opened all the same, and should the process
    // have none left, the files held give way.
    return lease;
}

void PieceStage::sendBatch()
{
    if (!m_batch)
        return;
    if (m_pool->full())
        takeOldest();
    m_pool->submit(std::move(m_batch));
}

void PieceStage::finish()
{
    sendBatch();
    while (!m_pool->empty())
        takeOldest();
}

bool PieceStage::letGoOfHeldFiles()
{
    if (m_held == 0)
        return false;
    finish();
    return true;
}

void PieceStage::takeOldest()
{
    if (std::unique_ptr<PieceBatch> batch = m_pool->takeOldest()) {
        m_held -= batch->pieces.size();
        for (const Piece& piece : batch->pieces)
            conclude(piece);
    }
}

void PieceStage::conclude(const Piece& piece)
{
    if (piece.read)
        m_census.note(piece.stamp, piece.digest, piece.whole);
    else
        m_census.noteUnread(piece.stamp.size);
}

} // namespace mff

// SPDX-License-Identifier: MIT
// Files hashed side by side in lanes get what FileHasher gives each of them
// alone: the signature, the failure texts, the status, the progress asked
// before each piece, and an abandoned file abandoned alone. A lane freed by
// a short file takes the next one at once.
#include "engine/hash/FileHasher.h"
#include "engine/hash/LaneHasher.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <cerrno>
#include <cstring>
#include <deque>

using namespace mff;

Q_DECLARE_METATYPE(mff::Md5Kernel)

namespace {

// What goes wrong with a file, and at which piece (0 is the first).
enum class Fault
{
    None,
    StatusFails,
    ReadFails,
    // The size drops under the status's before the piece.
    CutShort,
    // A read gives nothing before the end.
    EndsEarly,
    // The size after the last piece is not the size before the first.
    Grows,
    // Written to in place: the change time moves.
    Rewritten,
};

struct FileCase
{
    std::size_t size = 0;
    Fault fault = Fault::None;
    int atPiece = 0;
    // The observer says no before this piece; -1: never.
    int abandonAt = -1;
};

// A file in memory that fails as its case says.
class MemoryFile final : public ReadableFile
{
public:
    MemoryFile(const FileCase& fileCase, unsigned seed)
        : m_case(fileCase), m_bytes(test::patternBytes(fileCase.size, seed))
    {}

    std::int64_t currentSize(SysError* error) override
    {
        (void)error;
        const auto size = static_cast<std::int64_t>(m_bytes.size());
        if (m_case.fault == Fault::CutShort && m_piecesStarted >= m_case.atPiece)
            return size - 1;
        if (m_case.fault == Fault::Grows && m_piecesStarted * 65536LL >= size)
            return size + 10;
        return size;
    }
    std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
    {
        const bool pieceStarts = offset % 65536 == 0;
        const bool atFault = pieceStarts && offset / 65536 == m_case.atPiece;
        if (pieceStarts)
            ++m_piecesStarted;
        if (atFault && m_case.fault == Fault::ReadFails) {
            *error = SysError{EIO, "Input/output error"};
            return -1;
        }
        if (atFault && m_case.fault == Fault::EndsEarly)
            return 0;
        // Two reads for a piece now and then, as a system may give.
        const std::size_t count = length > 1000 && offset % 3 == 0 ? length / 2 : length;
        std::memcpy(buffer, m_bytes.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }
    bool status(FileStatus& status, SysError* error) override
    {
        if (m_case.fault == Fault::StatusFails) {
            *error = SysError{EACCES, "Permission denied"};
            return false;
        }
        status = FileStatus{};
        status.identity = {1, 42};
        status.size = currentSize(error);
        status.modifiedNs = 1000;
        status.changedNs = m_case.fault == Fault::Rewritten && m_statusTaken ? 3000 : 2000;
        m_statusTaken = true;
        return true;
    }

private:
    FileCase m_case;
    std::string m_bytes;
    int m_piecesStarted = 0;
    bool m_statusTaken = false;
};

// Keeps the percentages it is told and says no at the piece it is given.
class RecordingObserver final : public PieceObserver
{
public:
    explicit RecordingObserver(int abandonAt) : m_abandonAt(abandonAt) {}
    bool beforePiece(int percent) override
    {
        percents.push_back(percent);
        return static_cast<int>(percents.size()) - 1 != m_abandonAt;
    }
    std::vector<int> percents;

private:
    int m_abandonAt;
};

struct Hashed
{
    HashOutcome outcome;
    std::vector<int> percents;
};

// FileHasher's outcome for each file, one after another.
std::vector<Hashed> alone(const std::vector<FileCase>& cases)
{
    std::vector<Hashed> results;
    FileHasher hasher;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MemoryFile file(cases[i], static_cast<unsigned>(i));
        RecordingObserver observer(cases[i].abandonAt);
        HashOutcome outcome = hasher.hash(file, &observer);
        results.push_back({std::move(outcome), observer.percents});
    }
    return results;
}

// Gives the files in order and keeps what ended, in the order it ended.
class ListFeed final : public HashFeed
{
public:
    explicit ListFeed(const std::vector<FileCase>& cases)
    {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            files.push_back(std::make_unique<MemoryFile>(cases[i], static_cast<unsigned>(i)));
            observers.push_back(std::make_unique<RecordingObserver>(cases[i].abandonAt));
        }
        results.resize(cases.size());
    }
    bool next(HashTask& task) override
    {
        if (given == files.size() || given >= releasedUpTo)
            return false;
        task.file = files[given].get();
        task.observer = observers[given].get();
        task.tag = reinterpret_cast<void*>(given);
        ++given;
        return true;
    }
    void ended(const HashTask& task, HashOutcome outcome) override
    {
        const auto index = reinterpret_cast<std::size_t>(task.tag);
        results[index] = {std::move(outcome), observers[index]->percents};
        endOrder.push_back(index);
    }

    std::vector<std::unique_ptr<MemoryFile>> files;
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    std::vector<Hashed> results;
    std::vector<std::size_t> endOrder;
    std::size_t given = 0;
    std::size_t releasedUpTo = SIZE_MAX;
};

void compareOutcomes(const std::vector<Hashed>& lanes, const std::vector<Hashed>& expected)
{
    QCOMPARE(lanes.size(), expected.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const HashOutcome& got = lanes[i].outcome;
        const HashOutcome& want = expected[i].outcome;
        const QByteArray where = "file " + QByteArray::number(static_cast<qulonglong>(i));
        QVERIFY2(got.complete == want.complete, where);
        QVERIFY2(got.abandoned == want.abandoned, where);
        QVERIFY2(got.signature == want.signature, where);
        QVERIFY2(got.failure == want.failure, where + " " + QByteArray::fromStdString(got.failure));
        QVERIFY2(got.status == want.status, where);
        QVERIFY2(got.pieceRead == want.pieceRead, where);
        QVERIFY2(lanes[i].percents == expected[i].percents, where);
    }
}

} // namespace

class TestLaneHasher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameOutcomesAsAlone_data();
    void sameOutcomesAsAlone();
    void freedLaneTakesTheNextFileAtOnce();
    void filesGivenLaterAreTakenIntoFreeLanes();
};

void TestLaneHasher::sameOutcomesAsAlone_data()
{
    QTest::addColumn<Md5Kernel>("kernel");
    QTest::newRow("portable") << Md5Kernel::Portable;
    QTest::newRow("AVX2") << Md5Kernel::Avx2;
    QTest::newRow("AVX-512VL") << Md5Kernel::Avx512;
}

void TestLaneHasher::sameOutcomesAsAlone()
{
    QFETCH(Md5Kernel, kernel);
    if (!md5lanes::supported(kernel))
        QSKIP("This processor lacks the kernel's instructions");
    // Sizes at the block and piece edges, mixed with files that fail at
    // every point a reading can fail and one its observer abandons, more
    // than there are lanes so that lanes are taken again.
    const std::vector<FileCase> cases = {
        {200000},
        {0},
        {1},
        {65536},
        {65537},
        {63},
        {300000, Fault::ReadFails, 2},
        {100000, Fault::StatusFails},
        {131072},
        {250000, Fault::CutShort, 2},
        {70000, Fault::EndsEarly, 1},
        {150000, Fault::Grows},
        {90000, Fault::Rewritten},
        {400000, Fault::None, 0, 3},
        {120},
        {64},
        {1000000},
        {10, Fault::ReadFails, 0},
        {0, Fault::Rewritten},
        {65535},
        {500000, Fault::None, 0, 0},
    };
    ListFeed feed(cases);
    LaneHasher hasher(kernel);
    hasher.hashAll(feed);
    QCOMPARE(feed.endOrder.size(), cases.size());
    compareOutcomes(feed.results, alone(cases));
    // The faults did happen.
    const std::vector<std::pair<std::size_t, std::string>> failures = {
        {6, "Input/output error"},   {7, "Permission denied"},       {9, FileHasher::kCutShort},
        {10, FileHasher::kCutShort}, {11, FileHasher::kChangedSize}, {12, FileHasher::kChanged},
        {17, "Input/output error"},  {18, FileHasher::kChanged},
    };
    for (const auto& [index, text] : failures)
        QCOMPARE(feed.results[index].outcome.failure, text);
    QVERIFY(feed.results[13].outcome.abandoned);
    QVERIFY(feed.results[20].outcome.abandoned);
    QVERIFY(feed.results[16].outcome.complete);

    // The hasher serves another round from a clean start.
    ListFeed again(cases);
    hasher.hashAll(again);
    compareOutcomes(again.results, feed.results);
}

void TestLaneHasher::freedLaneTakesTheNextFileAtOnce()
{
    // One large file and many small ones: each small file ends long before
    // the large one, in the order given, whichever lane it had.
    std::vector<FileCase> cases = {{4 * 1024 * 1024}};
    for (int i = 0; i < 30; ++i)
        cases.push_back({static_cast<std::size_t>(1000 + 7000 * i)});
    ListFeed feed(cases);
    LaneHasher hasher;
    hasher.hashAll(feed);
    QCOMPARE(feed.endOrder.size(), cases.size());
    QCOMPARE(feed.endOrder.back(), std::size_t(0));
    compareOutcomes(feed.results, alone(cases));
}

void TestLaneHasher::filesGivenLaterAreTakenIntoFreeLanes()
{
    // The feed has nothing more to give for a while, then more comes: the
    // lanes free by then take it before the first file is done.
    class LateFeed final : public HashFeed
    {
    public:
        explicit LateFeed(ListFeed& inner) : m_inner(inner) {}
        bool next(HashTask& task) override
        {
            if (++m_asked == 5)
                m_inner.releasedUpTo = SIZE_MAX;
            return m_inner.next(task);
        }
        void ended(const HashTask& task, HashOutcome outcome) override { m_inner.ended(task, std::move(outcome)); }

    private:
        ListFeed& m_inner;
        int m_asked = 0;
    };
    const std::vector<FileCase> cases = {{2 * 1024 * 1024}, {100}, {70000}, {5}};
    ListFeed list(cases);
    list.releasedUpTo = 1;
    LateFeed feed(list);
    LaneHasher hasher;
    hasher.hashAll(feed);
    QCOMPARE(list.endOrder.size(), cases.size());
    QCOMPARE(list.endOrder.back(), std::size_t(0));
    compareOutcomes(list.results, alone(cases));
}

QTEST_GUILESS_MAIN(TestLaneHasher)
#include "TestLaneHasher.moc"

// SPDX-License-Identifier: MIT
// Reading and hashing on worker threads. Whatever the thread count, a search
// logs the same rows and records the same results as one on a single thread:
// on a hostile tree, when stopped mid-run, when the index fails mid-run. The
// hashing stage keeps the walk's rows in their place among the files, drops
// the work it started ahead of a stop, and turns the event loop while it
// waits for a file.
#include "engine/hash/HashingStage.h"
#include "engine/run/SearchRun.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FailingIndexFolder.h"
#include "tests/support/FailingThreadStarter.h"
#include "tests/support/HeldFolderPath.h"
#include "tests/support/RecordingRecorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mff;
using namespace mff::test;

namespace {

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// What other programs do to a file while it is read, done as its first piece
// is read (on whichever thread reads it), by the file's name.
void changeWhileRead(const std::string& path)
{
    const std::string name = nameOf(path);
    if (name.starts_with("shrinks")) {
        if (truncate(path.c_str(), 1000) != 0)
            throw std::runtime_error("truncate failed");
    } else if (name.starts_with("grows")) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || write(fd, "more", 4) != 4)
            throw std::runtime_error("append failed");
        close(fd);
    } else if (name.starts_with("rewritten")) {
        // Other bytes of the same size, and the modification time put back.
        const int fd = open(path.c_str(), O_WRONLY);
        struct stat st
        {
        };
        if (fd < 0 || fstat(fd, &st) != 0)
            throw std::runtime_error("open failed");
        const std::string other = patternBytes(static_cast<std::size_t>(st.st_size), 99);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (pwrite(fd, other.data(), other.size(), 0) != static_cast<ssize_t>(other.size()) || futimens(fd, times) != 0)
            throw std::runtime_error("rewrite failed");
        close(fd);
    }
}

class ChangingFile final : public ReadableFile
{
public:
    ChangingFile(std::unique_ptr<ReadableFile> inner, std::string path, int pieceDelayMs, std::atomic<int>& open,
                 std::atomic<int>& most, std::atomic<int>& reads)
        : m_inner(std::move(inner)), m_path(std::move(path)), m_pieceDelayMs(pieceDelayMs), m_open(open), m_reads(reads)
    {
        const int now = ++m_open;
        for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);) {
        }
    }
    ~ChangingFile() override { --m_open; }
    ChangingFile(const ChangingFile&) = delete;
    ChangingFile& operator=(const ChangingFile&) = delete;
    std::int64_t currentSize(SysError* error) override { return m_inner->currentSize(error); }
    bool status(FileStatus& status, SysError* error) override { return m_inner->status(status, error); }
    std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
    {
        if (offset == 0 && !m_changed) {
            m_changed = true;
            changeWhileRead(m_path);
        }
        if (m_pieceDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pieceDelayMs));
        ++m_reads;
        return m_inner->readAt(buffer, length, offset, error);
    }

private:
    std::unique_ptr<ReadableFile> m_inner;
    std::string m_path;
    int m_pieceDelayMs;
    std::atomic<int>& m_open;
    std::atomic<int>& m_reads;
    bool m_changed = false;
};

// The file system of these tests: files named "unreadable..." cannot be
// opened (the tests may run as root, who can open anything), the others
// change as changeWhileRead says. The index can be made to fail at its n-th
// new file, as on a full disk, and the process to run out of descriptors.
class ChangingFileSystem final : public TempFolderFileSystem
{
public:
    using TempFolderFileSystem::TempFolderFileSystem;

    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override
    {
        if (nameOf(path).starts_with("unreadable")) {
            *error = SysError{EACCES, std::strerror(EACCES)};
            return nullptr;
        }
        if (maxOpen > 0 && openFiles >= maxOpen) {
            *error = SysError{EMFILE, std::strerror(EMFILE)};
            return nullptr;
        }
        std::unique_ptr<ReadableFile> inner = TempFolderFileSystem::openForRead(path, error);
        if (!inner)
            return nullptr;
        return std::make_unique<ChangingFile>(std::move(inner), path, pieceDelayMs, openFiles, mostOpen, reads);
    }

    // The walk opens files relative to their folder.
    std::unique_ptr<ReadableFile> openForReadIn(DirectoryListing& folder, const std::string& name,
                                                SysError* error) override
    {
        if (name.starts_with("unreadable")) {
            *error = SysError{EACCES, std::strerror(EACCES)};
            return nullptr;
        }
        if (maxOpen > 0 && openFiles >= maxOpen) {
            *error = SysError{EMFILE, std::strerror(EMFILE)};
            return nullptr;
        }
        std::unique_ptr<ReadableFile> inner = TempFolderFileSystem::openForReadIn(folder, name, error);
        if (!inner)
            return nullptr;
        return std::make_unique<ChangingFile>(std::move(inner), heldFolderPath(folder.identity()) + name, pieceDelayMs,
                                              openFiles, mostOpen, reads);
    }

    // A later pass opens them by their path from the listed folder.
    std::unique_ptr<ReadableFile> openBelow(DirectoryListing& top, const std::string& relative, FileStatus& opened,
                                            SysError* error) override
    {
        if (nameOf(relative).starts_with("unreadable")) {
            *error = SysError{EACCES, std::strerror(EACCES)};
            return nullptr;
        }
        if (maxOpen > 0 && openFiles >= maxOpen) {
            *error = SysError{EMFILE, std::strerror(EMFILE)};
            return nullptr;
        }
        std::unique_ptr<ReadableFile> inner = TempFolderFileSystem::openBelow(top, relative, opened, error);
        if (!inner)
            return nullptr;
        return std::make_unique<ChangingFile>(std::move(inner), heldFolderPath(top.identity()) + relative, pieceDelayMs,
                                              openFiles, mostOpen, reads);
    }

    // The index reaches its files through its working folder's descriptor.
    std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) override
    {
        return FailingIndexFolder::wrap(TempFolderFileSystem::openFolder(path, error),
                                        [this](const std::string& name) { return failsNow(name); });
    }

    int failingCreate = 0;
    // The index file of this signature cannot be made, once.
    std::string failingSignature;
    int pieceDelayMs = 0;
    int maxOpen = 0;
    std::atomic<int> openFiles{0};
    std::atomic<int> mostOpen{0};
    // Reads made of the files opened, on any thread.
    std::atomic<int> reads{0};

private:
    bool failsNow(const std::string& name)
    {
        if (!failingSignature.empty() && name.ends_with(failingSignature)) {
            failingSignature.clear();
            return true;
        }
        return ++m_creates == failingCreate;
    }

    int m_creates = 0;
};

// Odd names, links, a FIFO, unreadable files, files that change while read,
// and enough files that many are read ahead of the window thread.
class HostileTree
{
public:
    HostileTree()
    {
        const std::string a = patternBytes(200000, 1);
        const std::string b = patternBytes(3000, 2);
        for (int i = 0; i < 40; ++i) {
            const std::string content = i % 3 == 0 ? b : i % 7 == 0 ? a : patternBytes(1000 + 70 * i, 100 + i);
            tree.file("many/f" + std::to_string(i), content);
        }
        tree.file("one/a", a);
        tree.file("one/deeper/a-copy", a);
        tree.file("two/a-third", a);
        tree.file("odd/new\nline", b);
        tree.file("odd/semi;colon & <lt> \"q\"", a);
        tree.file("odd/\xff\xfe-latin1 \xe9t\xe9", b);
        tree.symlink("links/to-a", tree.path("one/a"));
        tree.symlink("links/loop", "..");
        tree.symlink("links/dangling", tree.path("nowhere"));
        tree.hardlink("links/a-hard", tree.path("one/a"));
        tree.fifo("links/pipe");
        tree.file("links/empty", "");
        tree.file("locked/unreadable-a", a);
        tree.file("locked/unreadable-b", b);
        resetChangingFiles();
    }

    // Puts back what the last run changed. The change time moves by the
    // clock's tick: one passes before the next run, so that a rewrite during
    // it always shows.
    void resetChangingFiles()
    {
        tree.file("changing/shrinks", patternBytes(200000, 3));
        tree.file("changing/twin-of-shrinks", patternBytes(200000, 3));
        tree.file("changing/grows", patternBytes(100000, 4));
        tree.file("changing/twin-of-grows", patternBytes(100000, 4));
        tree.file("changing/rewritten", patternBytes(150000, 5));
        tree.file("changing/twin-of-rewritten", patternBytes(150000, 5));
        QTest::qSleep(30);
    }

    TestTree tree;
};

// Everything a search leaves that a user or a report can see.
struct SearchOutcome
{
    std::vector<std::string> rows;
    QByteArray csv;
    QByteArray xml;
    std::vector<std::string> list;
    long double recoverable = 0;
};

std::vector<std::string> withoutTime(const std::vector<LogRow>& rows)
{
    std::vector<std::string> out;
    for (const LogRow& r : rows)
        out.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.info + "|" + r.file + "|" + r.comment);
    return out;
}

QByteArray exported(const DuplicateResults& results, ExportFormat format, const std::string& path)
{
    if (!exportGroups(results.tree(), format, path, {}))
        return "export failed";
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

enum class Scenario
{
    Whole,
    Stop,
    IndexFull,
};

SearchOutcome search(HostileTree& hostile, unsigned threads, Scenario scenario)
{
    hostile.resetChangingFiles();
    TestTree temp;
    ChangingFileSystem fs(temp.root());
    RecordingView view;
    ManualClock clock;
    Activity activity(view, clock);
    activity.setTimeSource([] { return std::string("12:00:00"); });
    DuplicateResults results;
    SearchRun run(fs, activity, results);
    run.setHashThreads(threads);
    const std::string stopAt = "Processing file " + hostile.tree.path("many/f20");
    if (scenario == Scenario::Stop) {
        view.onReport = [&] {
            if (!activity.StopRequested() && activity.CurrentOperation() == stopAt)
                activity.requestStop();
        };
    } else if (scenario == Scenario::IndexFull) {
        fs.failingCreate = 12;
    }
    run.run({hostile.tree.path("many"), hostile.tree.root()}, "");

    SearchOutcome outcome;
    // The working folder's name is new with every run.
    const std::string workingFolder = run.engineState().WorkingFolder;
    for (LogRow& row : view.rows)
        if (row.file.starts_with(workingFolder))
            row.file = "<working folder>/" + row.file.substr(workingFolder.size());
    outcome.rows = withoutTime(view.rows);
    outcome.csv = exported(results, ExportFormat::Csv, temp.path("out.csv"));
    outcome.xml = exported(results, ExportFormat::Xml, temp.path("out.xml"));
    for (const SelectionListModel::Row& row : results.list().rows())
        outcome.list.push_back(row.signature + "|" + row.sizeText + "|" + row.path + (row.checked ? "|x" : "|"));
    outcome.recoverable = run.state().RecoverableSize;
    return outcome;
}

bool hasRow(const SearchOutcome& outcome, const std::string& row)
{
    return std::find(outcome.rows.begin(), outcome.rows.end(), row) != outcome.rows.end();
}

// A hashing stage with what it works with, outside a search run.
struct StageFixture : EngineFixture
{
    RecordingRecorder recorder;
    RunState state;
    FileSignature signature{fs, activity};
    SignatureIndex index{fs, activity, recorder, state};
    ChangingFileSystem changing{temp.root()};

    StageFixture() { state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/"); }

    void submit(HashingStage& stage, const std::string& relative, std::optional<ContentKey> key = std::nullopt)
    {
        const std::string path = tree.path(relative);
        struct stat st
        {
        };
        stat(path.c_str(), &st);
        stage.submitFile(
            FileToHash{path, path.substr(0, path.rfind('/') + 1), static_cast<std::int64_t>(st.st_size)},
            [this, path](SysError* error) { return changing.openForRead(path, error); }, {}, key);
    }

    void release()
    {
        if (state.IndexFileCount > 0)
            index.ReleaseWorkingFolder(state.WorkingFolder);
    }
};

} // namespace

class TestParallelHashing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameOutcomeAsOneThread_data();
    void sameOutcomeAsOneThread();
    void rowsKeepTheirPlaceAmongFiles();
    void stopDropsWhatWasReadAhead();
    void waitingMovesTheFileBar();
    void stopEndsAReadingWithinAPiece_data();
    void stopEndsAReadingWithinAPiece();
    void filesHeldAheadStayWithinDescriptors_data();
    void filesHeldAheadStayWithinDescriptors();
    void indexFailureEndsTheRightFolder_data();
    void indexFailureEndsTheRightFolder();
    void copiesAreComparedWithTheFirstOfTheirKey_data();
    void copiesAreComparedWithTheFirstOfTheirKey();
};

void TestParallelHashing::sameOutcomeAsOneThread_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<unsigned>("threads");
    for (unsigned threads : {2u, 5u}) {
        const QByteArray suffix = ", " + QByteArray::number(threads) + " threads";
        QTest::newRow("whole run" + suffix) << static_cast<int>(Scenario::Whole) << threads;
        QTest::newRow("stopped mid-run" + suffix) << static_cast<int>(Scenario::Stop) << threads;
        QTest::newRow("index full mid-run" + suffix) << static_cast<int>(Scenario::IndexFull) << threads;
    }
}

void TestParallelHashing::sameOutcomeAsOneThread()
{
    QFETCH(int, scenario);
    QFETCH(unsigned, threads);
    HostileTree hostile;
    const SearchOutcome one = search(hostile, 1, static_cast<Scenario>(scenario));
    const SearchOutcome many = search(hostile, threads, static_cast<Scenario>(scenario));
    QCOMPARE(many.rows, one.rows);
    QCOMPARE(many.csv, one.csv);
    QCOMPARE(many.xml, one.xml);
    QCOMPARE(many.list, one.list);
    QCOMPARE(many.recoverable, one.recoverable);

    // The run met what it was meant to meet.
    QVERIFY(!one.list.empty());
    const auto& tree = hostile.tree;
    if (static_cast<Scenario>(scenario) == Scenario::Whole) {
        const std::string cannotOpen = "2|Can not open this file|";
        QVERIFY(hasRow(one, cannotOpen + tree.path("locked/unreadable-a") + "|Permission denied"));
        QVERIFY(hasRow(one, cannotOpen + tree.path("changing/shrinks") + "|The file was cut short while it was read"));
        QVERIFY(hasRow(one, cannotOpen + tree.path("changing/grows") + "|The file changed size while it was read"));
        QVERIFY(hasRow(one, cannotOpen + tree.path("changing/rewritten") + "|The file changed while it was read"));
        // No changed file was grouped with its twin.
        for (const std::string& row : one.list)
            QVERIFY2(row.find("/changing/") == std::string::npos, row.c_str());
    } else if (static_cast<Scenario>(scenario) == Scenario::Stop) {
        QVERIFY(hasRow(one, "2|Process stopped by the user||Last operation: Processing file " + tree.path("many/f20")));
    } else {
        QVERIFY(std::any_of(one.rows.begin(), one.rows.end(),
                            [](const std::string& row) { return row.starts_with("3|Can not write the signature"); }));
    }
}

void TestParallelHashing::rowsKeepTheirPlaceAmongFiles()
{
    std::vector<std::string> expected;
    // The workers asked for, and those the system starts: a stage that gets
    // fewer, or none, goes on with what it got.
    const std::pair<unsigned, unsigned> configurations[] = {{1, 1}, {1, 0}, {3, 3}, {3, 1}, {3, 0}};
    for (const auto& [workers, started] : configurations) {
        StageFixture f;
        for (int i = 0; i < 30; ++i)
            f.tree.file("d/f" + std::to_string(i), i % 4 == 0 ? std::string("same") : patternBytes(70000, i));
        f.tree.file("d/unreadable", "x");
        {
            HashingStage stage(f.activity, f.state, f.signature, f.index, workers, nullptr,
                               test::threadsFailingAfter(started));
            QCOMPARE(stage.workers(), started);
            for (int i = 0; i < 30; ++i) {
                f.submit(stage, "d/f" + std::to_string(i));
                if (i % 5 == 0)
                    stage.addRow(f.tree.path("d/"), LogLevel::Error, "row " + std::to_string(i));
                if (i == 17)
                    f.submit(stage, "d/unreadable");
            }
            stage.finish();
        }
        // Each pass has a tree of its own: paths are compared below its root.
        const auto relative = [&f](std::string path) { return path.replace(0, f.tree.root().size(), "<root>/"); };
        std::vector<std::string> rows;
        for (const LogRow& r : f.view.rows)
            rows.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.info + "|" +
                           (r.file.empty() ? r.file : relative(r.file)) + "|" + r.comment);
        for (const RecordedDuplicate& d : f.recorder.duplicates)
            rows.push_back("duplicate " + relative(d.currentPath) + " of " + relative(d.firstPath));
        QCOMPARE(rows.size(), 6u + 1u + 7u);
        if (expected.empty())
            expected = rows;
        else
            QCOMPARE(rows, expected);
        f.release();
    }
}

void TestParallelHashing::stopDropsWhatWasReadAhead()
{
    StageFixture f;
    for (int i = 0; i < 8; ++i)
        f.tree.file("d/f" + std::to_string(i), i == 6 ? std::string("same") : patternBytes(100000, i));
    f.tree.file("d/f0-twin", "same");
    f.tree.file("d/unreadable", "x");
    f.tree.file("e/g0", "same");
    const std::string stopAt = "Processing file " + f.tree.path("d/f0");
    f.view.onReport = [&] {
        if (!f.activity.StopRequested() && f.activity.CurrentOperation() == stopAt)
            f.activity.requestStop();
    };
    {
        HashingStage stage(f.activity, f.state, f.signature, f.index, 2);
        f.submit(stage, "d/f0-twin");
        for (int i = 0; i < 8; ++i)
            f.submit(stage, "d/f" + std::to_string(i));
        f.submit(stage, "d/unreadable");
        // The second file's steps stop the run: that file is not recorded,
        // and what was read ahead is gone.
        stage.finish();
        QCOMPARE(f.state.IndexFileCount, 1);
        QVERIFY(f.recorder.duplicates.empty());
        QCOMPARE(f.view.infos(), std::vector<std::string>{"Stop button pressed..."});

        // Nothing handed over after the stop is opened or recorded, though
        // it is the copy of a file in the index.
        f.submit(stage, "e/g0");
        stage.finish();
        QVERIFY(f.recorder.duplicates.empty());
        QCOMPARE(f.state.IndexFileCount, 1);
    }
    f.release();
}

void TestParallelHashing::stopEndsAReadingWithinAPiece_data()
{
    QTest::addColumn<unsigned>("workers");
    QTest::newRow("one worker") << 1u;
    QTest::newRow("three workers") << 3u;
}

void TestParallelHashing::stopEndsAReadingWithinAPiece()
{
    QFETCH(unsigned, workers);
    StageFixture f;
    // A large file and its copy, whose reading a stop comes into.
    constexpr int kPieces = 200;
    const std::string content = patternBytes(kPieces * 65536, 8);
    f.tree.file("big", content);
    f.tree.file("big-copy", content);
    f.changing.pieceDelayMs = 2;
    f.view.onReport = [&] {
        const std::vector<int> bar = f.view.positions(ProgressBarId::File);
        if (!f.activity.StopRequested() && !bar.empty() && bar.back() > 0)
            f.activity.requestStop();
    };
    {
        HashingStage stage(f.activity, f.state, f.signature, f.index, workers);
        f.submit(stage, "big");
        f.submit(stage, "big-copy");
        stage.finish();
        QVERIFY(f.activity.StopRequested());
    }
    // The readings ended a few pieces after the stop, far from the end of
    // either file, and nothing was recorded or reported as failed.
    QVERIFY2(f.changing.reads < kPieces, std::to_string(f.changing.reads).c_str());
    QCOMPARE(f.changing.openFiles.load(), 0);
    QCOMPARE(f.state.IndexFileCount, 0);
    QVERIFY(f.recorder.duplicates.empty());
    QCOMPARE(f.view.infos(), std::vector<std::string>{"Stop button pressed..."});
    QCOMPARE(f.view.positions(ProgressBarId::File).back(), 0);
}

void TestParallelHashing::waitingMovesTheFileBar()
{
    StageFixture f;
    // 40 pieces, each taking a few milliseconds to read.
    f.tree.file("slow", patternBytes(40 * 65536, 8));
    f.changing.pieceDelayMs = 4;
    {
        HashingStage stage(f.activity, f.state, f.signature, f.index, 1);
        f.submit(stage, "slow");
        stage.finish();
    }
    const std::vector<int> bar = f.view.positions(ProgressBarId::File);
    QVERIFY(std::any_of(bar.begin(), bar.end(), [](int p) { return p > 0 && p < 100; }));
    QCOMPARE(bar.back(), 0);
    QCOMPARE(f.state.IndexFileCount, 1);
    f.release();
}

void TestParallelHashing::filesHeldAheadStayWithinDescriptors_data()
{
    QTest::addColumn<int>("budgetFiles");
    QTest::addColumn<int>("processFiles");
    // The run's budget holds fewer files than the stage would.
    QTest::newRow("budget of 2") << 2 << 0;
    QTest::newRow("budget of 1") << 1 << 0;
    // The process has fewer than the budget reckoned with (another part of
    // it opened files meanwhile), or there is no budget: the files held give
    // way when an open fails.
    QTest::newRow("budget of 3, 2 left") << 3 << 2;
    QTest::newRow("no budget, 3 left") << 0 << 3;
}

void TestParallelHashing::filesHeldAheadStayWithinDescriptors()
{
    QFETCH(int, budgetFiles);
    QFETCH(int, processFiles);
    StageFixture f;
    for (int i = 0; i < 20; ++i)
        f.tree.file("d/f" + std::to_string(i), i % 5 == 0 ? std::string("same") : patternBytes(150000, i));
    f.changing.maxOpen = processFiles;
    f.changing.pieceDelayMs = 1;
    // A limit that leaves budgetFiles to read ahead once the index and the
    // walk have their share.
    const std::size_t inUse = 10;
    DescriptorBudget budget(inUse + DescriptorBudget::kIndexDescriptors + DescriptorBudget::kWalkLeast +
                                static_cast<std::size_t>(budgetFiles),
                            inUse);
    QCOMPARE(budget.readAheadFiles(), static_cast<std::size_t>(budgetFiles));
    {
        HashingStage stage(f.activity, f.state, f.signature, f.index, 3, budgetFiles > 0 ? &budget : nullptr);
        QVERIFY(stage.capacity() > 3);
        for (int i = 0; i < 20; ++i)
            f.submit(stage, "d/f" + std::to_string(i));
        stage.finish();
        QCOMPARE(budget.taken(), std::size_t{0});
    }
    if (budgetFiles > 0)
        QVERIFY2(f.changing.mostOpen <= budgetFiles, std::to_string(f.changing.mostOpen).c_str());
    // Every file was read: no "Too many open files" row.
    QVERIFY(f.view.rows.empty());
    QCOMPARE(f.state.IndexFileCount, 17);
    QCOMPARE(f.recorder.duplicates.size(), 3u);
    QCOMPARE(f.changing.openFiles.load(), 0);
    f.release();
}

void TestParallelHashing::indexFailureEndsTheRightFolder_data()
{
    QTest::addColumn<std::string>("failing");
    QTest::addColumn<std::vector<std::string>>("duplicates");
    // The files are handed over in this order: a/f0 a/f1 a/f2, a/b/g0 to g3,
    // a/f3, then c/h0 to h5, of which all but h4 are copies.
    QTest::newRow("none fails") << std::string()
                                << std::vector<std::string>{"c/h0 of a/f1", "c/h1 of a/b/g2", "c/h2 of a/b/g0",
                                                            "c/h3 of a/f3", "c/h5 of c/h4"};
    // The rest of a/b goes, not a/f3 after it.
    QTest::newRow("second file of a/b") << std::string("a/b/g1")
                                        << std::vector<std::string>{"c/h0 of a/f1", "c/h2 of a/b/g0", "c/h3 of a/f3",
                                                                    "c/h5 of c/h4"};
    QTest::newRow("first file of a/b") << std::string("a/b/g0")
                                       << std::vector<std::string>{"c/h0 of a/f1", "c/h3 of a/f3", "c/h5 of c/h4"};
    // All of a goes, its subfolder with it; in c, the copy of a/f1 is the
    // first of its content.
    QTest::newRow("second file of a") << std::string("a/f1") << std::vector<std::string>{"c/h5 of c/h4"};
}

void TestParallelHashing::indexFailureEndsTheRightFolder()
{
    // The index learns of a full disk while the workers have read ahead and
    // the walk has gone on: the failing file's folder ends there, and only
    // there, whatever the workers.
    QFETCH(std::string, failing);
    QFETCH(std::vector<std::string>, duplicates);
    const std::vector<std::string> order = {"a/f0", "a/f1", "a/f2", "a/b/g0", "a/b/g1", "a/b/g2", "a/b/g3",
                                            "a/f3", "c/h0", "c/h1", "c/h2",   "c/h3",   "c/h4",   "c/h5"};
    const std::map<std::string, std::string> copyOf = {
        {"c/h0", "a/f1"}, {"c/h1", "a/b/g2"}, {"c/h2", "a/b/g0"}, {"c/h3", "a/f3"}, {"c/h5", "c/h4"}};
    std::map<std::string, std::string> contents;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto copy = copyOf.find(order[i]);
        contents[order[i]] =
            copy == copyOf.end() ? patternBytes(5000, static_cast<unsigned>(i)) : contents.at(copy->second);
    }
    std::vector<std::string> expectedRows;
    // Workers asked for, and threads the system starts.
    const std::pair<unsigned, unsigned> configurations[] = {{1, 1}, {3, 3}, {3, 0}};
    for (const auto& [workers, started] : configurations) {
        StageFixture f;
        for (const std::string& file : order)
            f.tree.file(file, contents.at(file));
        const std::string failingSignature =
            failing.empty()
                ? std::string()
                : QCryptographicHash::hash(QByteArray::fromStdString(contents.at(failing)), QCryptographicHash::Md5)
                      .toHex()
                      .toUpper()
                      .toStdString();
        f.changing.failingSignature = failingSignature;
        SignatureIndex index(f.changing, f.activity, f.recorder, f.state);
        f.state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
        {
            HashingStage stage(f.activity, f.state, f.signature, index, workers, nullptr,
                               test::threadsFailingAfter(started));
            // As the walk does: a folder whose listing has ended hands over
            // nothing more.
            for (const std::string& file : order)
                if (!stage.listingEnded(f.tree.path(file.substr(0, file.rfind('/') + 1))))
                    f.submit(stage, file);
            stage.finish();
        }
        const auto relative = [&f](const std::string& path) { return path.substr(f.tree.root().size()); };
        std::vector<std::string> recorded;
        for (const RecordedDuplicate& d : f.recorder.duplicates)
            recorded.push_back(relative(d.currentPath) + " of " + relative(d.firstPath));
        QCOMPARE(recorded, duplicates);
        std::vector<std::string> rows;
        for (const LogRow& r : f.view.rows)
            rows.push_back(r.info + "|" + r.file.substr(f.state.WorkingFolder.size()) + "|" + r.comment);
        if (failing.empty()) {
            QVERIFY(rows.empty());
        } else {
            QCOMPARE(rows.size(), 1u);
            QVERIFY2(rows[0].starts_with("Can not write the signature index|"), rows[0].c_str());
            QVERIFY2(rows[0].find(failingSignature) != std::string::npos, rows[0].c_str());
        }
        QCOMPARE(index.writeFailed(), !failing.empty());
        index.ReleaseWorkingFolder(f.state.WorkingFolder);
    }
}

QTEST_GUILESS_MAIN(TestParallelHashing)
void TestParallelHashing::copiesAreComparedWithTheFirstOfTheirKey_data()
{
    // The files of one key, in the order they are handed over: a letter
    // names the content, "!" rewrites the first file in place after it was
    // signed (same size and bytes, a new change time). The reference opens
    // expected follow.
    QTest::addColumn<std::string>("files");
    QTest::addColumn<int>("referenceOpens");
    QTest::newRow("copies") << std::string("AAA") << 2;
    QTest::newRow("the second differs late: its key is compared no more") << std::string("ABA") << 1;
    QTest::newRow("a reference rewritten gives way to the next file") << std::string("A!AA") << 2;
    QTest::newRow("first alone") << std::string("A") << 0;
}

void TestParallelHashing::copiesAreComparedWithTheFirstOfTheirKey()
{
    QFETCH(std::string, files);
    QFETCH(int, referenceOpens);
    // Past the first piece, so that only reading in full tells them apart.
    const std::string a = patternBytes(200000, 7);
    std::string b = a;
    b[190000] ^= 0x20;
    for (unsigned workers : {0u, 2u}) {
        StageFixture f;
        int opens = 0;
        std::map<std::string, std::string> expected;
        std::vector<std::string> names;
        {
            HashingStage stage(f.activity, f.state, f.signature, f.index, 2, nullptr,
                               test::threadsFailingAfter(workers));
            stage.setReferenceOpener([&f, &opens](const std::string& path, SysError* error) {
                ++opens;
                return f.changing.openForRead(path, error);
            });
            for (const char c : files) {
                if (c == '!') {
                    f.tree.file(names.front(), a);
                    continue;
                }
                const std::string name = "d/f" + std::to_string(names.size());
                const std::string path = f.tree.file(name, c == 'A' ? a : b);
                expected[path] = externalMd5(path);
                names.push_back(name);
                f.submit(stage, name, ContentKey{200000, 42});
                // Signed before the next is handed over, as when copies lie
                // in folders apart.
                stage.finish();
            }
        }
        QCOMPARE(opens, referenceOpens);
        // The groups are those that hashing every file gives.
        std::map<std::string, std::string> grouped;
        for (const RecordedDuplicate& d : f.recorder.duplicates) {
            QCOMPARE(d.signature, expected.at(d.firstPath));
            grouped[d.currentPath] = d.signature;
        }
        for (const auto& [path, md5] : expected)
            if (grouped.contains(path))
                QCOMPARE(grouped.at(path), md5);
        const auto copies = [&files](char c) {
            const auto n = static_cast<std::size_t>(std::count(files.begin(), files.end(), c));
            return n > 1 ? n - 1 : 0;
        };
        QCOMPARE(f.recorder.duplicates.size(), copies('A') + copies('B'));
        f.release();
    }
}

#include "TestParallelHashing.moc"

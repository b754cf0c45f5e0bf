// SPDX-License-Identifier: MIT
// The quick search: the same CSV and XML as the full search on a hostile
// tree while the files of unique size or unique start are never read in
// full, its log row, the bar's total, files that change between the passes,
// and the two censuses.
#include "engine/quick/PieceCensus.h"
#include "engine/quick/SizeCensus.h"
#include "engine/run/SearchRun.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "tests/support/HeldFolderPath.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace mff;
using namespace mff::test;

namespace {

// Keeps every path opened for reading, and refuses those whose name says
// "unreadable": permissions cannot make a file unreadable when the tests run
// as root.
class RecordingFileSystem : public TempFolderFileSystem
{
public:
    using TempFolderFileSystem::TempFolderFileSystem;

    // Only a file signed already is opened by its path: to compare a file
    // that may be its copy with it.
    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override
    {
        reopened.push_back(path);
        return TempFolderFileSystem::openForRead(path, error);
    }

    // The walk opens files relative to their folder: the folder's path is
    // that of the descriptor this process holds for it.
    std::unique_ptr<ReadableFile> openForReadIn(DirectoryListing& folder, const std::string& name,
                                                SysError* error) override
    {
        return record(heldFolderPath(folder.identity()) + name, error)
                   ? TempFolderFileSystem::openForReadIn(folder, name, error)
                   : nullptr;
    }

    // A later pass opens them by their path from the listed folder.
    std::unique_ptr<ReadableFile> openBelow(DirectoryListing& top, const std::string& relative, FileStatus& status,
                                            SysError* error) override
    {
        return record(heldFolderPath(top.identity()) + relative, error)
                   ? TempFolderFileSystem::openBelow(top, relative, status, error)
                   : nullptr;
    }

    // Files opened before the hash pass began (for their first piece), and
    // in it.
    std::vector<std::string> openedForPiece;
    std::vector<std::string> opened;
    std::vector<std::string> reopened;
    std::function<bool()> hashPassBegun = [] { return true; };

private:
    // The pieces' workers open files too.
    bool record(const std::string& path, SysError* error)
    {
        {
            const std::lock_guard lock(m_mutex);
            (hashPassBegun() ? opened : openedForPiece).push_back(path);
        }
        if (path.find("unreadable") != std::string::npos) {
            if (error)
                *error = {EACCES, "Permission denied"};
            return false;
        }
        return true;
    }

    std::mutex m_mutex;
};

// One search of a tree, with everything it leaves behind.
struct Search
{
    TestTree temp;
    RecordingFileSystem fs{temp.root()};
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    SearchRun run{fs, activity, results};

    explicit Search(bool quick)
    {
        activity.setTimeSource([] { return std::string("12:00:00"); });
        run.setQuickSearch(quick);
        fs.hashPassBegun = [this] {
            return std::any_of(view.rows.begin(), view.rows.end(),
                               [](const LogRow& r) { return r.info.starts_with("Working with "); });
        };
    }

    QByteArray exported(ExportFormat format)
    {
        const std::string path = temp.path(format == ExportFormat::Csv ? "out.csv" : "out.xml");
        if (!exportGroups(results.tree(), format, path, [] {}))
            return "export failed";
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const LogRow& r : view.rows)
            out.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.info + "|" + r.file + "|" + r.comment);
        return out;
    }

    // Runs change once, at the first pump after the quick search's row (the
    // count and the pieces are done, the hash pass about to begin); the flag
    // says whether it ran.
    const bool& onceThePassesAreCompared(std::function<void()> change)
    {
        view.onReport = [this, change = std::move(change)] {
            if (m_changed || view.rows.empty() || !view.rows[0].info.starts_with("Quick search"))
                return;
            m_changed = true;
            change();
        };
        return m_changed;
    }

    const LogRow* rowFor(const std::string& file) const
    {
        for (const LogRow& r : view.rows)
            if (r.file == file)
                return &r;
        return nullptr;
    }

private:
    bool m_changed = false;
};

} // namespace

class TestQuickSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameOutputAsTheFullSearch_data();
    void sameOutputAsTheFullSearch();
    void rowBeforeTheHashPass_data();
    void rowBeforeTheHashPass();
    void sizeChangedBetweenThePasses();
    void contentChangedAfterThePieces();
    void smallFileHashedWithItsPieceIsReadOnce_data();
    void smallFileHashedWithItsPieceIsReadOnce();
    void rewrittenInPlaceWithItsTimePutBack_data();
    void rewrittenInPlaceWithItsTimePutBack();
    void folderThePiecesMissed_data();
    void folderThePiecesMissed();
    void stopDuringTheCountPassPassesNothingOver();
    void census();
    void pieceCensus();
};

void TestQuickSearch::sameOutputAsTheFullSearch_data()
{
    // Pieces and files read by one worker, or by several.
    QTest::addColumn<unsigned>("threads");
    QTest::newRow("one thread") << 1u;
    QTest::newRow("three threads") << 3u;
}

void TestQuickSearch::sameOutputAsTheFullSearch()
{
    QFETCH(unsigned, threads);
    TestTree tree;
    const std::string a = patternBytes(70000, 1);
    const std::string b = patternBytes(1000, 2);
    std::string bLastByte = b;
    bLastByte.back() ^= 0x5A;
    tree.file("a/photo.jpg", a);
    tree.file("b/deeper/photo copy.jpg", a);
    tree.file("c/new\nline;&<>", a);
    tree.file("c/unreadable copy", a);
    tree.file("\xff\xfe latin-1 \xe9t\xe9", b);
    tree.file("b/-dash", b);
    tree.file("same/other bytes 1", patternBytes(1000, 10));
    tree.file("same/other bytes 2", patternBytes(1000, 11));
    tree.file("same/last byte differs", bLastByte);
    tree.file("same/unreadable of a shared size", patternBytes(1000, 12));
    tree.file("pair/x", patternBytes(4096, 20));
    tree.file("pair/y", patternBytes(4096, 21));
    const std::string unique = tree.file("unique", patternBytes(5000, 30));
    const std::string unreadableUnique = tree.file("c/unreadable of a unique size", patternBytes(777, 31));
    tree.hardlink("links/unique hard link", unique);
    tree.hardlink("links/photo hard link", tree.path("a/photo.jpg"));
    tree.symlink("links/photo symlink", tree.path("a/photo.jpg"));
    tree.symlink("links/unique symlink", unique);
    tree.symlink("links/folder symlink", tree.path("b"));
    tree.symlink("links/loop", "..");
    tree.symlink("links/dangling", tree.path("nowhere"));
    tree.fifo("links/pipe");
    tree.file("empty 1", "");
    tree.file("same/empty 2", "");

    Search full(false);
    full.run.setHashThreads(threads);
    QVERIFY(full.run.run({tree.root()}, ""));
    Search quick(true);
    quick.run.setHashThreads(threads);
    QVERIFY(quick.run.run({tree.root()}, ""));

    QCOMPARE(full.results.tree().groupCount(), 2);
    QCOMPARE(quick.exported(ExportFormat::Csv), full.exported(ExportFormat::Csv));
    QCOMPARE(quick.exported(ExportFormat::Xml), full.exported(ExportFormat::Xml));
    QCOMPARE(quick.results.list().rowCount(), full.results.list().rowCount());

    // The files of a shared size have their first piece read, in the walk's
    // order; those of unique size are never opened at all (the hard link took
    // part once, under whichever name came first).
    const std::set<std::string> uniqueSize{unreadableUnique, unique, tree.path("links/unique hard link")};
    std::vector<std::string> sharedSize;
    for (const std::string& path : full.fs.opened)
        if (!uniqueSize.contains(path))
            sharedSize.push_back(path);
    QCOMPARE(sharedSize.size() + 2, full.fs.opened.size());
    QCOMPARE(full.fs.openedForPiece, std::vector<std::string>{});
    // The full search opens the one readable file of unique size, but signs
    // it without reading it or taking an index entry.
    QCOMPARE(full.run.engineState().UnreadSignedFiles, 1);
    // The workers open them, in whatever order they come to them.
    std::vector<std::string> openedForPiece = quick.fs.openedForPiece;
    std::vector<std::string> expectedForPiece = sharedSize;
    std::sort(openedForPiece.begin(), openedForPiece.end());
    std::sort(expectedForPiece.begin(), expectedForPiece.end());
    QCOMPARE(openedForPiece, expectedForPiece);
    // Read in full: the same files in the same order, less the pair whose
    // pieces differ. The bytes of size 1000 differ too, but one file of that
    // size could not be compared, and might have been a copy of any of them.
    // Of the two files of 1,000 bytes alike, the one whose piece was read
    // second was hashed from those same bytes: it is not opened again.
    const std::string bFirst = tree.path("\xff\xfe latin-1 \xe9t\xe9");
    const std::string bSecond = tree.path("b/-dash");
    std::vector<std::string> expectedOpens;
    for (const std::string& path : sharedSize)
        if (path != tree.path("pair/x") && path != tree.path("pair/y"))
            expectedOpens.push_back(path);
    const auto without = [&expectedOpens](const std::string& left) {
        std::vector<std::string> rest = expectedOpens;
        std::erase(rest, left);
        return rest;
    };
    QVERIFY(quick.fs.opened == without(bFirst) || quick.fs.opened == without(bSecond));
    // A copy read once its first readable copy is signed is compared with
    // it, not hashed; only files larger than a piece need it.
    const std::set<std::string> photos{tree.path("a/photo.jpg"), tree.path("b/deeper/photo copy.jpg"),
                                       tree.path("c/new\nline;&<>")};
    for (const std::string& path : quick.fs.reopened)
        QVERIFY2(photos.contains(path), path.c_str());
    QVERIFY(full.fs.reopened.empty());

    // The same rows, less the failure of the file never opened, and with the
    // quick search's own row before the hash pass.
    std::vector<std::string> expectedRows;
    for (const std::string& row : full.rows()) {
        if (row.starts_with("1|Working with ") && expectedRows.empty())
            expectedRows.push_back("1|Quick search: passing over 2 files of unique size (5.64 Kb) and 2 files whose "
                                   "first 4 Kb no other file of the same size has (8 Kb)||");
        if (row.find(unreadableUnique) == std::string::npos)
            expectedRows.push_back(row);
    }
    QVERIFY(full.rowFor(unreadableUnique));
    QVERIFY(full.rowFor(tree.path("c/unreadable copy")));
    QCOMPARE(quick.rows(), expectedRows);

    // The bar counts only what is read in full, and still reaches its end.
    QCOMPARE(quick.run.state().TotalSize, 4 * 70000.0L + 6 * 1000.0L);
    const std::vector<int> positions = quick.view.positions(ProgressBarId::Overall);
    QCOMPARE(*std::max_element(positions.begin(), positions.end()), 100);
}

void TestQuickSearch::rowBeforeTheHashPass_data()
{
    QTest::addColumn<std::vector<std::string>>("contents");
    QTest::addColumn<std::string>("row");
    QTest::newRow("nothing to pass over") << std::vector<std::string>{"same", "same", "more", "more"}
                                          << std::string("Quick search: passing over 0 files of unique size (0 byte)");
    QTest::newRow("same size, other bytes")
        << std::vector<std::string>{"same", "same", "more", "MORE"}
        << std::string("Quick search: passing over 0 files of unique size (0 byte) and 2 files whose first 4 Kb no "
                       "other file of the same size has (8 bytes)");
    QTest::newRow("one file") << std::vector<std::string>{"same", "same", std::string(1536, 'x')}
                              << std::string("Quick search: passing over 1 file of unique size (1.5 Kb)");
}

void TestQuickSearch::rowBeforeTheHashPass()
{
    QFETCH(std::vector<std::string>, contents);
    QFETCH(std::string, row);
    TestTree tree;
    for (std::size_t i = 0; i < contents.size(); ++i)
        tree.file('f' + std::to_string(i), contents[i]);

    Search quick(true);
    QVERIFY(quick.run.run({tree.root()}, ""));
    QCOMPARE(quick.view.rows[0].info, row);
    QCOMPARE(quick.view.rows[0].level, LogLevel::Information);
    QCOMPARE(quick.view.rows[1].info, "Working with " + tree.root() + "...");

    // The full search is the default, and has no such row.
    Search full(false);
    QVERIFY(!full.run.quickSearch());
    QVERIFY(full.run.run({tree.root()}, ""));
    QCOMPARE(full.view.rows[0].info, "Working with " + tree.root() + "...");
}

void TestQuickSearch::sizeChangedBetweenThePasses()
{
    TestTree tree;
    const std::string target = patternBytes(250, 1);
    tree.file("1/target", target);
    const std::string changer = tree.file("2/changer", patternBytes(200, 2));
    const std::string grower = tree.file("2/grower", patternBytes(100, 3));
    tree.file("2/pair-a", patternBytes(300, 4));
    tree.file("2/pair-b", patternBytes(300, 4));

    Search quick(true);
    const bool& changed = quick.onceThePassesAreCompared([&] {
        tree.file("2/changer", target);
        tree.file("2/grower", patternBytes(400, 3));
    });
    QVERIFY(quick.run.run({tree.path("1/"), tree.path("2/")}, ""));
    QVERIFY(changed);

    // "target" was passed over before "changer" took its size and content:
    // the two are not grouped, and the row says why.
    const LogRow* changerRow = quick.rowFor(changer);
    QVERIFY(changerRow);
    QCOMPARE(changerRow->level, LogLevel::Warning);
    QCOMPARE(changerRow->info, std::string("File sizes changed during the search"));
    QCOMPARE(changerRow->comment,
             std::string("Read in full; a file of the same size was passed over and may be a copy of it"));
    const LogRow* growerRow = quick.rowFor(grower);
    QVERIFY(growerRow);
    QCOMPARE(growerRow->comment, std::string("Read in full; no file of this size was passed over"));

    QCOMPARE(quick.results.tree().groupCount(), 1);
    QCOMPARE(quick.results.tree().group(0).files.size(), 2u);
    QVERIFY(quick.results.tree().group(0).files[0].find("pair-") != std::string::npos);
    // One of the pair was hashed with its piece, from the same bytes.
    const std::set<std::string> opened(quick.fs.opened.begin(), quick.fs.opened.end());
    QVERIFY(opened == (std::set<std::string>{changer, grower, tree.path("2/pair-a")}) ||
            opened == (std::set<std::string>{changer, grower, tree.path("2/pair-b")}));
    // The files read beyond the count join the total, so the bar never
    // passes its end.
    QCOMPARE(quick.run.state().TotalSize, 2 * 300.0L + 250 + 400);
    const std::vector<int> positions = quick.view.positions(ProgressBarId::Overall);
    QCOMPARE(*std::max_element(positions.begin(), positions.end()), 100);
}

void TestQuickSearch::contentChangedAfterThePieces()
{
    TestTree tree;
    const std::string first = tree.file("1/first", patternBytes(300, 1));
    const std::string second = tree.file("2/second", patternBytes(300, 2));
    const std::string third = tree.file("2/third", patternBytes(300, 3));

    Search quick(true);
    // Same size, new bytes: the content of the file already passed over by
    // the time the walk reaches this one.
    const bool& changed = quick.onceThePassesAreCompared([&] { tree.file("2/second", patternBytes(300, 1)); });
    QVERIFY(quick.run.run({tree.path("1/"), tree.path("2/")}, ""));
    QVERIFY(changed);
    QCOMPARE(quick.view.rows[0].info, std::string("Quick search: passing over 0 files of unique size (0 byte) and 3 "
                                                  "files whose first 4 Kb no other file of the same size has (900 "
                                                  "bytes)"));

    // "first" was passed over before "second" took its content: the two are
    // not grouped, and the row says why. "third" may be a copy of "second"
    // now: it is read too, without a row, as nothing changed in it.
    QCOMPARE(quick.results.tree().groupCount(), 0);
    const LogRow* row = quick.rowFor(second);
    QVERIFY(row);
    QCOMPARE(row->level, LogLevel::Warning);
    QCOMPARE(row->info, std::string("Files changed during the search"));
    QCOMPARE(row->comment,
             std::string("Read in full; a file of the same size was passed over and may be a copy of it"));
    QCOMPARE(quick.fs.opened, (std::vector<std::string>{second, third}));
    QVERIFY(!quick.rowFor(first));
    QVERIFY(!quick.rowFor(third));
    QCOMPARE(quick.run.state().TotalSize, 600.0L);
}

void TestQuickSearch::smallFileHashedWithItsPieceIsReadOnce_data()
{
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("unchanged: its signature from the piece pass stands") << false;
    QTest::newRow("rewritten since: read again, no longer a copy") << true;
}

void TestQuickSearch::smallFileHashedWithItsPieceIsReadOnce()
{
    QFETCH(bool, rewrite);
    TestTree tree;
    const std::string first = tree.file("1/first", patternBytes(300, 1));
    const std::string second = tree.file("2/second", patternBytes(300, 1));
    const std::string other = tree.file("3/other", patternBytes(300, 2));

    Search quick(true);
    quick.run.setHashThreads(1);
    // The same size and start as before, other bytes at the end: only a
    // signature of the new content can tell.
    std::string changed = patternBytes(300, 1);
    changed.back() ^= 0x5A;
    const bool& ran = quick.onceThePassesAreCompared([&] {
        if (rewrite)
            tree.file("2/second", changed);
    });
    QVERIFY(quick.run.run({tree.path("1/"), tree.path("2/"), tree.path("3/")}, ""));
    QVERIFY(ran);

    QCOMPARE(quick.fs.openedForPiece.size(), 3u);
    if (rewrite) {
        // "other" may be a copy of the new content: read as well.
        QCOMPARE(quick.fs.opened, (std::vector<std::string>{first, second, other}));
        QCOMPARE(quick.results.tree().groupCount(), 0);
        return;
    }
    // The first of the two met was not yet known to have a copy.
    QCOMPARE(quick.fs.opened, std::vector<std::string>{first});
    QCOMPARE(quick.results.tree().groupCount(), 1);
    QCOMPARE(quick.results.tree().group(0).files, (std::vector<std::string>{first, second}));
    QCOMPARE(quick.exported(ExportFormat::Csv), [&tree] {
        Search full(false);
        full.run.run({tree.path("1/"), tree.path("2/"), tree.path("3/")}, "");
        return full.exported(ExportFormat::Csv);
    }());
}

void TestQuickSearch::rewrittenInPlaceWithItsTimePutBack_data()
{
    QTest::addColumn<bool>("rewrittenFirst");
    QTest::newRow("the rewritten file comes first: grouped") << true;
    QTest::newRow("its copy comes first, passed over already: a row") << false;
}

void TestQuickSearch::rewrittenInPlaceWithItsTimePutBack()
{
    // Between the pieces and the hash pass, a file takes the content of
    // another of its size in place, and its modification time is put back
    // (rsync --inplace -t, touch -r): only its change time tells.
    QFETCH(bool, rewrittenFirst);
    TestTree tree;
    const std::string content = patternBytes(300, 1);
    const std::string rewritten = tree.file(rewrittenFirst ? "1/rewritten" : "2/rewritten", patternBytes(300, 2));
    const std::string original = tree.file(rewrittenFirst ? "2/original" : "1/original", content);
    struct stat before
    {
    };
    QCOMPARE(stat(rewritten.c_str(), &before), 0);

    Search quick(true);
    const bool& changed = quick.onceThePassesAreCompared([&] {
        tree.file(rewritten.substr(tree.root().size()), content);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(utimensat(AT_FDCWD, rewritten.c_str(), times, 0), 0);
    });
    QVERIFY(quick.run.run({tree.path("1/"), tree.path("2/")}, ""));
    QVERIFY(changed);
    struct stat after
    {
    };
    QCOMPARE(stat(rewritten.c_str(), &after), 0);
    QVERIFY(after.st_ino == before.st_ino && after.st_size == before.st_size);
    QVERIFY(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);

    if (rewrittenFirst) {
        // As the full search over the tree as it is now.
        Search full(false);
        QVERIFY(full.run.run({tree.path("1/"), tree.path("2/")}, ""));
        QCOMPARE(full.results.tree().groupCount(), 1);
        QCOMPARE(quick.exported(ExportFormat::Csv), full.exported(ExportFormat::Csv));
        QVERIFY(!quick.rowFor(rewritten));
        return;
    }
    QCOMPARE(quick.results.tree().groupCount(), 0);
    const LogRow* row = quick.rowFor(rewritten);
    QVERIFY(row);
    QCOMPARE(row->level, LogLevel::Warning);
    QCOMPARE(row->info, std::string("Files changed during the search"));
    QCOMPARE(row->comment,
             std::string("Read in full; a file of the same size was passed over and may be a copy of it"));
}

void TestQuickSearch::folderThePiecesMissed_data()
{
    QTest::addColumn<std::string>("away");
    QTest::newRow("a listed folder that cannot be opened") << std::string("2");
    QTest::newRow("a subfolder never met") << std::string("2/sub");
}

void TestQuickSearch::folderThePiecesMissed()
{
    // A folder the count read is out of reach while the pieces are read (it
    // could not be opened, for want of descriptors or because it was away),
    // and back for the hash pass. Its files' partners start unlike every
    // other file the pieces met, yet must not be passed over.
    QFETCH(std::string, away);
    TestTree tree;
    TestTree elsewhere;
    const std::string content = patternBytes(1000, 1);
    const std::string first = tree.file("1/pair-a", content);
    tree.file("1/other", patternBytes(1000, 2));
    const std::string second = tree.file("2/sub/pair-b", content);

    Search quick(true);
    quick.run.setHashThreads(2);
    bool moved = false;
    const bool& back = quick.onceThePassesAreCompared(
        [&] { QCOMPARE(rename(elsewhere.path("away").c_str(), tree.path(away).c_str()), 0); });
    const auto comparePump = quick.view.onReport;
    quick.view.onReport = [&] {
        if (!moved &&
            quick.activity.CurrentOperation().starts_with("Comparing the first bytes of file " + tree.path("1/"))) {
            moved = true;
            QCOMPARE(rename(tree.path(away).c_str(), elsewhere.path("away").c_str()), 0);
        }
        comparePump();
    };
    QVERIFY(quick.run.run({tree.path("1/"), tree.path("2/")}, ""));
    QVERIFY(moved && back);

    QCOMPARE(quick.results.tree().groupCount(), 1);
    QCOMPARE(quick.results.tree().group(0).files, (std::vector<std::string>{first, second}));
    QVERIFY2(std::none_of(
                 quick.view.rows.begin(), quick.view.rows.end(),
                 [](const LogRow& row) { return row.level != LogLevel::Information && row.level != LogLevel::Ready; }),
             quick.rows().back().c_str());
}

void TestQuickSearch::stopDuringTheCountPassPassesNothingOver()
{
    TestTree tree;
    tree.file("a/1", "same");
    tree.file("a/2", "same");
    tree.file("b/3", "unique");
    tree.file("c/4", "alone");
    auto stopInCount = [](Search& search) {
        search.view.onReport = [&search] {
            if (search.activity.CurrentOperation().starts_with("Checking Size") && !search.activity.StopRequested())
                search.activity.requestStop();
        };
    };
    const std::vector<std::string> folders{tree.path("a/"), tree.path("b/"), tree.path("c/")};
    Search full(false);
    stopInCount(full);
    QVERIFY(full.run.run(folders, ""));
    Search quick(true);
    stopInCount(quick);
    QVERIFY(quick.run.run(folders, ""));
    // The census knows too few sizes to say that a file has none of its own:
    // what the hash pass still reaches is read as in the full search, and no
    // row speaks of passing over or of changed sizes.
    QCOMPARE(quick.fs.opened, full.fs.opened);
    QCOMPARE(quick.rows(), full.rows());
}

void TestQuickSearch::census()
{
    const std::int64_t big = 5'000'000'000; // beyond 32 bits
    SizeCensus census;
    for (std::int64_t size : std::initializer_list<std::int64_t>{big, 7, 3, big, 3, 9, 3, big + 1})
        census.note(size);
    census.seal();
    QCOMPARE(census.countedFiles(), 8u);
    QCOMPARE(census.countOf(3), 3u);
    QCOMPARE(census.countOf(big), 2u);
    QCOMPARE(census.countOf(8), 0u);
    QCOMPARE(census.uniqueFiles(), 3u);
    QCOMPARE(census.uniqueBytes(), 7.0L + 9 + static_cast<long double>(big + 1));
    QCOMPARE(census.sharedBytes(), 9.0L + 2 * static_cast<long double>(big));

    using V = SizeCensus::Verdict;
    QCOMPARE(census.admit(3), V::Read);
    QCOMPARE(census.admit(big), V::Read);
    QCOMPARE(census.admit(7), V::PassOver);
    QCOMPARE(census.admit(big + 1), V::PassOver);
    QCOMPARE(census.admit(7), V::ReadAfterPassOver);
    QCOMPARE(census.admit(8), V::ReadUncounted);
    QCOMPARE(census.admit(9), V::PassOver);

    // A new run starts from nothing.
    census.clear();
    census.note(7);
    census.seal();
    QCOMPARE(census.admit(7), V::PassOver);
    QCOMPARE(census.uniqueFiles(), 1u);
}

void TestQuickSearch::pieceCensus()
{
    // Alike pieces of different lengths, and pieces differing in one bit of
    // their tail, digest apart.
    const unsigned char zeros[16] = {};
    unsigned char tail[9] = {};
    tail[8] = 1;
    QVERIFY(HashPiece(zeros, 8) != HashPiece(zeros, 16));
    QVERIFY(HashPiece(zeros, 9) != HashPiece(tail, 9));

    const auto stamp = [](std::uint64_t inode, std::int64_t size) { return FileStamp{{1, inode}, size, 77, 88}; };
    // The count met the files below, and two more of size 40 than the pieces
    // did.
    SizeCensus counted;
    for (std::int64_t size : {10, 10, 10, 20, 20, 30, 30, 30, 40, 40, 40, 40})
        counted.note(size);
    counted.seal();
    PieceCensus census;
    census.note(stamp(1, 10), 0xA);
    census.note(stamp(2, 10), 0xA);
    census.note(stamp(3, 10), 0xB);
    census.note(stamp(4, 20), 0xA);
    census.note(stamp(5, 20), 0xC);
    census.note(stamp(6, 30), 0xA);
    census.note(stamp(7, 30), 0xD);
    census.noteUnread(30);
    census.note(stamp(8, 40), 0xA);
    census.note(stamp(9, 40), 0xB);
    census.seal(counted);
    QCOMPARE(census.comparedFiles(), 9u);
    QCOMPARE(census.aloneFiles(), 3u);
    QCOMPARE(census.aloneBytes(), 10.0L + 2 * 20);

    using V = PieceCensus::Verdict;
    QCOMPARE(census.admit(stamp(1, 10)), V::Read);
    QCOMPARE(census.admit(stamp(3, 10)), V::PassOver);
    QCOMPARE(census.admit(stamp(4, 20)), V::PassOver);
    // A size with a piece that could not be read passes nothing over.
    QCOMPARE(census.admit(stamp(6, 30)), V::Read);
    QCOMPARE(census.admit(stamp(7, 30)), V::Read);
    QCOMPARE(census.admit(stamp(99, 30)), V::Read);
    // So does a size of which the pieces met fewer files than the count
    // (their folder could not be read).
    QCOMPARE(census.admit(stamp(8, 40)), V::Read);
    QCOMPARE(census.admit(stamp(9, 40)), V::Read);
    // Changed or new since the pieces, beside a file passed over.
    QCOMPARE(census.admit(FileStamp{{1, 3}, 10, 78, 88}), V::ReadChanged);
    QCOMPARE(census.admit(stamp(99, 20)), V::ReadChanged);
    QCOMPARE(census.admit(FileStamp{{1, 2}, 10, 78, 88}), V::ReadChangedCounted);
    // Another device, same inode: another file.
    QCOMPARE(census.admit(FileStamp{{2, 3}, 10, 77, 88}), V::ReadChanged);

    // Rewritten in place with its size and modification time put back: only
    // the change time tells. Nothing of its size was passed over yet, so it
    // is read without a row, and so is the file of its size that started
    // unlike it, which it may be a copy of now.
    counted.clear();
    for (std::int64_t size : {10, 10, 20, 20})
        counted.note(size);
    counted.seal();
    census.clear();
    census.note(stamp(1, 10), 0xA);
    census.note(stamp(2, 10), 0xB);
    census.note(stamp(3, 20), 0xA);
    census.note(stamp(4, 20), 0xB);
    census.seal(counted);
    QCOMPARE(census.aloneFiles(), 4u);
    QCOMPARE(census.admit(FileStamp{{1, 1}, 10, 77, 89}), V::ReadUncounted);
    QCOMPARE(census.admit(stamp(2, 10)), V::ReadUncounted);
    // The other way round, the copy was passed over already: a row tells.
    QCOMPARE(census.admit(stamp(3, 20)), V::PassOver);
    QCOMPARE(census.admit(FileStamp{{1, 4}, 20, 77, 89}), V::ReadChanged);

    census.clear();
    census.seal(counted);
    QCOMPARE(census.admit(stamp(3, 10)), V::Read);
    QCOMPARE(census.aloneFiles(), 0u);

    // A size beyond what a compared file keeps is never passed over, though
    // its piece is its own.
    const std::int64_t huge = std::int64_t{1} << 48;
    counted.clear();
    for (std::int64_t size : std::initializer_list<std::int64_t>{huge, huge, 10, 10})
        counted.note(size);
    counted.seal();
    census.clear();
    census.note(stamp(1, huge), 0xA);
    census.note(stamp(2, huge), 0xB);
    census.note(stamp(3, 10), 0xA);
    census.note(stamp(4, 10), 0xB);
    census.seal(counted);
    QCOMPARE(census.aloneFiles(), 2u);
    QCOMPARE(census.admit(stamp(1, huge)), V::Read);
    QCOMPARE(census.admit(stamp(3, 10)), V::PassOver);
}

QTEST_GUILESS_MAIN(TestQuickSearch)
#include "TestQuickSearch.moc"

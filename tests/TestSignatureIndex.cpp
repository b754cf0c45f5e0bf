// SPDX-License-Identifier: MIT
// The on-disk signature index: insertion, look-up of the first path, the
// release of the working folder, paths of any bytes, and a working folder
// that nobody else can plant or redirect.
#include "engine/fs/ForwardingDirectoryListing.h"
#include "engine/fs/ForwardingOpenFolder.h"
#include "engine/index/SignatureIndex.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FailingThreadStarter.h"
#include "tests/support/RecordingRecorder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using mff::test::EngineFixture;
using mff::test::listingOrder;
using mff::test::RecordingRecorder;
using mff::test::RecordingView;
using mff::test::TempFolderFileSystem;
using mff::test::TestTree;

namespace {

struct Fixture : EngineFixture
{
    RecordingRecorder recorder;
    RunState state;
    SignatureIndex index{fs, activity, recorder, state};
};

const std::string kSigA = "A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5";
const std::string kSigB = "0123456789ABCDEF0123456789ABCDEF";

const std::string kExtension = ".~MorvaneFilesFinder/";

bool isDirectory(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutSeparator(const std::string& folder)
{
    return folder.substr(0, folder.size() - 1);
}

// What an index file in a planted folder would say: the signature's first
// file is a file of the victim's, which the user would then delete.
std::string plantedEntry()
{
    return EncodeIndexEntry(RecordedFile{"/victim/only-copy", FileStamp{{1, 2}, 3, 4}});
}

// What someone else plants under the working folder's name before the index
// makes it: a folder holding an index file for the signature about to be
// looked up, naming a file of the victim's as its first file.
struct Planting
{
    TestTree& temp;
    TestTree& elsewhere;
    // The working folder's full path, ending with a separator.
    std::string name;
    // Where the planted index file is.
    std::string index = {};

    void plantFolder() { index = temp.file(name.substr(temp.root().size()) + "A0/" + kSigA, plantedEntry()); }
};
using Plant = std::function<void(Planting&)>;

// Folders whose listings the test changes while `changed` is set: listWith
// is given the real folder and lists it, or not, as the case needs.
using ListWith = std::function<std::unique_ptr<DirectoryListing>(OpenFolder&, SysError*)>;

class ChangedListingFolder final : public ForwardingOpenFolder
{
public:
    ChangedListingFolder(std::unique_ptr<OpenFolder> inner, std::shared_ptr<bool> changed, ListWith listWith)
        : ForwardingOpenFolder(std::move(inner)), m_changed(std::move(changed)), m_listWith(std::move(listWith))
    {}
    static std::unique_ptr<OpenFolder> wrap(std::unique_ptr<OpenFolder> folder, std::shared_ptr<bool> changed,
                                            ListWith listWith)
    {
        return folder
                   ? std::make_unique<ChangedListingFolder>(std::move(folder), std::move(changed), std::move(listWith))
                   : nullptr;
    }
    std::unique_ptr<DirectoryListing> list(SysError* error) override
    {
        return *m_changed ? m_listWith(inner(), error) : ForwardingOpenFolder::list(error);
    }

private:
    std::unique_ptr<OpenFolder> wrapOpened(std::unique_ptr<OpenFolder> folder) override
    {
        return wrap(std::move(folder), m_changed, m_listWith);
    }

    std::shared_ptr<bool> m_changed;
    ListWith m_listWith;
};

class ChangedListingFileSystem final : public TempFolderFileSystem
{
public:
    ChangedListingFileSystem(std::string temp, ListWith listWith)
        : TempFolderFileSystem(std::move(temp)), m_listWith(std::move(listWith))
    {}
    std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) override
    {
        return ChangedListingFolder::wrap(TempFolderFileSystem::openFolder(path, error), changed, m_listWith);
    }
    std::shared_ptr<bool> changed = std::make_shared<bool>(false);

private:
    ListWith m_listWith;
};

// No folder can be listed, as when the process runs out of descriptors at the
// release.
std::unique_ptr<DirectoryListing> listNothing(OpenFolder&, SysError* error)
{
    if (error)
        *error = SysError{EMFILE, std::strerror(EMFILE)};
    return nullptr;
}

// A listing whose subfolders throw when opened, as when memory runs out in a
// release worker.
class ThrowingChildListing final : public ForwardingDirectoryListing
{
public:
    using ForwardingDirectoryListing::ForwardingDirectoryListing;
    std::unique_ptr<DirectoryListing> openChild(const std::string&, SysError*) override
    {
        throw std::runtime_error("no memory left for a bucket");
    }
};

std::unique_ptr<DirectoryListing> listThrowingChildren(OpenFolder& folder, SysError* error)
{
    std::unique_ptr<DirectoryListing> listing = folder.list(error);
    return listing ? std::make_unique<ThrowingChildListing>(std::move(listing)) : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Plant)

class TestSignatureIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workingFolderName();
    void layoutIsOneBucketLevel();
    void workingFolderIsPrivateAndLocked();
    void plantedNameIsNeverUsed_data();
    void plantedNameIsNeverUsed();
    void swappedFoldersCannotRedirectTheIndex();
    void laterFilesPairWithTheFirst();
    void pathsComeBackByteForByte_data();
    void pathsComeBackByteForByte();
    void stampsTravelWithThePaths();
    void sameFileUnderASecondPathIsNoDuplicate_data();
    void sameFileUnderASecondPathIsNoDuplicate();
    void releaseCountsDown_data();
    void releaseCountsDown();
    void releaseWorkerThatThrows();
    void indexThatCannotBeWrittenRaises();
    void failedReleaseIsTakenAwayLater();
    void placeholderOfARunKilledEarlyGoes();
};

void TestSignatureIndex::workingFolderName()
{
    Fixture f;
    const std::string first = f.index.MakeWorkingFolderName(kExtension);
    const std::string second = f.index.MakeWorkingFolderName(kExtension);
    QVERIFY(first != second);
    for (const std::string& name : {first, second}) {
        QVERIFY(name.starts_with(f.temp.root() + "~"));
        QVERIFY(name.ends_with(kExtension));
        QVERIFY(!isDirectory(name)); // made with the first index file, not before
    }
    // The placeholder reserves the name while it is in use, and no longer.
    const auto placeholderOf = [](const std::string& name) {
        return name.substr(0, name.size() - kExtension.size()) + ".TMP";
    };
    QCOMPARE(listingOrder(f.temp.root()), std::vector<std::string>{placeholderOf(second).substr(f.temp.root().size())});
    f.index.ReleaseWorkingFolder(second);
    QVERIFY(listingOrder(f.temp.root()).empty());
}

void TestSignatureIndex::layoutIsOneBucketLevel()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/data/first", 42));
    QVERIFY(!f.index.LookupOrInsertSignature("A0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "/data/same-bucket", 42));
    std::string content;
    QVERIFY(test::readContent(f.state.WorkingFolder + "A0/" + kSigA, content));
    RecordedFile first;
    QVERIFY(DecodeIndexEntry(content, first));
    QCOMPARE(first.path, std::string("/data/first"));
    QCOMPARE(listingOrder(f.state.WorkingFolder + "A0").size(), 2u);
    QCOMPARE(f.state.IndexFileCount, 2);
}

void TestSignatureIndex::workingFolderIsPrivateAndLocked()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/data/first", 42));
    struct stat st
    {
    };
    QVERIFY(lstat(withoutSeparator(f.state.WorkingFolder).c_str(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(st.st_uid, geteuid());
    // Another open file description cannot take the lock while the index
    // holds the folder, and can once the folder is released.
    const std::string lock = f.state.WorkingFolder + WorkingFolder::kLockName;
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), -1);
    f.state.ReleaseRemaining = f.state.IndexFileCount;
    f.index.ReleaseWorkingFolder(f.state.WorkingFolder);
    QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    QVERIFY(!isDirectory(f.state.WorkingFolder));
}

void TestSignatureIndex::plantedNameIsNeverUsed_data()
{
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("a folder made under the name in advance") << Plant([](Planting& p) { p.plantFolder(); }) << false;
    QTest::newRow("a symbolic link under the name, to a folder of index files") << Plant([](Planting& p) {
        p.index = p.elsewhere.file("planted/A0/" + kSigA, plantedEntry());
        QCOMPARE(symlink(p.elsewhere.path("planted").c_str(), withoutSeparator(p.name).c_str()), 0);
    }) << false;
    QTest::newRow("a folder of another user under the name") << Plant([](Planting& p) {
        p.plantFolder();
        QCOMPARE(chown(withoutSeparator(p.name).c_str(), 54321, 54321), 0);
    }) << true;
}

void TestSignatureIndex::plantedNameIsNeverUsed()
{
    QFETCH(Plant, plant);
    QFETCH(bool, needsRoot);
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    Fixture f;
    TestTree elsewhere;
    const std::string name = f.index.MakeWorkingFolderName(kExtension);
    f.state.WorkingFolder = name;
    Planting planting{f.temp, elsewhere, name};
    plant(planting);
    if (QTest::currentTestFailed())
        return;
    const std::string& plantedIndex = planting.index;

    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/data/first", 42, FileStamp{{7, 11}, 5, 100}));
    QVERIFY2(f.recorder.duplicates.empty(), "the planted index file was never read");
    QVERIFY(f.state.WorkingFolder != name);
    QVERIFY(isDirectory(f.state.WorkingFolder));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/data/second", 42, FileStamp{{7, 12}, 5, 100}));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, std::string("/data/first"));

    f.state.ReleaseRemaining = f.state.IndexFileCount;
    f.index.ReleaseWorkingFolder(f.state.WorkingFolder);
    QVERIFY(!isDirectory(f.state.WorkingFolder));
    std::string content;
    QVERIFY2(test::readContent(plantedIndex, content), "what was planted is left as it was");
    QCOMPARE(content, plantedEntry());
    QCOMPARE(listingOrder(plantedIndex.substr(0, plantedIndex.rfind('/'))).size(), 1u);
}

void TestSignatureIndex::swappedFoldersCannotRedirectTheIndex()
{
    Fixture f;
    TestTree elsewhere;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/data/first", 42));
    const std::string working = withoutSeparator(f.state.WorkingFolder);
    const std::string moved = f.temp.path("moved");

    // The working folder moved away and a link to a folder of planted index
    // files put under its name: the index keeps to the folder it made.
    elsewhere.file("planted/01/" + kSigB, plantedEntry());
    QCOMPARE(rename(working.c_str(), moved.c_str()), 0);
    QCOMPARE(symlink(elsewhere.path("planted").c_str(), working.c_str()), 0);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigB, "/data/other", 42));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/data/second", 42));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, std::string("/data/first"));
    QVERIFY(f.fs.fileExists(moved + "/01/" + kSigB));

    // A bucket folder swapped for a link is not followed either.
    elsewhere.file("bucket/" + kSigA, plantedEntry());
    QCOMPARE(rename((moved + "/A0").c_str(), f.temp.path("old-bucket").c_str()), 0);
    QCOMPARE(symlink(elsewhere.path("bucket").c_str(), (moved + "/A0").c_str()), 0);
    QVERIFY_THROWS_EXCEPTION(IndexError, f.index.LookupOrInsertSignature(kSigA, "/data/third", 42));
    QVERIFY(f.index.writeFailed());
    QCOMPARE(f.recorder.duplicates.size(), 1u);

    // The release deletes through the folder it holds and follows no link.
    f.state.ReleaseRemaining = f.state.IndexFileCount;
    f.index.ReleaseWorkingFolder(f.state.WorkingFolder);
    QVERIFY(!f.fs.fileExists(moved + "/01/" + kSigB));
    std::string content;
    QVERIFY(test::readContent(elsewhere.path("planted/01/" + kSigB), content));
    QCOMPARE(content, plantedEntry());
    QVERIFY(test::readContent(elsewhere.path("bucket/" + kSigA), content));
    QCOMPARE(content, plantedEntry());
}

void TestSignatureIndex::laterFilesPairWithTheFirst()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/first", 42));
    QVERIFY(!f.index.LookupOrInsertSignature(kSigB, "/other", 42));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/second", 42));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/third", 42));
    QCOMPARE(f.state.IndexFileCount, 2); // look-ups that find the file do not count
    QCOMPARE(f.recorder.duplicates.size(), 2u);
    QCOMPARE(f.recorder.duplicates[0].currentPath, std::string("/second"));
    QCOMPARE(f.recorder.duplicates[0].firstPath, std::string("/first"));
    QCOMPARE(f.recorder.duplicates[1].currentPath, std::string("/third"));
    QCOMPARE(f.recorder.duplicates[1].firstPath, std::string("/first")); // not the second
    QCOMPARE(f.recorder.duplicates[1].size, 42);
}

void TestSignatureIndex::pathsComeBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("newline") << QByteArray("/a/two\nlines");
    QTest::newRow("carriage return and line feed") << QByteArray("/a/crlf\r\n");
    QTest::newRow("semicolon, ampersand, angle bracket") << QByteArray("/a/x;y&z<w>");
    QTest::newRow("bytes that are not UTF-8") << QByteArray("/a/\xff\xfe\x80name");
    QTest::newRow("trailing blanks") << QByteArray("/a/name  ");
}

void TestSignatureIndex::pathsComeBackByteForByte()
{
    QFETCH(QByteArray, path);
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    const std::string first = path.toStdString();
    QVERIFY(!f.index.LookupOrInsertSignature(kSigB, first, 42));
    QVERIFY(f.index.LookupOrInsertSignature(kSigB, "/later", 42));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, first);
}

void TestSignatureIndex::stampsTravelWithThePaths()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    const FileStamp first{{7, 11}, 5, 1700000000123456789LL};
    const FileStamp later{{7, 12}, 5, -3};
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/a\n1 2 3 4\n", 42, first));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/b", 42, later));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, std::string("/a\n1 2 3 4\n"));
    QCOMPARE(f.recorder.duplicates.at(0).firstStamp, first);
    QCOMPARE(f.recorder.duplicates.at(0).currentStamp, later);
}

void TestSignatureIndex::sameFileUnderASecondPathIsNoDuplicate_data()
{
    // Each file met: its signature's letter, its path and its inode; what
    // the group records, as "path<first path" in order.
    using Lines = std::vector<std::string>;
    QTest::addColumn<Lines>("met");
    QTest::addColumn<Lines>("recorded");
    // A file moved from one listed folder to another during the run.
    QTest::newRow("the first file met again") << Lines{"A /one/file 11", "A /two/file 11"} << Lines{};
    // A file bind-mounted elsewhere in the tree has one link under both
    // paths; another copy came first.
    QTest::newRow("a later copy met again")
        << Lines{"A /1/x 10", "A /2/a 11", "A /3/c 11", "A /4/y 12"} << Lines{"/2/a</1/x", "/4/y</1/x"};
    // Rewritten between its two paths: another content, another group.
    QTest::newRow("the same file in another group")
        << Lines{"A /1/x 10", "B /1/z 20", "A /2/a 11", "B /3/c 11"} << Lines{"/2/a</1/x", "/3/c</1/z"};
}

void TestSignatureIndex::sameFileUnderASecondPathIsNoDuplicate()
{
    using Lines = std::vector<std::string>;
    QFETCH(Lines, met);
    QFETCH(Lines, recorded);
    Fixture f;
    // Two runs: the second knows nothing of the first one's groups.
    for (int run = 0; run < 2; ++run) {
        f.recorder.duplicates.clear();
        f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
        std::size_t duplicates = 0;
        for (const std::string& file : met) {
            std::istringstream fields(file);
            std::string letter;
            std::string path;
            std::uint64_t inode = 0;
            fields >> letter >> path >> inode;
            const FileStamp stamp{{7, inode}, 5, 100};
            // Only a recorded duplicate adds to the recoverable size.
            duplicates += f.index.LookupOrInsertSignature(letter == "A" ? kSigA : kSigB, path, 5, stamp) ? 1 : 0;
        }
        QCOMPARE(duplicates, recorded.size());
        Lines pairs;
        for (const auto& duplicate : f.recorder.duplicates)
            pairs.push_back(duplicate.currentPath + "<" + duplicate.firstPath);
        QCOMPARE(pairs, recorded);
        f.index.ReleaseWorkingFolder(f.state.WorkingFolder);
    }
}

void TestSignatureIndex::releaseCountsDown_data()
{
    QTest::addColumn<unsigned>("threads");
    // Threads the system starts: a release that gets fewer, or none, goes on
    // with what it got.
    QTest::addColumn<unsigned>("started");
    QTest::newRow("one thread") << 1u << 1u;
    QTest::newRow("one thread, none started") << 1u << 0u;
    QTest::newRow("three threads") << 3u << 3u;
    QTest::newRow("three threads, one started") << 3u << 1u;
    QTest::newRow("three threads, none started") << 3u << 0u;
}

void TestSignatureIndex::releaseCountsDown()
{
    QFETCH(unsigned, threads);
    QFETCH(unsigned, started);
    Fixture f;
    f.index.setReleaseThreads(threads);
    f.index.setThreadStarter(test::threadsFailingAfter(started));
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(kExtension);
    std::vector<std::string> signatures = {kSigA, kSigB, "FFFF0000FFFF0000FFFF0000FFFF0000",
                                           "A0B1C2D3000000000000000000000000"};
    // More buckets than threads, some with several files.
    for (int i = 0; i < 40; ++i)
        signatures.push_back(QByteArray::number(0x10000000 + i * 0x0700000, 16).toUpper().toStdString() +
                             std::string(24, '0'));
    for (const std::string& s : signatures)
        f.index.LookupOrInsertSignature(s, "/p/" + s, 42);
    QCOMPARE(f.state.IndexFileCount, static_cast<std::int64_t>(signatures.size()));
    f.state.ReleaseRemaining = f.state.IndexFileCount;
    f.view.progress.clear();

    f.index.ReleaseWorkingFolder(f.state.WorkingFolder);

    QVERIFY(!isDirectory(f.state.WorkingFolder));
    QVERIFY2(listingOrder(f.temp.root()).empty(), "the placeholder goes with the working folder");
    QCOMPARE(f.state.ReleaseRemaining, 0);
    const std::vector<int> bar = f.view.positions(ProgressBarId::Overall);
    QVERIFY(!bar.empty());
    QCOMPARE(bar.back(), 0);
    QVERIFY(std::is_sorted(bar.rbegin(), bar.rend())); // only ever falls
    QCOMPARE(f.view.panelTexts.at(0).second.rfind("Releasing: ", 0), 0u);
    QVERIFY(f.activity.CurrentOperation().starts_with("Releasing: "));
    const std::string lastName = f.activity.CurrentOperation().substr(std::string("Releasing: ").size());
    QVERIFY(std::find(signatures.begin(), signatures.end(), lastName) != signatures.end());
}

void TestSignatureIndex::releaseWorkerThatThrows()
{
    Fixture f;
    ChangedListingFileSystem fs(f.temp.root(), listThrowingChildren);
    {
        SignatureIndex index(fs, f.activity, f.recorder, f.state);
        index.setReleaseThreads(3);
        f.state.WorkingFolder = index.MakeWorkingFolderName(kExtension);
        QVERIFY(!index.LookupOrInsertSignature(kSigA, "/data/a", 42));
        QVERIFY(!index.LookupOrInsertSignature(kSigB, "/data/b", 42));
        f.state.ReleaseRemaining = f.state.IndexFileCount;
        // What a worker throws comes out on the calling thread, once every
        // worker has ended, and the working folder is still held.
        *fs.changed = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, index.ReleaseWorkingFolder(f.state.WorkingFolder));
        QVERIFY(isDirectory(f.state.WorkingFolder));
        *fs.changed = false;
        index.ReleaseWorkingFolder(f.state.WorkingFolder);
    }
    QVERIFY2(listingOrder(f.temp.root()).empty(), "the working folder and its placeholder are gone");
}

void TestSignatureIndex::indexThatCannotBeWrittenRaises()
{
    Fixture f;
    // A working folder below a regular file can never be created.
    f.state.WorkingFolder = f.tree.file("plain-file", "x") + "/work/";
    QVERIFY_THROWS_EXCEPTION(IndexError, f.index.LookupOrInsertSignature(kSigA, "/first", 42));
    QCOMPARE(f.state.IndexFileCount, 0);
    QVERIFY(f.recorder.duplicates.empty());
}

void TestSignatureIndex::failedReleaseIsTakenAwayLater()
{
    Fixture f;
    ChangedListingFileSystem unlistable(f.temp.root(), listNothing);
    {
        SignatureIndex index(unlistable, f.activity, f.recorder, f.state);
        f.state.WorkingFolder = index.MakeWorkingFolderName(kExtension);
        QVERIFY(!index.LookupOrInsertSignature(kSigA, "/data/a", 42));
        QVERIFY(!index.LookupOrInsertSignature(kSigB, "/data/b", 42));
        *unlistable.changed = true;
        f.state.ReleaseRemaining = f.state.IndexFileCount;
        index.ReleaseWorkingFolder(f.state.WorkingFolder);
    }
    // What stays keeps its lock file and the placeholder that reserves its
    // name, so that it is known for one left behind.
    const std::string left = f.state.WorkingFolder;
    QVERIFY(isDirectory(left));
    QVERIFY(f.fs.fileExists(left + WorkingFolder::kLockName));
    QCOMPARE(listingOrder(f.temp.root()).size(), 2u);

    const std::string next = f.index.MakeWorkingFolderName(kExtension);
    f.index.ReleaseStaleWorkingFolders(kExtension);
    QCOMPARE(f.view.rows.size(), 1u);
    QCOMPARE(f.view.rows[0].level, LogLevel::Information);
    QCOMPARE(f.view.rows[0].info, std::string("Released the working folder left by an interrupted search"));
    QCOMPARE(f.view.rows[0].file, left);
    f.index.ReleaseWorkingFolder(next);
    QVERIFY2(listingOrder(f.temp.root()).empty(), "both folders and both placeholders are gone");
}

void TestSignatureIndex::placeholderOfARunKilledEarlyGoes()
{
    // A run killed before its first index file leaves its placeholder and
    // no working folder; it stayed for good. A run under way before its
    // first index file holds its placeholder locked, and keeps it; a file of
    // the user's with content under such a name is not a placeholder.
    Fixture f;
    const std::string killed = f.temp.file("~0123ABCD.TMP", "");
    const std::string notes = f.temp.file("~0123ABCE.TMP", "notes");
    SignatureIndex running(f.fs, f.activity, f.recorder, f.state);
    const std::string runningName = running.MakeWorkingFolderName(kExtension);
    QCOMPARE(listingOrder(f.temp.root()).size(), 3u);

    RunState state;
    SignatureIndex next(f.fs, f.activity, f.recorder, state);
    const std::string nextName = next.MakeWorkingFolderName(kExtension);
    next.ReleaseStaleWorkingFolders(kExtension);
    QVERIFY(f.view.rows.empty());
    QVERIFY(!f.fs.fileExists(killed));
    QVERIFY(f.fs.fileExists(notes));
    QCOMPARE(listingOrder(f.temp.root()).size(), 3u);

    running.ReleaseWorkingFolder(runningName);
    next.ReleaseWorkingFolder(nextName);
    QCOMPARE(listingOrder(f.temp.root()), std::vector<std::string>({"~0123ABCE.TMP"}));
}

QTEST_GUILESS_MAIN(TestSignatureIndex)
#include "TestSignatureIndex.moc"

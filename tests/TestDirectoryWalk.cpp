// SPDX-License-Identifier: MIT
// The walk of one listed folder: which files take part, links and special
// files, the run's own working folder, where a stop takes effect, and trees
// deeper than any path, stack or descriptor limit.
#include "engine/fs/ForwardingDirectoryListing.h"
#include "engine/walk/DirectoryWalk.h"
#include "engine/walk/FileTypeFilter.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RecordingRecorder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using namespace mff::test;

namespace {

// Told of each file the walk opens, as it opens it: the moment the walk meets
// the file, however long the hashing stage holds it before its steps.
class OpenWatchingFileSystem : public TempFolderFileSystem
{
public:
    using TempFolderFileSystem::TempFolderFileSystem;
    std::unique_ptr<ReadableFile> openForReadIn(DirectoryListing& folder, const std::string& name,
                                                SysError* error) override
    {
        if (onOpen)
            onOpen(folder, name);
        return TempFolderFileSystem::openForReadIn(folder, name, error);
    }
    std::function<void(DirectoryListing& folder, const std::string& name)> onOpen;
};

struct Fixture : EngineFixture
{
    RecordingRecorder recorder;
    RunState state;
    FileSignature signature{fs, activity};
    SignatureIndex index{fs, activity, recorder, state};
    HashingStage stage{activity, state, signature, index};
    OpenWatchingFileSystem walkFs{temp.root()};
    DirectoryWalk walk{walkFs, activity, state};

    Fixture()
    {
        state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
        walk.setHashingStage(&stage);
    }

    long double count(const std::string& types)
    {
        state.FileTypeFilter = SplitFileTypes(";", asciiUpper(types));
        state.TotalSize = 0;
        walk.beginPass();
        walk.WalkDirectory(tree.root(), Pass::Count);
        return state.TotalSize;
    }
    void hash()
    {
        walk.beginPass();
        walk.WalkDirectory(tree.root(), Pass::Hash);
    }
};

// Lowers the process's descriptor limit while it lives, so that exactly
// `spare` more descriptors can be opened.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int fd = 0;
        for (int free = 0;; ++fd) {
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && ++free == spare)
                break;
        }
        rlimit lower = m_saved;
        lower.rlim_cur = static_cast<rlim_t>(fd + 1);
        m_lowered = setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool lowered() const { return m_lowered; }

private:
    rlimit m_saved{};
    bool m_lowered = false;
};

std::string rowsText(const std::vector<LogRow>& rows)
{
    std::string text;
    for (const LogRow& row : rows)
        text += row.info + " | " + row.file.substr(0, 200) + " | " + row.comment + "\n";
    return text;
}

// The names listed in folder after `name`, and before it.
std::vector<std::string> namesAround(const std::string& folder, const std::string& name, bool after)
{
    const std::vector<std::string> order = listingOrder(folder);
    const auto at = std::find(order.begin(), order.end(), name);
    return after ? std::vector<std::string>(at + 1, order.end()) : std::vector<std::string>(order.begin(), at);
}

// A listing that fails, as readdir does on a failing disk or a stale network
// handle, right after giving the entry `failAfter` when its folder is
// `failing`; every folder opened through it is wrapped alike.
class FailingListing : public ForwardingDirectoryListing
{
public:
    FailingListing(std::unique_ptr<DirectoryListing> inner, std::string path, std::string failing, int& entriesRead)
        : ForwardingDirectoryListing(std::move(inner)), m_path(std::move(path)), m_failing(std::move(failing)),
          m_entriesRead(entriesRead)
    {}

    static constexpr const char* kFailAfter = "sub";

    bool next(DirEntry& entry) override
    {
        if (m_failed || !inner().next(entry))
            return false;
        ++m_entriesRead;
        m_failed = m_path == m_failing && entry.name == kFailAfter;
        return true;
    }
    bool failed(SysError* error) const override
    {
        if (!m_failed)
            return inner().failed(error);
        if (error)
            *error = errnoError(EIO);
        return true;
    }
    std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) override
    {
        std::unique_ptr<DirectoryListing> child = inner().openChild(name, error);
        if (!child)
            return nullptr;
        return std::make_unique<FailingListing>(std::move(child), m_path + name + "/", m_failing, m_entriesRead);
    }

private:
    std::string m_path;
    std::string m_failing;
    int& m_entriesRead;
    bool m_failed = false;
};

class FailingListingFileSystem : public TempFolderFileSystem
{
public:
    FailingListingFileSystem(std::string temp, std::string failing)
        : TempFolderFileSystem(std::move(temp)), m_failing(std::move(failing))
    {}
    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override
    {
        std::unique_ptr<DirectoryListing> listing = TempFolderFileSystem::list(folder, withDetails, error);
        if (!listing)
            return nullptr;
        return std::make_unique<FailingListing>(std::move(listing), folder, m_failing, entriesRead);
    }

    // Entries read from every listing, in any folder.
    int entriesRead = 0;

private:
    std::string m_failing;
};

// What another program does to a folder of the tree, by name; a folder it
// moves away goes to the other tree.
using FolderChange = std::function<void(TestTree& tree, const std::string& name, TestTree& elsewhere)>;

} // namespace

Q_DECLARE_METATYPE(FolderChange)

class TestDirectoryWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withTrailingBackslash_data();
    void withTrailingBackslash();
    void acceptedFiles_data();
    void acceptedFiles();
    void largeFileCountsItsFullSize();
    void linksAndSpecialFilesTakeNoPart();
    void workingFolderIsNeverEntered();
    void stopEndsTheWalkAtOnce();
    void folderThatCannotBeListedIsPassedOver();
    void oddNamesAreHashedAndGrouped();
    void deepTreeIsWalkedWhole();
    void largeFolderIsListedWhole();
    void fewDescriptorsStillReachEveryFolder_data();
    void fewDescriptorsStillReachEveryFolder();
    void folderLeftWhileWalkedBelowIt_data();
    void folderLeftWhileWalkedBelowIt();
    void folderThatCannotBeOpenedIsReported_data();
    void folderThatCannotBeOpenedIsReported();
    void listingThatFailsMidwayIsReported_data();
    void listingThatFailsMidwayIsReported();
    void treeChangedAfterTheCount_data();
    void treeChangedAfterTheCount();
    void recordOverItsBudgetGivesTheSameResults_data();
    void recordOverItsBudgetGivesTheSameResults();
};

void TestDirectoryWalk::withTrailingBackslash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("one is added") << QStringLiteral("/a/b") << QStringLiteral("/a/b/");
    QTest::newRow("an existing one is kept") << QStringLiteral("/a/b/") << QStringLiteral("/a/b/");
    QTest::newRow("the root") << QStringLiteral("/") << QStringLiteral("/");
}

void TestDirectoryWalk::withTrailingBackslash()
{
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(QString::fromStdString(WithTrailingBackslash(path.toStdString(), '/')), result);
}

void TestDirectoryWalk::acceptedFiles_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<int>("total");
    // Sizes: a.pdf 1, b.PDF 2, c.Pdf 4, d.bmp 8, noext 16, e.jpg 32, empty.pdf 0.
    QTest::newRow("empty text accepts every non-empty file") << QString() << 63;
    QTest::newRow("separators and blanks only accept everything") << QStringLiteral(" ; ;") << 63;
    QTest::newRow("blanks around parts, any letter case") << QStringLiteral(" pdf ; bmp ") << 15;
    QTest::newRow("a typed dot matches nothing") << QStringLiteral(".pdf") << 0;
    QTest::newRow("an asterisk matches nothing") << QStringLiteral("*") << 0;
}

void TestDirectoryWalk::acceptedFiles()
{
    QFETCH(QString, types);
    QFETCH(int, total);
    Fixture f;
    f.tree.file("a.pdf", "1");
    f.tree.file("sub/b.PDF", "22");
    f.tree.file("sub/deeper/c.Pdf", "4444");
    f.tree.file("d.bmp", "88888888");
    f.tree.file("noext", std::string(16, 'n'));
    f.tree.file("sub/e.jpg", std::string(32, 'j'));
    f.tree.file("empty.pdf", "");
    QCOMPARE(static_cast<int>(f.count(types.toStdString())), total);
}

void TestDirectoryWalk::largeFileCountsItsFullSize()
{
    Fixture f;
    const std::string big = f.tree.file("big.iso", "x");
    const off_t size = (off_t(5) << 30) + 7; // sparse, over 4 GiB
    QCOMPARE(truncate(big.c_str(), size), 0);
    QCOMPARE(f.count({}), static_cast<long double>(size));
}

void TestDirectoryWalk::linksAndSpecialFilesTakeNoPart()
{
    Fixture f;
    const std::string real = f.tree.file("real/data.bin", "content");
    f.tree.symlink("real/loop", f.tree.root());          // a folder link back up
    f.tree.symlink("link-to-real", f.tree.path("real")); // a folder link sideways
    f.tree.symlink("file-link.bin", real);               // a file link
    f.tree.hardlink("real/second-name.bin", real);       // the same file twice
    f.tree.fifo("pipe.bin");                             // would hang if opened

    QCOMPARE(f.count({}), static_cast<long double>(7));
    f.state.ProcessedSize = 0;
    f.hash();
    QCOMPARE(f.state.ProcessedSize, static_cast<long double>(7));
    QVERIFY2(f.recorder.duplicates.empty(), "no file may be its own duplicate");
    QCOMPARE(f.state.IndexFileCount, 1);
}

void TestDirectoryWalk::workingFolderIsNeverEntered()
{
    Fixture f;
    // The temporary folder lies inside the searched folder.
    TempFolderFileSystem insideFs(f.tree.folder("tmp") + "/");
    SignatureIndex index(insideFs, f.activity, f.recorder, f.state);
    HashingStage stage(f.activity, f.state, f.signature, index);
    DirectoryWalk walk(insideFs, f.activity, f.state);
    walk.setHashingStage(&stage);
    f.state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    f.tree.file("a.txt", "same");
    f.tree.file("b.txt", "same");
    walk.beginPass();
    walk.WalkDirectory(f.tree.root(), Pass::Hash);
    walk.beginPass();
    walk.WalkDirectory(f.tree.root(), Pass::Hash); // the index files now exist inside
    // The second pass met only a.txt and b.txt again, never an index file.
    for (const RecordedDuplicate& d : f.recorder.duplicates)
        QVERIFY(d.currentPath.find(".~MorvaneFilesFinder") == std::string::npos);
    QCOMPARE(f.state.IndexFileCount, 1);
}

void TestDirectoryWalk::stopEndsTheWalkAtOnce()
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.tree.file("f" + std::to_string(i), std::string(100 + static_cast<std::size_t>(i), 'x'));
    // Stop while the first file is hashed.
    f.view.onReport = [&] {
        if (f.activity.CurrentOperation().starts_with("Processing file") && !f.activity.StopRequested())
            f.activity.requestStop();
    };
    f.hash();
    // Not even the file whose steps were under way is recorded.
    QCOMPARE(f.state.IndexFileCount, 0);
    const long double processed = f.state.ProcessedSize;

    // With the flag still set, no folder is entered at all: not one entry
    // of it is handled, whatever its listing starts with.
    f.view.onReport = nullptr;
    TestTree other;
    for (int i = 0; i < 5; ++i)
        other.file("g" + std::to_string(i), std::string(200 + static_cast<std::size_t>(i), 'y'));
    f.walk.beginPass();
    f.walk.WalkDirectory(other.root(), Pass::Hash);
    f.walk.WalkDirectory(other.root(), Pass::Count);
    QCOMPARE(f.state.IndexFileCount, 0);
    QCOMPARE(f.state.ProcessedSize, processed);
    QCOMPARE(f.state.TotalSize, static_cast<long double>(0));
}

void TestDirectoryWalk::folderThatCannotBeListedIsPassedOver()
{
    Fixture f;
    f.walk.beginPass();
    f.walk.WalkDirectory(f.tree.path("no-such-folder"), Pass::Count);
    f.walk.WalkDirectory(f.tree.file("a-file", "x"), Pass::Count);
    f.walk.WalkDirectory(std::string(), Pass::Count);
    QVERIFY(f.view.rows.empty());
    QCOMPARE(f.state.TotalSize, static_cast<long double>(0));
}

void TestDirectoryWalk::oddNamesAreHashedAndGrouped()
{
    Fixture f;
    const std::string names[] = {"bad-\xff\xfe-utf8", "new\nline", "semi;colon&amp<lt", "caf\xc3\xa9"};
    for (const std::string& name : names)
        f.tree.file("d/" + name, "identical content");
    f.count({});
    f.hash();
    QCOMPARE(f.recorder.duplicates.size(), 3u);
    std::vector<std::string> seen = {f.recorder.duplicates[0].firstPath};
    for (const RecordedDuplicate& d : f.recorder.duplicates) {
        QCOMPARE(d.firstPath, seen.front());
        seen.push_back(d.currentPath);
    }
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(f.tree.path("d/" + name));
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(seen, expected);
}

void TestDirectoryWalk::deepTreeIsWalkedWhole()
{
    Fixture f;
    // Deeper than a walk that recursed once per level could go, and than the
    // descriptors a process may hold at once; the bottom file's path is
    // longer than any path the system takes.
    TestTree tree(memoryTempFolder());
    const std::string top = tree.file("top.txt", "same content");
    const std::string bottom = tree.deepFile("deep", 30000, "d", "bottom.txt", "same content");
    QVERIFY(bottom.size() > PATH_MAX);
    f.walk.beginPass();
    f.walk.WalkDirectory(tree.root(), Pass::Count);
    QCOMPARE(f.state.TotalSize, static_cast<long double>(24));
    f.walk.beginPass();
    f.walk.WalkDirectory(tree.root(), Pass::Hash);
    QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
    QCOMPARE(f.recorder.duplicates.size(), 1u);
    const RecordedDuplicate& found = f.recorder.duplicates.front();
    QVERIFY(std::set<std::string>({found.firstPath, found.currentPath}) == std::set<std::string>({top, bottom}));
}

void TestDirectoryWalk::largeFolderIsListedWhole()
{
    // Far more entries, with long names, than one read of a folder gives:
    // every batch must be taken, the records of each walked to their end.
    Fixture f;
    constexpr int kFiles = 2000;
    long double total = 0;
    for (int i = 1; i <= kFiles; ++i) {
        const std::string name = std::string(150, 'n') + std::to_string(i);
        f.tree.file("many/" + name, std::string(static_cast<std::size_t>(i), 'x'));
        total += i;
    }
    f.tree.file("many/" + std::string(200, 's') + "/copy", std::string(kFiles, 'x'));
    QCOMPARE(f.count({}), total + kFiles);
    f.hash();
    QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
    QCOMPARE(f.recorder.duplicates.size(), 1u);
}

void TestDirectoryWalk::fewDescriptorsStillReachEveryFolder_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("as many folders open as the limit advises") << 0;
    QTest::newRow("more than the limit allows: the walk finds out") << 64;
}

void TestDirectoryWalk::fewDescriptorsStillReachEveryFolder()
{
    QFETCH(int, window);
    Fixture f;
    f.walk.setFolderWindow(static_cast<std::size_t>(window));
    const std::string content = "same content";
    f.tree.file("top.txt", content);
    f.tree.deepFile("deep", 500, "d", "middle.txt", content);
    f.tree.deepFile("deep", 1000, "d", "bottom.txt", content);
    // Room for the standard streams, the index's working folder and lock,
    // and the few the walk and the index open at a time.
    DescriptorLimit limit(16);
    QVERIFY(limit.lowered());
    QCOMPARE(f.count({}), static_cast<long double>(3 * content.size()));
    f.hash();
    QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
    QCOMPARE(f.recorder.duplicates.size(), 2u);
}

void TestDirectoryWalk::folderLeftWhileWalkedBelowIt_data()
{
    QTest::addColumn<bool>("replaceFolder");
    QTest::addColumn<bool>("removeFolder");
    QTest::addColumn<QString>("reason");
    // The walk is in p/q and p was let go; q is moved out of the tree, so
    // its ".." no longer leads back to p.
    QTest::newRow("q moved out: p is found from the top and walked on") << false << false << QString();
    QTest::newRow("q moved out, p replaced: the rest of p is left")
        << true << false << QString::fromUtf8(FolderStack::kReplacedText);
    QTest::newRow("q moved out, p gone: the rest of p is left")
        << false << true << QString::fromUtf8(std::strerror(ENOENT));
}

void TestDirectoryWalk::folderLeftWhileWalkedBelowIt()
{
    QFETCH(bool, replaceFolder);
    QFETCH(bool, removeFolder);
    QFETCH(QString, reason);
    Fixture f;
    TestTree elsewhere;
    // Sizes tell which files were handled: p's files 1 to 512 bytes, the one
    // in p/q 1,024, the one beside p 2,048.
    for (unsigned i = 0; i < 10; ++i)
        f.tree.file("p/r" + std::to_string(i), patternBytes(std::size_t(1) << i, i));
    f.tree.file("p/q/deep", patternBytes(1024, 10));
    f.tree.file("z", patternBytes(2048, 11));
    const auto sizeOf = [](const std::vector<std::string>& names) {
        return std::accumulate(names.begin(), names.end(), 0, [](int sum, const std::string& name) {
            return name == "q" ? sum : sum + (1 << std::stoi(name.substr(1)));
        });
    };
    const int before = sizeOf(namesAround(f.tree.path("p"), "q", false));
    const int after = sizeOf(namesAround(f.tree.path("p"), "q", true));

    bool acted = false;
    f.walkFs.onOpen = [&](DirectoryListing&, const std::string& name) {
        if (acted || name != "deep")
            return;
        acted = true;
        QCOMPARE(rename(f.tree.path("p/q").c_str(), elsewhere.path("q").c_str()), 0);
        if (replaceFolder || removeFolder)
            QCOMPARE(rename(f.tree.path("p").c_str(), elsewhere.path("p").c_str()), 0);
        if (replaceFolder)
            f.tree.file("p/r9", "not walked: another folder");
    };
    f.walk.setFolderWindow(1);
    f.hash();
    QVERIFY(acted);
    if (reason.isEmpty()) {
        QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
        QCOMPARE(f.state.ProcessedSize, static_cast<long double>(before + 1024 + after + 2048));
        return;
    }
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, std::string("Can not read this folder"));
    QCOMPARE(row.file, f.tree.path("p/"));
    QCOMPARE(QString::fromStdString(row.comment), reason);
    QCOMPARE(f.state.ProcessedSize, static_cast<long double>(before + 1024 + 2048));
}

void TestDirectoryWalk::folderThatCannotBeOpenedIsReported_data()
{
    QTest::addColumn<FolderChange>("change");
    QTest::addColumn<bool>("deniesAccess");
    QTest::addColumn<QString>("reason");
    const FolderChange moveOut = [](TestTree& tree, const std::string& name, TestTree& elsewhere) {
        QCOMPARE(rename(tree.path(name).c_str(), elsewhere.path(name).c_str()), 0);
    };
    QTest::newRow("swapped for a symbolic link")
        << FolderChange([moveOut](TestTree& tree, const std::string& name, TestTree& elsewhere) {
               moveOut(tree, name, elsewhere);
               tree.symlink(name, elsewhere.path(name));
           })
        << false << QString::fromUtf8(std::strerror(ENOTDIR));
    QTest::newRow("swapped for a file") << FolderChange([moveOut](TestTree& tree, const std::string& name,
                                                                  TestTree& elsewhere) {
        moveOut(tree, name, elsewhere);
        tree.file(name, "a file now");
    }) << false << QString::fromUtf8(std::strerror(ENOTDIR));
    QTest::newRow("removed") << moveOut << false << QString::fromUtf8(std::strerror(ENOENT));
    QTest::newRow("access denied stays silent") << FolderChange([](TestTree& tree, const std::string& name, TestTree&) {
        QCOMPARE(chmod(tree.path(name).c_str(), 0), 0);
    }) << true << QString();
}

void TestDirectoryWalk::folderThatCannotBeOpenedIsReported()
{
    QFETCH(FolderChange, change);
    QFETCH(bool, deniesAccess);
    QFETCH(QString, reason);
    if (deniesAccess && geteuid() == 0)
        QSKIP("access is never denied to the superuser");
    Fixture f;
    TestTree elsewhere;
    f.tree.file("a/file", "a");
    f.tree.file("b/file", "b");
    // With one folder open at a time, the top folder's entries were read
    // ahead before the walk went down into the first of a and b; the other
    // one changes before the walk comes back for it.
    std::string other;
    const FileIdentity a = stampOf(f.tree.path("a")).identity;
    f.walkFs.onOpen = [&](DirectoryListing& folder, const std::string&) {
        if (!other.empty())
            return;
        other = folder.identity() == a ? "b" : "a";
        change(f.tree, other, elsewhere);
    };
    f.walk.setFolderWindow(1);
    f.hash();
    QVERIFY(!other.empty());
    QCOMPARE(f.state.ProcessedSize, static_cast<long double>(1));
    if (reason.isEmpty()) {
        QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
        return;
    }
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, std::string("Can not read this folder"));
    QCOMPARE(row.file, f.tree.path(other + "/"));
    QCOMPARE(QString::fromStdString(row.comment), reason);
}

void TestDirectoryWalk::listingThatFailsMidwayIsReported_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("window");
    // With one folder open at a time, the failing folder is read ahead when
    // the walk goes down into sub, and the failure waits for the walk to
    // come back up.
    for (const int window : {64, 1}) {
        const std::string suffix = " (" + std::to_string(window) + " open)";
        QTest::newRow(("the listed folder" + suffix).c_str()) << QString() << window;
        QTest::newRow(("a subfolder" + suffix).c_str()) << QStringLiteral("a/") << window;
    }
}

void TestDirectoryWalk::listingThatFailsMidwayIsReported()
{
    QFETCH(QString, failing);
    QFETCH(int, window);
    Fixture f;
    const std::string folder = f.tree.path(failing.toStdString());
    f.tree.file(failing.toStdString() + "sub/inside", patternBytes(1000, 1));
    FailingListingFileSystem fs(f.temp.root(), folder);
    FileSignature signature(fs, f.activity);
    SignatureIndex index(fs, f.activity, f.recorder, f.state);
    HashingStage stage(f.activity, f.state, signature, index);
    DirectoryWalk walk(fs, f.activity, f.state);
    walk.setHashingStage(&stage);
    walk.setFolderWindow(static_cast<std::size_t>(window));
    walk.beginRun();
    walk.beginPass();
    walk.WalkDirectory(f.tree.root(), Pass::Hash);

    // What came before the failure was walked; the folder is not taken as
    // read to its end.
    QCOMPARE(f.state.ProcessedSize, static_cast<long double>(1000));
    QVERIFY(walk.foldersUnread());
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, std::string("Can not read this folder"));
    QCOMPARE(row.file, folder);
    QCOMPARE(row.comment, errnoError(EIO).message);
}

void TestDirectoryWalk::treeChangedAfterTheCount_data()
{
    QTest::addColumn<FolderChange>("change");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<bool>("dense");
    // The hash pass goes through what the count pass recorded of "d",
    // which holds a third copy of keep/one and a file of its own. Folders of
    // few files are reached by paths from the top, those of many by name in
    // each folder opened once.
    const FolderChange moveOut = [](TestTree& tree, const std::string& name, TestTree& elsewhere) {
        QCOMPARE(rename(tree.path(name).c_str(), elsewhere.path(name).c_str()), 0);
    };
    for (const bool dense : {false, true}) {
        const std::string prefix = dense ? "many files a folder, " : "";
        QTest::newRow((prefix + "a file removed: passed over as a listing would").c_str())
            << FolderChange([](TestTree& tree, const std::string& name, TestTree&) {
                   QCOMPARE(unlink(tree.path(name + "/f").c_str()), 0);
               })
            << QString() << 1 << dense;
        QTest::newRow((prefix + "a file replaced: the new one is taken as a listing would").c_str())
            << FolderChange([](TestTree& tree, const std::string& name, TestTree&) {
                   QCOMPARE(unlink(tree.path(name + "/f").c_str()), 0);
                   tree.file(name + "/f", "same content");
               })
            << QString() << 2 << dense;
        QTest::newRow((prefix + "a folder swapped for a link to where it went").c_str())
            << FolderChange([moveOut](TestTree& tree, const std::string& name, TestTree& elsewhere) {
                   moveOut(tree, name, elsewhere);
                   tree.symlink(name, elsewhere.path(name));
               })
            << QString::fromUtf8(std::strerror(ENOTDIR)) << 1 << dense;
        QTest::newRow((prefix + "a folder replaced by another of the same names").c_str())
            << FolderChange([moveOut](TestTree& tree, const std::string& name, TestTree& elsewhere) {
                   moveOut(tree, name, elsewhere);
                   tree.file(name + "/f", "same content");
                   tree.file(name + "/g", "its own");
               })
            << QString::fromUtf8(FolderStack::kReplacedText) << 1 << dense;
        QTest::newRow((prefix + "a folder removed").c_str())
            << moveOut << QString::fromUtf8(std::strerror(ENOENT)) << 1 << dense;
    }
}

void TestDirectoryWalk::treeChangedAfterTheCount()
{
    QFETCH(FolderChange, change);
    QFETCH(QString, reason);
    QFETCH(int, duplicates);
    QFETCH(bool, dense);
    Fixture f;
    TestTree elsewhere;
    f.tree.file("keep/one", "same content");
    f.tree.file("keep/two", "same content");
    f.tree.file("d/f", "same content");
    f.tree.file("d/g", "its own");
    for (int i = 0; dense && i < 12; ++i)
        f.tree.file("keep/more " + std::to_string(i), "unique " + std::to_string(i));
    f.count({});
    QVERIFY(f.walk.recorded(f.tree.root()));
    change(f.tree, "d", elsewhere);
    f.hash();

    QCOMPARE(static_cast<int>(f.recorder.duplicates.size()), duplicates);
    // Nothing was read through the link, nor from where the folder went.
    for (const RecordedDuplicate& d : f.recorder.duplicates) {
        QVERIFY(!d.currentPath.starts_with(elsewhere.root()));
        QCOMPARE(d.currentStamp, stampOf(d.currentPath));
    }
    if (reason.isEmpty()) {
        QVERIFY2(f.view.rows.empty(), rowsText(f.view.rows).c_str());
        return;
    }
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, std::string("Can not read this folder"));
    QCOMPARE(row.file, f.tree.path("d/"));
    QCOMPARE(QString::fromStdString(row.comment), reason);
    QVERIFY(f.walk.foldersUnread());
}

void TestDirectoryWalk::recordOverItsBudgetGivesTheSameResults_data()
{
    QTest::addColumn<bool>("kept");
    QTest::newRow("recorded: the hash pass lists nothing again") << true;
    QTest::newRow("over its budget: the hash pass walks the disk") << false;
}

void TestDirectoryWalk::recordOverItsBudgetGivesTheSameResults()
{
    QFETCH(bool, kept);
    Fixture f;
    for (int i = 0; i < 30; ++i) {
        const std::string folder = "f" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/";
        f.tree.file(folder + "n" + std::to_string(i), patternBytes(100 + static_cast<std::size_t>(i % 5), i % 5));
    }
    f.tree.hardlink("f0/second-name", f.tree.path("f0/s0/n0"));
    f.tree.symlink("f1/link", f.tree.path("f2"));
    f.tree.file("f3/sub/inside", patternBytes(100, 0));
    // Listed from the disk at each pass: a folder that cannot be read gives
    // its row in the count and in the hash pass alike.
    FailingListingFileSystem failing(f.temp.root(), f.tree.path("f3/"));
    DirectoryWalk walk(failing, f.activity, f.state);
    walk.setHashingStage(&f.stage);
    if (!kept)
        walk.setRecordBudget(1);
    walk.beginRun();
    walk.beginPass();
    walk.WalkDirectory(f.tree.root(), Pass::Count);
    QCOMPARE(walk.recorded(f.tree.root()), kept);
    const std::size_t countRows = f.view.rows.size();
    QCOMPARE(countRows, 1u);
    const int countRead = failing.entriesRead;
    walk.beginPass();
    walk.WalkDirectory(f.tree.root(), Pass::Hash);
    QCOMPARE(failing.entriesRead == countRead, kept);

    // The same groups, in the same order, and the same rows, as the walk of
    // the disk gives.
    std::vector<std::string> found;
    for (const RecordedDuplicate& d : f.recorder.duplicates)
        found.push_back(d.firstPath + " <- " + d.currentPath);
    Fixture disk;
    FailingListingFileSystem diskFs(disk.temp.root(), f.tree.path("f3/"));
    SignatureIndex index(diskFs, disk.activity, disk.recorder, disk.state);
    HashingStage stage(disk.activity, disk.state, disk.signature, index);
    DirectoryWalk diskWalk(diskFs, disk.activity, disk.state);
    diskWalk.setHashingStage(&stage);
    disk.state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    diskWalk.beginPass();
    diskWalk.WalkDirectory(f.tree.root(), Pass::Hash);
    std::vector<std::string> expected;
    for (const RecordedDuplicate& d : disk.recorder.duplicates)
        expected.push_back(d.firstPath + " <- " + d.currentPath);
    QCOMPARE(found, expected);
    QVERIFY(!found.empty());
    QCOMPARE(rowsText({f.view.rows.begin() + static_cast<std::ptrdiff_t>(countRows), f.view.rows.end()}),
             rowsText(disk.view.rows));
}

QTEST_GUILESS_MAIN(TestDirectoryWalk)
#include "TestDirectoryWalk.moc"

// The walk of one listed folder: which files take part, links and special
// files, the run's own working folder, and where a stop takes effect.
#include "engine/DirectoryWalk.h"
#include "engine/FileTypeFilter.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RecordingRecorder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace mff;
using namespace mff::test;

namespace {

struct Fixture : EngineFixture
{
    RecordingRecorder recorder;
    RunState state;
    FileSignature signature{fs, activity};
    SignatureIndex index{fs, activity, recorder, state};
    DirectoryWalk walk{fs, activity, state, signature, index};

    Fixture() { state.WorkingFolder = index.MakeWorkingFolderName(".~MorvaneFilesFinder/"); }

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

} // namespace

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
    void stopEndsAfterTheEntryUnderWork();
    void folderThatCannotBeListedIsPassedOver();
    void oddNamesAreHashedAndGrouped();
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
    DirectoryWalk walk(insideFs, f.activity, f.state, f.signature, index);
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

void TestDirectoryWalk::stopEndsAfterTheEntryUnderWork()
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.tree.file("f" + std::to_string(i), std::string(100 + static_cast<std::size_t>(i), 'x'));
    // Stop while the first file is hashed.
    f.view.onPump = [&] {
        if (f.activity.CurrentOperation().starts_with("Processing file") && !f.activity.StopRequested())
            f.activity.Stop1Click();
    };
    f.hash();
    QCOMPARE(f.state.IndexFileCount, 1);

    // With the flag still set, a folder still gets its first entry handled:
    // one file when the listing starts with a file, none when with "." or "..".
    f.view.onPump = nullptr;
    TestTree other;
    for (int i = 0; i < 5; ++i)
        other.file("g" + std::to_string(i), std::string(200 + static_cast<std::size_t>(i), 'y'));
    const std::string first = firstListedName(other.root());
    f.state.IndexFileCount = 0;
    f.walk.beginPass();
    f.walk.WalkDirectory(other.root(), Pass::Hash);
    QCOMPARE(f.state.IndexFileCount, (first == "." || first == "..") ? 0 : 1);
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

QTEST_GUILESS_MAIN(TestDirectoryWalk)
#include "TestDirectoryWalk.moc"

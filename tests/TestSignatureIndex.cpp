// The on-disk signature index: insertion, look-up of the first path, the
// release of the working folder, and paths of any bytes.
#include "engine/PosixFileSystem.h"
#include "engine/SignatureIndex.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RecordingRecorder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <sys/stat.h>

using namespace mff;
using mff::test::EngineFixture;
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

bool isDirectory(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

class TestSignatureIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workingFolderName();
    void layout_data();
    void layout();
    void laterFilesPairWithTheFirst();
    void pathsComeBackByteForByte_data();
    void pathsComeBackByteForByte();
    void stampsTravelWithThePaths();
    void sameFileUnderASecondPathIsNoDuplicate();
    void releaseCountsDown();
    void indexThatCannotBeWrittenRaises();
};

void TestSignatureIndex::workingFolderName()
{
    Fixture f;
    const std::string first = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    const std::string second = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    QVERIFY(first != second);
    for (const std::string& name : {first, second}) {
        QVERIFY(name.starts_with(f.temp.root() + "~"));
        QVERIFY(name.ends_with(".~MorvaneFilesFinder/"));
        QVERIFY(!isDirectory(name)); // made with the first index file, not before
        const std::string stem = name.substr(0, name.size() - std::string(".~MorvaneFilesFinder/").size());
        QVERIFY2(f.fs.fileExists(stem + ".TMP"), "the placeholder stays beside it");
    }
}

void TestSignatureIndex::layout_data()
{
    QTest::addColumn<int>("pieceLength");
    QTest::addColumn<QString>("relative");
    QTest::newRow("4-character pieces, 8 levels")
        << 4 << QStringLiteral("A0B1/C2D3/E4F5/A6B7/C8D9/E0F1/A2B3/C4D5/A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5");
    QTest::newRow("8-character pieces, 4 levels")
        << 8 << QStringLiteral("A0B1C2D3/E4F5A6B7/C8D9E0F1/A2B3C4D5/A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5");
}

void TestSignatureIndex::layout()
{
    QFETCH(int, pieceLength);
    QFETCH(QString, relative);
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    f.index.setPieceLength(pieceLength);
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/data/first"));
    std::string content;
    QVERIFY(f.fs.readWholeFile(f.state.WorkingFolder + relative.toStdString(), content, nullptr));
    RecordedFile first;
    QVERIFY(DecodeIndexEntry(content, first));
    QCOMPARE(first.path, std::string("/data/first"));
    QCOMPARE(f.state.IndexFileCount, 1);
}

void TestSignatureIndex::laterFilesPairWithTheFirst()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    f.state.CurrentFileSize = 42;
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/first"));
    QVERIFY(!f.index.LookupOrInsertSignature(kSigB, "/other"));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/second"));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/third"));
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
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    const std::string first = path.toStdString();
    QVERIFY(!f.index.LookupOrInsertSignature(kSigB, first));
    QVERIFY(f.index.LookupOrInsertSignature(kSigB, "/later"));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, first);
}

void TestSignatureIndex::stampsTravelWithThePaths()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    const FileStamp first{{7, 11}, 5, 1700000000123456789LL};
    const FileStamp later{{7, 12}, 5, -3};
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/a\n1 2 3 4\n", first));
    QVERIFY(f.index.LookupOrInsertSignature(kSigA, "/b", later));
    QCOMPARE(f.recorder.duplicates.at(0).firstPath, std::string("/a\n1 2 3 4\n"));
    QCOMPARE(f.recorder.duplicates.at(0).firstStamp, first);
    QCOMPARE(f.recorder.duplicates.at(0).currentStamp, later);
}

void TestSignatureIndex::sameFileUnderASecondPathIsNoDuplicate()
{
    // A file moved from one listed folder to another during the run is met
    // twice; it must not become its own duplicate.
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    const FileStamp stamp{{7, 11}, 5, 100};
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/one/file", stamp));
    QVERIFY(!f.index.LookupOrInsertSignature(kSigA, "/two/file", stamp));
    QVERIFY(f.recorder.duplicates.empty());
    QCOMPARE(f.state.IndexFileCount, 1);
}

void TestSignatureIndex::releaseCountsDown()
{
    Fixture f;
    f.state.WorkingFolder = f.index.MakeWorkingFolderName(".~MorvaneFilesFinder/");
    const std::vector<std::string> signatures = {kSigA, kSigB, "FFFF0000FFFF0000FFFF0000FFFF0000",
                                                 "A0B1C2D3000000000000000000000000"};
    for (const std::string& s : signatures)
        f.index.LookupOrInsertSignature(s, "/p/" + s);
    QCOMPARE(f.state.IndexFileCount, 4);
    f.state.ReleaseRemaining = f.state.IndexFileCount;
    f.view.progress.clear();

    f.index.ReleaseWorkingFolder(f.state.WorkingFolder);

    QVERIFY(!isDirectory(f.state.WorkingFolder));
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

void TestSignatureIndex::indexThatCannotBeWrittenRaises()
{
    Fixture f;
    // A working folder below a regular file can never be created.
    f.state.WorkingFolder = f.tree.file("plain-file", "x") + "/work/";
    QVERIFY_THROWS_EXCEPTION(IndexError, f.index.LookupOrInsertSignature(kSigA, "/first"));
    QCOMPARE(f.state.IndexFileCount, 0);
    QVERIFY(f.recorder.duplicates.empty());
}

QTEST_GUILESS_MAIN(TestSignatureIndex)
#include "TestSignatureIndex.moc"

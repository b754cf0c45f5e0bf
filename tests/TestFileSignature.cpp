// SPDX-License-Identifier: MIT
// Reading a file in 64 KiB pieces: piece sizes, the per-file progress, the
// failure rows, and files that change or are not regular files.
#include "engine/hash/FileSignature.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using mff::test::RecordingView;
using mff::test::TestTree;

namespace {

// Counts the bytes of every read, to show the piece sizes.
class CountingFileSystem : public PosixFileSystem
{
public:
    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override
    {
        auto inner = PosixFileSystem::openForRead(path, error);
        if (!inner)
            return nullptr;
        return std::make_unique<Counting>(std::move(inner), pieces);
    }
    std::vector<std::size_t> pieces;

private:
    class Counting : public ReadableFile
    {
    public:
        Counting(std::unique_ptr<ReadableFile> inner, std::vector<std::size_t>& pieces)
            : m_inner(std::move(inner)), m_pieces(pieces)
        {}
        std::int64_t currentSize(SysError* error) override { return m_inner->currentSize(error); }
        bool status(FileStatus& status, SysError* error) override { return m_inner->status(status, error); }
        std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
        {
            // Every piece starts at a multiple of 65,536; a stray offset shows
            // as a piece size of 0 in the comparison.
            m_pieces.push_back(offset % 65536 == 0 ? length : 0);
            return m_inner->readAt(buffer, length, offset, error);
        }

    private:
        std::unique_ptr<ReadableFile> m_inner;
        std::vector<std::size_t>& m_pieces;
    };
};

// One file system, log and MD5 state per test, as a run would have them.
struct Fixture
{
    TestTree tree;
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    CountingFileSystem fs;
    FileSignature signature{fs, activity};
};

// The one row a file that cannot be read whole leaves in the log.
void checkFailureRow(const RecordingView& view, const std::string& path, const std::string& comment)
{
    QCOMPARE(view.rows.size(), 1u);
    QCOMPARE(view.rows[0].level, LogLevel::Warning);
    QCOMPARE(view.rows[0].info, std::string("Can not open this file"));
    QCOMPARE(view.rows[0].file, path);
    QCOMPARE(view.rows[0].comment, comment);
}

// Makes the entry a test reads, in the test's own tree.
using MakeEntry = std::function<std::string(TestTree&)>;

} // namespace

Q_DECLARE_METATYPE(MakeEntry)

class TestFileSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pieces_data();
    void pieces();
    void emptyFile();
    void failures_data();
    void failures();
    void fileCutShortWhileRead();
    void fileGrowingWhileRead();
    void fileRewrittenInPlaceWhileRead();
    void sameContentSameSignature();
};

void TestFileSignature::pieces_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QList<int>>("progress");
    QTest::newRow("3 bytes: one piece") << 3 << QList<int>{3} << QList<int>{0, 0};
    QTest::newRow("exactly 65,536: one piece") << 65536 << QList<int>{65536} << QList<int>{0, 0};
    QTest::newRow("65,537: two pieces") << 65537 << QList<int>{65536, 1} << QList<int>{0, 100, 0};
    QTest::newRow("200,000: four pieces")
        << 200000 << QList<int>{65536, 65536, 65536, 3392} << QList<int>{0, 33, 66, 98, 0};
}

void TestFileSignature::pieces()
{
    QFETCH(int, size);
    QFETCH(QList<int>, pieces);
    QFETCH(QList<int>, progress);
    Fixture f;
    const std::string path = f.tree.file("f.bin", mff::test::patternBytes(static_cast<std::size_t>(size), 7));

    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(result.Complete);
    QCOMPARE(result.text, mff::test::externalMd5(path));
    QCOMPARE(QList<int>(f.fs.pieces.begin(), f.fs.pieces.end()), pieces);
    const std::vector<int> positions = f.view.positions(ProgressBarId::File);
    QCOMPARE(QList<int>(positions.begin(), positions.end()), progress);
    QVERIFY(f.view.rows.empty());
}

void TestFileSignature::emptyFile()
{
    Fixture f;
    const std::string path = f.tree.file("empty", {});
    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(result.Complete);
    QCOMPARE(result.text, std::string("D41D8CD98F00B204E9800998ECF8427E"));
    QVERIFY(f.fs.pieces.empty());
    QVERIFY(f.view.rows.empty());
}

void TestFileSignature::failures_data()
{
    QTest::addColumn<MakeEntry>("make");
    QTest::addColumn<QString>("comment");
    QTest::newRow("missing file") << MakeEntry([](TestTree& t) { return t.path("missing"); })
                                  << QStringLiteral("No such file or directory");
    QTest::newRow("a FIFO never hangs") << MakeEntry([](TestTree& t) { return t.fifo("pipe"); })
                                        << QStringLiteral("Not a regular file");
    QTest::newRow("a symbolic link is not followed")
        << MakeEntry([](TestTree& t) { return t.symlink("link", t.file("target", "data")); })
        << QStringLiteral("Too many levels of symbolic links");
    QTest::newRow("a folder") << MakeEntry([](TestTree& t) { return t.folder("dir"); })
                              << QStringLiteral("Not a regular file");
}

void TestFileSignature::failures()
{
    QFETCH(MakeEntry, make);
    QFETCH(QString, comment);
    Fixture f;
    const std::string path = make(f.tree);

    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(!result.Complete);
    QCOMPARE(result.text, std::string("D41D8CD98F00B204E9800998ECF8427E"));
    checkFailureRow(f.view, path, comment.toStdString());
}

void TestFileSignature::fileCutShortWhileRead()
{
    Fixture f;
    const std::string path = f.tree.file("shrinking", mff::test::patternBytes(300000, 3));
    // Another program cuts the file short once the first piece is read,
    // inside the second.
    bool cut = false;
    f.view.onReport = [&] {
        if (cut || f.fs.pieces.size() != 1)
            return;
        cut = true;
        QCOMPARE(truncate(path.c_str(), 100000), 0);
    };
    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(cut);
    QVERIFY(!result.Complete);
    checkFailureRow(f.view, path, "The file was cut short while it was read");
    QCOMPARE(f.view.positions(ProgressBarId::File).back(), 0);

    // The next file is read whole: nothing leaks from the abandoned one.
    f.view.onReport = nullptr;
    const std::string other = f.tree.file("other", "abc");
    QCOMPARE(f.signature.ComputeFileSignature(other).text, std::string("900150983CD24FB0D6963F7D28E17F72"));
}

void TestFileSignature::fileGrowingWhileRead()
{
    Fixture f;
    const std::string path = f.tree.file("growing", mff::test::patternBytes(100000, 5));
    // It grows before its first piece is read.
    bool grown = false;
    f.view.onReport = [&] {
        if (grown || !f.fs.pieces.empty())
            return;
        grown = true;
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        QVERIFY(write(fd, "more", 4) == 4);
        close(fd);
    };
    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(grown);
    QVERIFY(!result.Complete);
    checkFailureRow(f.view, path, "The file changed size while it was read");
}

void TestFileSignature::fileRewrittenInPlaceWhileRead()
{
    Fixture f;
    const std::size_t size = 300000;
    const std::string path = f.tree.file("rewritten", mff::test::patternBytes(size, 11));
    const std::string twin = f.tree.file("twin", mff::test::patternBytes(size, 11));
    // The system moves a change time by its clock tick: let one pass since
    // the file was written, or a rewrite could leave the time as it was.
    QTest::qSleep(30);
    struct stat original
    {
    };
    QCOMPARE(stat(path.c_str(), &original), 0);
    // Another program writes other bytes over the file between the first two
    // pieces, then puts its modification time back: same size, same
    // modification time, other content.
    bool rewritten = false;
    f.view.onReport = [&] {
        if (rewritten || f.fs.pieces.size() != 1)
            return;
        rewritten = true;
        const int fd = open(path.c_str(), O_WRONLY);
        QVERIFY(fd >= 0);
        const std::string other = mff::test::patternBytes(size, 12);
        QCOMPARE(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
        const timespec times[2] = {original.st_atim, original.st_mtim};
        QCOMPARE(futimens(fd, times), 0);
        close(fd);
    };
    const Signature result = f.signature.ComputeFileSignature(path);
    QVERIFY(rewritten);
    QVERIFY(!result.Complete);
    checkFailureRow(f.view, path, "The file changed while it was read");
    struct stat after
    {
    };
    QCOMPARE(stat(path.c_str(), &after), 0);
    QCOMPARE(after.st_size, original.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, original.st_mtim.tv_nsec);

    // Its unchanged twin reads whole.
    f.view.onReport = nullptr;
    QVERIFY(f.signature.ComputeFileSignature(twin).Complete);
}

void TestFileSignature::sameContentSameSignature()
{
    Fixture f;
    const std::string content = mff::test::patternBytes(70000, 9);
    const std::string a = f.tree.file("one/a.jpg", content);
    const std::string b = f.tree.file("two/deeper/other name", content);
    const Signature first = f.signature.ComputeFileSignature(a);
    const Signature again = f.signature.ComputeFileSignature(a);
    const Signature second = f.signature.ComputeFileSignature(b);
    QCOMPARE(first.text, again.text);
    QCOMPARE(first.text, second.text);
    QCOMPARE(first.text.size(), 32u);
    QVERIFY(first.text.find_first_not_of("0123456789ABCDEF") == std::string::npos);
}

QTEST_GUILESS_MAIN(TestFileSignature)
#include "TestFileSignature.moc"

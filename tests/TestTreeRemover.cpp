// SPDX-License-Identifier: MIT
// The one remover of the index's trees: everything below the top folder goes
// but the entry kept, whatever the threads the system gives; no link is
// followed; what a rule refuses, and what lies too deep, stays with the
// folders above it.
#include "engine/index/TreeRemover.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/FailingThreadStarter.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <set>

using namespace mff;
using namespace mff::test;

class TestTreeRemover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removesAllButTheEntryKept_data();
    void removesAllButTheEntryKept();
    void whatARuleOrTheDepthRefusesStays();
};

void TestTreeRemover::removesAllButTheEntryKept_data()
{
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<unsigned>("started");
    QTest::newRow("one thread") << 1u << 1u;
    QTest::newRow("three threads") << 3u << 3u;
    QTest::newRow("three threads, one started") << 3u << 1u;
    QTest::newRow("none started") << 3u << 0u;
}

void TestTreeRemover::removesAllButTheEntryKept()
{
    QFETCH(unsigned, threads);
    QFETCH(unsigned, started);
    TestTree tree;
    TestTree elsewhere;
    const std::string outside = elsewhere.file("kept/only-copy", "the user's");
    tree.file("lock", "");
    tree.file("top", "x");
    for (const char* bucket : {"A0", "B1", "C2", "D3", "E4"})
        tree.file(std::string(bucket) + "/" + bucket + "-file", "y");
    tree.file("A0/inner/deeper", "z");
    tree.symlink("link", elsewhere.path("kept"));
    tree.symlink("B1/link", elsewhere.path("kept"));

    PosixFileSystem fs;
    const std::unique_ptr<DirectoryListing> top = fs.list(tree.root(), false, nullptr);
    QVERIFY(top);
    TreeRemover remover(threads, threadsFailingAfter(started));
    remover.keepAtTop("lock");
    int ticks = 0;
    QVERIFY(remover.removeContent(*top, [&ticks] { ++ticks; }));

    QCOMPARE(listingOrder(tree.root()), std::vector<std::string>{"lock"});
    // The files, the links among them, each counted once.
    QCOMPARE(remover.filesDone(), 9);
    QVERIFY(!remover.lastFile().empty());
    QVERIFY(ticks >= 3);
    std::string content;
    QVERIFY2(readContent(outside, content) && content == "the user's", "no link was followed");
}

void TestTreeRemover::whatARuleOrTheDepthRefusesStays()
{
    TestTree tree;
    tree.file("A0/refused", "x");
    tree.file("A0/taken", "x");
    tree.file("B1/taken", "x");
    tree.deepFile("deep", TreeRemover::kDeepestLevel + 2, "d", "bottom", "x");

    PosixFileSystem fs;
    const std::unique_ptr<DirectoryListing> top = fs.list(tree.root(), false, nullptr);
    QVERIFY(top);
    TreeRemover remover;
    remover.setRule([](const TreeRemover::Entry& entry) {
        // Asked of the folders too, with the folder each file is in.
        return entry.name != "refused" && (entry.level == 0 || !entry.folder.empty());
    });
    QVERIFY(!remover.removeContent(*top));

    QCOMPARE(listingOrder(tree.path("A0")), std::vector<std::string>{"refused"});
    const std::vector<std::string> left = listingOrder(tree.root());
    QCOMPARE(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{"A0", "deep"}));
    // Folders are entered down to the deepest level and no further.
    std::string path = tree.path("deep");
    for (int level = 0; level < TreeRemover::kDeepestLevel - 1; ++level)
        path += "/d";
    QCOMPARE(listingOrder(path), std::vector<std::string>{"d"});
}

QTEST_GUILESS_MAIN(TestTreeRemover)
#include "TestTreeRemover.moc"

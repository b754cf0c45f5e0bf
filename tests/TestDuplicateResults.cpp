// SPDX-License-Identifier: MIT
// The duplicate tree and the selection list as the engine fills them.
#include "results/DuplicateResults.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace mff;

namespace {

const std::string kSigA = "A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5";
const std::string kSigB = "0123456789ABCDEF0123456789ABCDEF";

// The two model testers are declared after results, so they are built after the models exist and
// destroyed before them. In QtTest mode they turn any model-consistency breach seen during a
// change into a test failure.
struct Fixture
{
    DuplicateResults results;
    QAbstractItemModelTester treeTester{&results.tree(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester listTester{&results.list(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// Collects the column-0 display text of every child row of parent, in row order.
QStringList texts(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r)
        out << model.index(r, 0, parent).data().toString();
    return out;
}

} // namespace

class TestDuplicateResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstDuplicateMakesRootGroupAndTwoRows();
    void laterFileJoinsItsGroupAtTheEnd();
    void groupsAreFoundByExactSignature();
    void rootStaysAloneWithoutDuplicates();
    void pathBytesAreKept();
    void removingGroupsKeepsLookupsRight();
};

void TestDuplicateResults::firstDuplicateMakesRootGroupAndTwoRows()
{
    Fixture f;
    QSignalSpy created(&f.results, &DuplicateResults::groupCreated);
    // The arguments are the signature, the new duplicate and the first file it matches. The size
    // is above the 32-bit range, so the list must keep it as a 64-bit value to show it in full.
    f.results.RecordDuplicate(kSigA, "/b", "/a", 5000000000LL);
    const DuplicateTreeModel& tree = f.results.tree();
    QCOMPARE(tree.rowCount(), 1);
    const QModelIndex root = tree.index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("MORVANE"));
    QCOMPARE(root.data(DuplicateTreeModel::IconIndexRole).toInt(), 1);
    QCOMPARE(texts(tree, root), QStringList{QString::fromStdString(kSigA)});
    const QModelIndex group = tree.index(0, 0, root);
    QCOMPARE(group.data(DuplicateTreeModel::IconIndexRole).toInt(), 2);
    // The first file comes before the duplicate that was recorded with it.
    QCOMPARE(texts(tree, group), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    QCOMPARE(tree.index(1, 0, group).data(DuplicateTreeModel::IconIndexRole).toInt(), 3);
    QCOMPARE(created.count(), 1);

    const SelectionListModel& list = f.results.list();
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.index(0, 0).data().toString(), QString::fromStdString(kSigA));
    QCOMPARE(list.index(0, 1).data().toString(), QStringLiteral("5000000000"));
    QCOMPARE(list.index(0, 2).data().toString(), QStringLiteral("/a"));
    // Only the duplicate row is checked. The row for the first file stays unchecked.
    QCOMPARE(list.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(list.index(1, 2).data().toString(), QStringLiteral("/b"));
    QCOMPARE(list.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void TestDuplicateResults::laterFileJoinsItsGroupAtTheEnd()
{
    Fixture f;
    f.results.RecordDuplicate(kSigA, "/a2", "/a1", 10);
    f.results.RecordDuplicate(kSigB, "/b2", "/b1", 20);
    // A second duplicate of an existing group adds only its own path. The first file "/a1" is not
    // listed again, so the list ends with five rows and the tree group with three files.
    f.results.RecordDuplicate(kSigA, "/a3", "/a1", 10);
    const DuplicateTreeModel& tree = f.results.tree();
    const QModelIndex groupA = tree.index(0, 0, tree.index(0, 0));
    QCOMPARE(texts(tree, groupA), (QStringList{QStringLiteral("/a1"), QStringLiteral("/a2"), QStringLiteral("/a3")}));
    // The list is in recording order, not grouped.
    QStringList paths;
    for (int r = 0; r < f.results.list().rowCount(); ++r)
        paths << f.results.list().index(r, 2).data().toString();
    QCOMPARE(paths, (QStringList{QStringLiteral("/a1"), QStringLiteral("/a2"), QStringLiteral("/b1"),
                                 QStringLiteral("/b2"), QStringLiteral("/a3")}));
    // Row 4 is the later "/a3" duplicate, checked like every duplicate row.
    QVERIFY(f.results.list().row(4).checked);
}

void TestDuplicateResults::groupsAreFoundByExactSignature()
{
    Fixture f;
    f.results.RecordDuplicate(kSigA, "/2", "/1", 1);
    // The lookup returns the group's row under the root, or -1 when no group matches.
    QCOMPARE(f.results.FindGroupNode(kSigA), 0);
    std::string lower = kSigA;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // kSigA contains letters, so its lowercase copy differs from it. The lookup must treat that
    // copy as a different signature.
    QCOMPARE(f.results.FindGroupNode(lower), -1);
    QCOMPARE(f.results.FindGroupNode(kSigB), -1);
}

void TestDuplicateResults::rootStaysAloneWithoutDuplicates()
{
    Fixture f;
    QVERIFY(!f.results.hasRootNode());
    f.results.EnsureRootNode();
    // The second call must not add another root row.
    f.results.EnsureRootNode();
    QCOMPARE(f.results.tree().rowCount(), 1);
    QVERIFY(!f.results.rootHasChild());
    f.results.clearResults();
    QVERIFY(!f.results.hasRootNode());
    QCOMPARE(f.results.tree().rowCount(), 0);
}

void TestDuplicateResults::pathBytesAreKept()
{
    Fixture f;
    // The path holds bytes that are not valid UTF-8 and ends in a newline. BytesRole must return
    // these bytes unchanged from both models.
    const std::string odd = "/d/\xff\xfe name\n";
    f.results.RecordDuplicate(kSigA, odd, "/d/first", 3);
    const DuplicateTreeModel& tree = f.results.tree();
    // The second file of the first group under the root is the odd path.
    const QModelIndex file = tree.index(1, 0, tree.index(0, 0, tree.index(0, 0)));
    QCOMPARE(file.data(DuplicateTreeModel::BytesRole).toByteArray().toStdString(), odd);
    QCOMPARE(f.results.list().index(1, 2).data(SelectionListModel::BytesRole).toByteArray().toStdString(), odd);
    QVERIFY(file.data().toString().contains(QChar(0xFFFD))); // display replaces what is not UTF-8
}

void TestDuplicateResults::removingGroupsKeepsLookupsRight()
{
    Fixture f;
    f.results.RecordDuplicate(kSigA, "/a2", "/a1", 1);
    f.results.RecordDuplicate(kSigB, "/b2", "/b1", 1);
    // The first file of group A is removed first, then the whole group. Group B then moves up to
    // row 0, and the lookup must follow it.
    f.results.tree().removeFile(0, 0);
    f.results.tree().removeGroup(0);
    QCOMPARE(f.results.FindGroupNode(kSigA), -1);
    QCOMPARE(f.results.FindGroupNode(kSigB), 0);
    const DuplicateTreeModel& tree = f.results.tree();
    QCOMPARE(texts(tree, tree.index(0, 0, tree.index(0, 0))),
             (QStringList{QStringLiteral("/b1"), QStringLiteral("/b2")}));
    // A new duplicate of B joins the moved group instead of creating a new one, giving three
    // files.
    f.results.RecordDuplicate(kSigB, "/b3", "/b1", 1);
    QCOMPARE(f.results.tree().group(0).files.size(), 3u);
}

QTEST_GUILESS_MAIN(TestDuplicateResults)
#include "TestDuplicateResults.moc"

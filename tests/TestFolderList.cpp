// SPDX-License-Identifier: MIT
// The folder list's drop rules.
#include "engine/walk/FolderList.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>

using namespace mff;
using mff::test::TestTree;

// Checks how dropped folders are merged into a folder list and how that list is ordered.
// drops_data gives rows of paths relative to a test tree. drops builds the tree on disk, turns
// each "|"-separated item into an absolute path, and runs addDroppedFolders on the "before" list.
// It then compares the result with the "after" list. sortIgnoresAsciiCase checks only the sign of
// ListaCompare's result.
class TestFolderList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drops_data();
    void drops();
    void sortIgnoresAsciiCase();
};

// Paths in the table are relative to a test tree holding the folders
// A, A/b, A/c, A/b/d, Ab, Z and the file A/file.txt; "|" separates items.
void TestFolderList::drops_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("after");
    QTest::newRow("twice in one drop is listed once") << QString() << QStringLiteral("Z|Z/") << QStringLiteral("Z/");
    QTest::newRow("upper case is kept, one separator added")
        << QString() << QStringLiteral("A") << QStringLiteral("A/");
    QTest::newRow("a subfolder of a listed folder adds nothing")
        << QStringLiteral("A/") << QStringLiteral("A/b/d") << QStringLiteral("A/");
    QTest::newRow("a parent replaces its listed subfolders")
        << QStringLiteral("A/b/|A/c/|Z/") << QStringLiteral("A") << QStringLiteral("A/|Z/");
    QTest::newRow("parent and child together, child first")
        << QString() << QStringLiteral("A/b|A") << QStringLiteral("A/");
    QTest::newRow("parent and child together, parent first")
        << QString() << QStringLiteral("A|A/b") << QStringLiteral("A/");
    QTest::newRow("a file is not listed") << QString() << QStringLiteral("A/file.txt") << QString();
    QTest::newRow("a missing folder is not listed") << QString() << QStringLiteral("nothing") << QString();
    // "Ab" starts with the same letter as the listed "A/", but it is not inside it, so the inside
    // test has to work on whole path components and not on a bare string prefix.
    QTest::newRow("a sibling sharing a prefix is not inside")
        << QStringLiteral("A/") << QStringLiteral("Ab") << QStringLiteral("A/|Ab/");
    // A/c/ sorts before Ab/ because, after the shared "A", the separator byte '/' is below any
    // letter, whichever case the letters are compared in.
    QTest::newRow("entries come out sorted")
        << QString() << QStringLiteral("Z|Ab|A/c") << QStringLiteral("A/c/|Ab/|Z/");
}

void TestFolderList::drops()
{
    QFETCH(QString, before);
    QFETCH(QString, dropped);
    QFETCH(QString, after);
    TestTree tree;
    for (const char* folder : {"A/b/d", "A/c", "Ab", "Z"})
        tree.folder(folder);
    tree.file("A/file.txt", "x");
    auto absolute = [&](const QString& items) {
        std::vector<std::string> out;
        for (const QString& item : items.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            out.push_back(tree.path(item.toStdString()));
        return out;
    };
    // addDroppedFolders edits this vector in place, so it is both the starting list and the
    // result.
    std::vector<std::string> list = absolute(before);
    // The real file system lets the rules tell folders from files and from missing paths, so the
    // tree's folders and A/file.txt have to exist before the call.
    PosixFileSystem fs;
    addDroppedFolders(list, absolute(dropped), fs);
    // An empty "after" column gives an empty vector, so those rows require that nothing was
    // listed.
    QCOMPARE(list, absolute(after));
}

void TestFolderList::sortIgnoresAsciiCase()
{
    // Case is ignored here: "b" against "A" compares as b against a, so the result is positive.
    QVERIFY(ListaCompare("/home/b/", "/home/A/") > 0);
    QVERIFY(ListaCompare("/home/a/", "/home/A/") == 0);
    // A folder sorts before the folders inside it, because a path that is a prefix of another
    // compares lower.
    QVERIFY(ListaCompare("/home/", "/home/a/") < 0);
}

QTEST_GUILESS_MAIN(TestFolderList)
#include "TestFolderList.moc"

// SPDX-License-Identifier: MIT
// The window's own item models under Qt's model tester while the window uses
// them: the folder list through drops, edits and "Clear list", the log
// through a whole search. Neither model moves or removes single rows: a drop
// that reorders or replaces entries resets the list, and the log only grows.
#include "tests/TestMainWindowFixture.h"
#include "tests/support/TestTree.h"
#include "ui/HintedView.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>

using namespace mff;
using mff::test::TestTree;
using mff::test::WindowFixture;

namespace {

constexpr auto kFatal = QAbstractItemModelTester::FailureReportingMode::Fatal;

void showExposed(WindowFixture& f)
{
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
}

} // namespace

class TestWindowModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderList();
    void log();
};

void TestWindowModels::folderList()
{
    TestTree tree;
    for (const char* folder : {"Photos/2019/May", "Photos/2020", "Music", "Films"})
        tree.folder(folder);
    WindowFixture f;
    FolderListModel& list = f.form->folderList();
    QAbstractItemModelTester tester(&list, kFatal);
    showExposed(f);

    // Added to an empty list, then entries that sort in between the others.
    f.form->WMDropFiles({tree.path("Photos/2019"), tree.path("Music")});
    f.form->WMDropFiles({tree.path("Photos/2020"), tree.path("Films")});
    QCOMPARE(list.entries(), (std::vector<std::string>{tree.path("Films/"), tree.path("Music/"),
                                                       tree.path("Photos/2019/"), tree.path("Photos/2020/")}));

    // Removed: a parent replaces its listed children.
    f.form->WMDropFiles({tree.path("Photos")});
    QCOMPARE(list.entries(),
             (std::vector<std::string>{tree.path("Films/"), tree.path("Music/"), tree.path("Photos/")}));

    // Edited in place through the list's own editor, and directly.
    auto* lista = f.child<HintedView>("Lista");
    lista->edit(list.index(0));
    auto* editor = lista->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!lista->isEditing());
    QCOMPARE(list.entries()[0], tree.path("Films/x"));
    QVERIFY(list.setData(list.index(2), QStringLiteral("/elsewhere/")));
    QCOMPARE(list.entries()[2], std::string("/elsewhere/"));

    // Reset: "Clear list", then a whole list at once.
    f.child<QPushButton>("SpeedButton2")->click();
    QCOMPARE(list.rowCount(), 0);
    list.setEntries({tree.path("Music/"), tree.path("Films/")});
    QCOMPARE(list.rowCount(), 2);
}

void TestWindowModels::log()
{
    // From empty, as a log starts.
    LogModel fresh;
    QAbstractItemModelTester freshTester(&fresh, kFatal);
    fresh.appendRow({"12:00:00", LogLevel::Ready, "Ready!", {}, {}});
    fresh.appendRow({"12:00:01", LogLevel::Error, "odd", "/caf\xE9", {}});
    QCOMPARE(fresh.rowCount(), 2);

    // The window's log, with its icons, through a search that finds a group
    // and a row whose path is not UTF-8.
    TestTree tree;
    tree.file("a/x.txt", "same");
    tree.file("b/y.txt", "same");
    tree.file("c/z.txt", "other");
    WindowFixture f;
    LogModel& log = f.form->log();
    QAbstractItemModelTester tester(&log, kFatal);
    showExposed(f);
    const int before = log.rowCount();
    f.form->folderList().setEntries({tree.root()});
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    f.form->BitBtn1Click();
    f.waitIdle();
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    QVERIFY(log.rowCount() > before + 1);
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
    f.form->activity().AddLogEntry(LogLevel::Warning, "odd", "/caf\xE9", "Operation: reading");
    QCOMPARE(f.lastRow().file, std::string("/caf\xE9"));
}

MFF_WINDOW_TEST_MAIN(TestWindowModels)
#include "TestWindowModels.moc"

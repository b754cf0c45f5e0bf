// SPDX-License-Identifier: MIT
// lvSelection's behaviour: the row stripes before and after a sort, the
// check-mark commands, the rebuild from the tree with its CurrentOperation
// texts and hint, opening a row's folder, and when pmList's items are on.
#include "platform/posix/PosixFileSystem.h"
#include "results/ResultsEditor.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestTree.h"
#include "ui/ResultsCommands.h"
#include "ui/SelectionStripes.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace mff;
using mff::test::RecordingView;
using mff::test::ScriptedDialogs;
using mff::test::TestTree;

namespace {

// Two distinct signatures, so rows recorded under each one form separate groups in the results.
const std::string kSigA = "A0000000000000000000000000000000";
const std::string kSigB = "0B000000000000000000000000000000";

// Members are built in the order they are declared. Activity needs view and clock, commands needs
// the window, results, busy state, file system and dialogs, and listTester needs results, so
// reordering these fields would hand constructors members that are not yet built.
struct Fixture
{
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    BusyState busy;
    PosixFileSystem fileSystem;
    ScriptedDialogs dialogs;
    QWidget window;
    // Each folder the commands ask to open, collected here so that a test can check it and nothing
    // is launched.
    std::vector<std::string> launched;
    // Each hint passed to the commands' hint setter, in order.
    std::vector<QString> hints;
    ResultsCommands commands{&window, activity, results, busy, fileSystem, dialogs, [this](const std::string& folder) {
                                 launched.push_back(folder);
                             }};
    // Checks the list model's consistency on every change for the whole life of the fixture, and
    // reports any breach as a failure of the running test.
    QAbstractItemModelTester listTester{&results.list(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The hint setter is installed after construction because the lambda captures this, so a test
    // sees every hint from its first command on.
    Fixture()
    {
        commands.setHintSetter([this](const QString& hint) { hints.push_back(hint); });
    }
    // The list shown as the window shows it, its Path column well in view.
    void attach(QTreeView& lvSelection)
    {
        // Column 0 is narrowed to 60 pixels so that the Path column, index 2, lies inside the 500
        // pixel wide view where a test can sample its pixels. setSelectionView lets the commands
        // read the view's selection.
        lvSelection.setRootIsDecorated(false);
        lvSelection.setModel(&results.list());
        lvSelection.header()->resizeSection(0, 60);
        lvSelection.resize(500, 300);
        commands.setSelectionView(&lvSelection);
    }
    // The checked flag of each row, in the list's current order.
    std::vector<bool> marks() const
    {
        std::vector<bool> out;
        for (const auto& row : results.list().rows())
            out.push_back(row.checked);
        return out;
    }
};

// Where the user double-clicks in the list of one row: the index the view
// hands over, after whatever the user selected first.
using DoubleClick = std::function<QModelIndex(QTreeView&)>;

} // namespace

Q_DECLARE_METATYPE(DoubleClick)

class TestSelectionList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stripesStayInPlaceAfterASort();
    void stripesTakeADarkPalettesRoles_data();
    void stripesTakeADarkPalettesRoles();
    void checkMarkCommands();
    void marksSetByHand();
    void keepRuleSetsEveryMark();
    void rebuildFromTheTree();
    void rebuildFromAnEmptyTree();
    void doubleClickOpensTheFolder_data();
    void doubleClickOpensTheFolder();
    void listCommandsEnabling_data();
    void listCommandsEnabling();
};

// The six paths run /p5 down to /p0, so an ascending sort on Path reverses the list. Pass 0 checks
// the stripes unsorted, the first click sorts ascending (row 0 is /p0), and the second click sorts
// descending (row 0 is /p5). Each pass expects white on even rows and pale blue on odd rows, so
// the stripes follow row position and not the data.
void TestSelectionList::stripesStayInPlaceAfterASort()
{
    Fixture f;
    for (int i = 0; i < 6; ++i)
        f.results.list().appendRow({kSigA, std::to_string(i), "/p" + std::to_string(5 - i), false, {}});
    QTreeView lvSelection;
    f.attach(lvSelection);
    lvSelection.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lvSelection));

    // The viewport is grabbed on each call, so the colour reflects the latest paint after a sort.
    // It is sampled 2 pixels inside the cell's right edge, at its vertical centre.
    const auto backgroundOfRow = [&](int row) {
        const QImage image = lvSelection.viewport()->grab().toImage();
        const QRect cell = lvSelection.visualRect(f.results.list().index(row, 2));
        // The far right of the Path cell holds no text.
        return QColor(image.pixel(cell.right() - 2, cell.center().y()));
    };
    const QColor paleBlue(238, 238, 255);
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 0; row < 6; ++row)
            QCOMPARE(backgroundOfRow(row), row % 2 ? paleBlue : QColor(Qt::white));
        if (pass == 2)
            break;
        f.commands.lvSelectionColumnClick(2);
        QCOMPARE(f.results.list().row(0).path, std::string(pass == 0 ? "/p0" : "/p5"));
    }
    // The delegate's static colour for an odd row must match what was painted.
    QCOMPARE(SelectionStripeDelegate::rowBackground(3), paleBlue);
}

// In the second case the alternate base equals the base, so the stripe is the base moved 8%
// towards the text colour. Per channel this is 30 + (220-30)*8/100 = 45 for red and green, and 30
// + (200-30)*8/100 = 43 for blue, with integer division.
void TestSelectionList::stripesTakeADarkPalettesRoles_data()
{
    QTest::addColumn<QColor>("alternateBase");
    QTest::addColumn<QColor>("stripe");
    QTest::newRow("its alternate base") << QColor(50, 50, 60) << QColor(50, 50, 60);
    // As Adwaita-Dark has it: the stripes must not vanish.
    QTest::newRow("alternate base same as base, a shade of the text")
        << QColor(30, 30, 30) << QColor(30 + 190 * 8 / 100, 30 + 190 * 8 / 100, 30 + 170 * 8 / 100);
}

void TestSelectionList::stripesTakeADarkPalettesRoles()
{
    QFETCH(QColor, alternateBase);
    QFETCH(QColor, stripe);
    Fixture f;
    for (int i = 0; i < 4; ++i)
        f.results.list().appendRow({kSigA, std::string(), "/p" + std::to_string(i), i % 2 == 0, {}});
    QTreeView lvSelection;
    f.attach(lvSelection);
    // Base (30,30,30) is the colour expected on even rows. The text colour (220,220,200) is the
    // one the path must be drawn in.
    QPalette dark = lvSelection.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, alternateBase);
    dark.setColor(QPalette::Text, QColor(220, 220, 200));
    lvSelection.setPalette(dark);
    lvSelection.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lvSelection));

    const QImage image = lvSelection.viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) {
        const QRect cell = lvSelection.visualRect(f.results.list().index(row, 2));
        QCOMPARE(QColor(image.pixel(cell.right() - 2, cell.center().y())), row % 2 ? stripe : QColor(30, 30, 30));
        // The path is written in the palette's text colour, not in black:
        // its strongest pixel is that colour, give or take the smoothing.
        QColor strongest;
        // The whole cell is scanned for its lightest pixel. On this dark base that pixel belongs
        // to the text, and a tolerance of 24 on red and blue allows for smoothing.
        for (int x = cell.left(); x < cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (QColor(image.pixel(x, y)).lightness() > strongest.lightness())
                    strongest = QColor(image.pixel(x, y));
        QVERIFY2(std::abs(strongest.red() - 220) < 24 && std::abs(strongest.blue() - 200) < 24,
                 qPrintable(strongest.name()));
    }
}

// Both duplicates share the first file /a, so the group holds three rows, not four. The first file
// starts unchecked and each later copy starts checked. Revert flips every mark, so applying it
// twice restores the recorded marks.
void TestSelectionList::checkMarkCommands()
{
    Fixture f;
    f.results.RecordDuplicate(kSigA, "/b", "/a", 3);
    f.results.RecordDuplicate(kSigA, "/c", "/a", 3);
    const std::vector<bool> recorded = {false, true, true};
    QCOMPARE(f.marks(), recorded);
    f.commands.RevertselectionClick();
    QCOMPARE(f.marks(), std::vector<bool>({true, false, false}));
    f.commands.RevertselectionClick();
    QCOMPARE(f.marks(), recorded);
    f.commands.SelectallClick();
    QCOMPARE(f.marks(), std::vector<bool>(3, true));
    f.commands.SelectnoneClick();
    QCOMPARE(f.marks(), std::vector<bool>(3, false));
}

void TestSelectionList::marksSetByHand()
{
    Fixture f;
    SelectionListModel& list = f.results.list();
    f.results.RecordDuplicate(kSigA, "/b", "/a", 3);
    QVERIFY(!list.marksSetByHand());
    // What the program sets is no hand change, nor a click that changes
    // nothing.
    list.setChecked(0, true);
    // Only column 0 carries a check box, so setting the check state on the Path column is refused.
    QVERIFY(!list.setData(list.index(0, 2), Qt::Unchecked, Qt::CheckStateRole));
    // Row 0 is already checked by setChecked. The call is accepted but changes nothing, so it does
    // not count as a hand change.
    QVERIFY(list.setData(list.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!list.marksSetByHand());
    // A box the user clicks is.
    QVERIFY(list.setData(list.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(list.marksSetByHand());
    // The rebuild puts the search's marks back; a command is the user's.
    f.commands.SelectonlyduplicatefilesClick();
    QVERIFY(!list.marksSetByHand());
    f.commands.RevertselectionClick();
    QVERIFY(list.marksSetByHand());
    // New rows (a new search) start without.
    list.clear();
    QVERIFY(!list.marksSetByHand());
}

// at() builds a recorded file of size 7 with the given modification time. Group A has /z/a/1 as
// its first file and /a/2 and /a/3 as copies. Group B has /b/1 first and /b/b/2 as its copy. The
// list holds five rows.
void TestSelectionList::keepRuleSetsEveryMark()
{
    Fixture f;
    auto at = [](const std::string& path, std::int64_t modifiedNs) {
        FileStamp stamp;
        stamp.size = 7;
        stamp.modifiedNs = modifiedNs;
        return RecordedFile{path, stamp};
    };
    // Two groups found interleaved; the list is then sorted by path,
    // descending, so that its order is not the order found.
    f.results.RecordDuplicate(kSigA, at("/a/2", 100), at("/z/a/1", 100), 7);
    f.results.RecordDuplicate(kSigB, at("/b/b/2", 50), at("/b/1", 90), 9);
    f.results.RecordDuplicate(kSigA, at("/a/3", 100), at("/z/a/1", 100), 7);
    f.commands.lvSelectionColumnClick(SelectionListModel::PathColumn);
    f.commands.lvSelectionColumnClick(SelectionListModel::PathColumn);
    const SelectionListModel& list = f.results.list();
    QVERIFY(list.row(0).path > list.row(1).path);
    auto unchecked = [&] {
        std::vector<std::string> paths;
        for (const auto& row : list.rows())
            if (!row.checked)
                paths.push_back(row.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    f.commands.SelectallClick();
    QVERIFY(list.marksSetByHand());

    // Counts dataChanged signals. One rule application is expected to emit a single signal for all
    // five rows.
    int changes = 0;
    connect(&list, &QAbstractItemModel::dataChanged, &list, [&] { ++changes; });
    // Equal times in group A: the copy found first, though listed last.
    f.commands.editor().applyKeepRule(KeepRule::Oldest);
    QCOMPARE(unchecked(), std::vector<std::string>({"/b/b/2", "/z/a/1"}));
    QCOMPARE(changes, 1);
    // A rule's marks are no hand-set marks.
    QVERIFY(!list.marksSetByHand());
    // In group A, /a/2 and /a/3 are both 4 characters long. The test expects /a/2, the copy found
    // earlier, even though the descending sort lists /a/3 above it. In group B, /b/1 (4
    // characters) beats /b/b/2 (6 characters).
    f.commands.editor().applyKeepRule(KeepRule::ShortestPath);
    QCOMPARE(unchecked(), std::vector<std::string>({"/a/2", "/b/1"}));
    // First keeps each group's first-found file: /z/a/1 and /b/1.
    f.commands.editor().applyKeepRule(KeepRule::First);
    QCOMPARE(unchecked(), std::vector<std::string>({"/b/1", "/z/a/1"}));
    // A keep rule changes marks only, never the row count.
    QCOMPARE(list.rowCount(), 5);
}

// Two sorts and a revert scramble the order and the marks. The rebuild must then restore the
// groups in signature order A, B, with each first file unchecked, later copies checked, and size
// texts empty.
void TestSelectionList::rebuildFromTheTree()
{
    Fixture f;
    f.results.RecordDuplicate(kSigA, "/a2", "/a1", 7);
    f.results.RecordDuplicate(kSigB, "/b2", "/b1", 9);
    f.results.RecordDuplicate(kSigA, "/a3", "/a1", 7);
    // Shuffle the list and its marks first.
    f.commands.lvSelectionColumnClick(2);
    f.commands.lvSelectionColumnClick(2);
    f.commands.RevertselectionClick();

    std::vector<std::string> operations;
    // The pump records the text current when it is called, so each entry is the text of the step
    // before. The first entry is empty, and the last step's text never appears in the list.
    f.commands.editor().setPump([&] { operations.push_back(f.activity.CurrentOperation()); });
    f.commands.SelectonlyduplicatefilesClick();

    std::vector<SelectionListModel::Row> expected = {{kSigA, "", "/a1", false, {}},
                                                     {kSigA, "", "/a2", true, {}},
                                                     {kSigA, "", "/a3", true, {}},
                                                     {kSigB, "", "/b1", false, {}},
                                                     {kSigB, "", "/b2", true, {}}};
    const auto& rows = f.results.list().rows();
    QCOMPARE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].signature, expected[i].signature);
        QCOMPARE(rows[i].sizeText, expected[i].sizeText);
        QCOMPARE(rows[i].path, expected[i].path);
        QCOMPARE(rows[i].checked, expected[i].checked);
    }
    // A pump before each group and each file; the text names the step
    // about to run, and the last text stays.
    const std::string a = "Loading List from " + kSigA + " with file ";
    const std::string b = "Loading List from " + kSigB + " with file ";
    // There are seven pump calls: one per group (2) plus one per file (5).
    QCOMPARE(operations, std::vector<std::string>({"", "Loading List from node " + kSigA, a + "/a1", a + "/a2",
                                                   a + "/a3", "Loading List from node " + kSigB, b + "/b1"}));
    QCOMPARE(f.activity.CurrentOperation(), b + "/b2");
    // One hint is set per rebuilt row, five in all.
    QCOMPARE(f.hints, std::vector<QString>(5, QStringLiteral("Double clic to open the container...")));
    // Every size text is empty now: a sort by "Size" keeps the order.
    f.commands.lvSelectionColumnClick(1);
    QCOMPARE(f.results.list().row(4).path, std::string("/b2"));
}

// A root with no groups rebuilds to an empty list. The stale row is dropped, and with no rows no
// hint is set.
void TestSelectionList::rebuildFromAnEmptyTree()
{
    Fixture f;
    f.results.EnsureRootNode();
    f.results.list().appendRow({kSigA, "1", "/stale", true, {}});
    f.commands.SelectonlyduplicatefilesClick();
    QCOMPARE(f.results.list().rowCount(), 0);
    QVERIFY(f.hints.empty());
}

void TestSelectionList::doubleClickOpensTheFolder_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<DoubleClick>("doubleClick");
    QTest::addColumn<bool>("opens");
    // Column 1 is not the Path column, so a double click anywhere on the row must resolve to that
    // row's path.
    const DoubleClick onTheRow = [](QTreeView& view) { return view.model()->index(0, 1); };
    QTest::newRow("a file in a folder") << true << onTheRow << true;
    // The view hands over an invalid index, so the command must fall back to the selected row.
    QTest::newRow("the row given by the selection") << true << DoubleClick([](QTreeView& view) {
        view.selectionModel()->select(view.model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return QModelIndex();
    }) << true;
    QTest::newRow("no selected row") << true << DoubleClick([](QTreeView&) { return QModelIndex(); }) << false;
    QTest::newRow("a file that has gone") << false << onTheRow << false;
}

void TestSelectionList::doubleClickOpensTheFolder()
{
    QFETCH(bool, fileThere);
    QFETCH(DoubleClick, doubleClick);
    QFETCH(bool, opens);
    TestTree dir;
    // The file name holds ;, & and <. The launched folder must be its parent, dir.path("sub"),
    // passed through unchanged.
    const std::string present = dir.file("sub/name;&<x", "x");
    Fixture f;
    f.results.list().appendRow({kSigA, "1", fileThere ? present : dir.path("sub/gone"), false, {}});
    QTreeView lvSelection;
    lvSelection.setModel(&f.results.list());
    f.commands.setSelectionView(&lvSelection);
    f.commands.lvSelectionDblClick(doubleClick(lvSelection));
    QCOMPARE(f.launched, opens ? std::vector<std::string>({dir.path("sub")}) : std::vector<std::string>());
}

// The list commands are enabled only when the list has rows and no search is under way.
void TestSelectionList::listCommandsEnabling_data()
{
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("rows and no search") << true << false << true;
    QTest::newRow("an empty list") << false << false << false;
    QTest::newRow("a search under way") << true << true << false;
}

void TestSelectionList::listCommandsEnabling()
{
    QFETCH(bool, hasRows);
    QFETCH(bool, searching);
    QFETCH(bool, enabled);
    Fixture f;
    if (hasRows)
        f.results.list().appendRow({kSigA, "1", "/x", false, {}});
    if (searching)
        f.busy.enter(BusyState::Task::Search);
    QCOMPARE(f.commands.listCommandsEnabled(), enabled);
}

QTEST_MAIN(TestSelectionList)
#include "TestSelectionList.moc"

// SPDX-License-Identifier: MIT
// The main window: its composition, the menus' enabling, the remembered file
// types and quick-search choice, the first log row, and a search run driven
// from the window: Start, Stop (also from the Tree page), Enter, closing, and
// what a second Start, a drop or "Clear list" do to a run under way; readable
// rows, panels and log columns; the log's and the tree's double-clicks and
// tree commands.
#include "tests/DeletionFixture.h"
#include "tests/TestMainWindowFixture.h"
#include "tests/support/TestTree.h"
#include "ui/ConfirmDeleteDialog.h"
#include "ui/HintedView.h"
#include "ui/ReadableItemDelegate.h"
#include "ui/StatusPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace mff;
using mff::test::TestTree;
using mff::test::WindowFixture;

namespace {

// Forty blanks: the text of the file and comment cells in the start-up log row, which the
// first-row test compares against.
const std::string kBlanks(40, ' ');

// A tree with one group of two identical text files and one single file.
struct DuplicateTree
{
    // Makes three files in the test tree. The two with equal content sit in different folders and
    // form the only group. The third has different content and a different size, so a full search
    // leaves it alone. first and second keep the paths that file() returns.
    DuplicateTree()
    {
        first = tree.file("a/x.txt", "same content");
        second = tree.file("b/y.txt", "same content");
        tree.file("c/z.txt", "other content");
    }
    TestTree tree;
    std::string first;
    std::string second;
};

// Starts a search and waits for its end; `during` runs once the search
// comes to list the first folder, while it waits there.
void startSearch(WindowFixture& f, std::vector<std::string> folders, const QString& types = QStringLiteral("txt"),
                 const std::function<void()>& during = {})
{
    // Read before the list is moved into the folder model on the next line. An empty list gives an
    // empty folder, which is passed on as the place to act at.
    const std::string first = folders.empty() ? std::string() : folders.front();
    // Entries are put straight into the folder model, not dropped. Whatever the list held before
    // is replaced, including any marks set on its entries.
    f.form->folderList().setEntries(std::move(folders));
    f.child<QLineEdit>("eFilesTypes")->setText(types);
    // With a `during` step, the fixture runs it while the search waits at the first folder.
    // Without one, the search runs straight to its end.
    if (during)
        f.searchActingAt(first, during);
    else
        f.search();
}

// Opens the menus and notes what they enable.
using Look = std::function<void()>;
// Brings the window to the moment a test looks at its menus, and looks.
using MenuMoment = std::function<void(WindowFixture&, const std::string& folder, const Look& look)>;
// What the user does to stop a run.
using StopGesture = std::function<void(WindowFixture&)>;

// Counts exact matches only, so "Ready!" and "Ready! " are different texts.
long countOf(const std::vector<std::string>& texts, const std::string& text)
{
    return std::count(texts.begin(), texts.end(), text);
}

// Keys go where the user's would: to the widget with the focus.
void pressKey(WindowFixture& f, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The focus widget can be null, for example when the window is not active. The form then takes
    // the key, so a test never clicks on nothing.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : f.form.get(), key, modifiers);
}

void showActive(WindowFixture& f)
{
    // Showing alone is not enough for keyboard tests: until the window is active, the application
    // may report no focus widget and keys would fall back to the form.
    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
}

} // namespace

// Registering the std::function aliases as metatypes lets them be data columns: addColumn and
// QFETCH need a type the meta-type system knows.
Q_DECLARE_METATYPE(MenuMoment)
Q_DECLARE_METATYPE(StopGesture)
// How the marks are changed before Enter starts the next search: a step on
// the window, of the same type as a stop gesture.
using MarkChange = StopGesture;

// QtTest runs each private slot as a test. A slot ending in _data fills the rows that the slot of
// the same name fetches, so that slot runs once per row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void composition();
    void startsOnTheActionPageWithTheFirstLogRow();
    void filesTypesAtFirstShow_data();
    void filesTypesAtFirstShow();
    void resetIsNotStored();
    void quickSearchIsRemembered();
    void keepRuleIsRememberedAndApplied();
    void protectedFolderFromTheFolderList();
    void menuEnabling_data();
    void menuEnabling();
    void searchFromTheWindow();
    void stopButtonStopsARunWhateverTheMenuSaid();
    void runRefusesStartAndClearAndKeepsDropsForLater();
    void closingDuringARunStopsItThenCloses();
    void oneThingAtATime_data();
    void oneThingAtATime();
    void stopsFromTheTreePage_data();
    void stopsFromTheTreePage();
    void enterPressesStartUnlessAnEntryIsEdited();
    void enterPressesStartWhateverWasClicked_data();
    void enterPressesStartWhateverWasClicked();
    void rowsFitTheirFont_data();
    void rowsFitTheirFont();
    void panelAndLogTimeFitTheFont_data();
    void panelAndLogTimeFitTheFont();
    void logColumnsStayInView();
    void progressAndPanelsShowTheLatestValues();
    void logDoubleClick_data();
    void logDoubleClick();
    void treeDoubleClickAndCommands();
    void listCommandsAreWired();
    void keyboardOpensMenusAndContextMenus();
    void newSearchAsksBeforeDroppingHandSetMarks_data();
    void newSearchAsksBeforeDroppingHandSetMarks();
    void logRowsAfterAnExportAndAFailedOpen();
    void logTextsRunOverEmptyCells();
    void windowsFitTheScreen();
    void folderListColumnFillsTheList();
};

// Checks every named menu item, then the keyboard letters within each menu.
void TestMainWindow::composition()
{
    // The menu items by name, with their captions and their letters for the
    // keyboard (marked by "&"); an empty caption is a separator. None has a
    // shortcut.
    const std::pair<const char*, const char*> actions[] = {
        {"AddFolder1", "&Add folder..."},
        {"Quit1", "&Quit"},
        {"Find1", "&Find duplicate files..."},
        {"Stop1", "&Stop finding..."},
        {"ShowactionsinTree", "Show actions in &Tree"},
        {"ShowactionsinList", "Show actions in &List"},
        {"About1", "&About"},
        {"Expandallnodes", "&Expand all nodes"},
        {"Collapseallnodes", "&Collapse all nodes"},
        {"ExporttoCSVfile", "Export to &CSV file"},
        {"ExporttoXMLfile", "Export to &XML file"},
        {"ExporttoJSONfile", "Export to &JSON file"},
        {"Selectonlyduplicatefiles", "Select &only duplicate files"},
        {"Selectall", "Select &all"},
        {"Selectnone", "Select &none"},
        {"Revertselection", "&Revert selection"},
        {"Deleteselectedfiles", "&Delete selected files"},
        {"Keepineachgroup", "&Keep in each group"},
        {"KeepFirst", "The &first file found"},
        {"KeepOldest", "The &oldest file"},
        {"KeepNewest", "The &newest file"},
        {"KeepShortestPath", "The &shortest path"},
        {"KeepLongestPath", "The lon&gest path"},
        {"KeepLeastDeep", "The &least deep file"},
        {"KeepDeepest", "The &deepest file"},
        {"N1", ""},
        {"N4", ""},
        {"N5", ""},
    };
    WindowFixture f;
    // For each entry the action must exist under that object name, show exactly that caption with
    // its "&", have no shortcut, and be a separator exactly when its caption is empty.
    for (const auto& [name, caption] : actions) {
        const auto* action = f.form->findChild<QAction*>(QLatin1String(name));
        QVERIFY2(action, name);
        QCOMPARE(action->text(), QLatin1String(caption));
        QVERIFY2(action->shortcut().isEmpty(), name);
        // The caption is empty when its first character is the terminator. Separators and only
        // separators have one.
        QVERIFY2(action->isSeparator() == (*caption == '\0'), name);
    }
    QCOMPARE(f.child<QMenu>("File1")->title(), QStringLiteral("&File"));
    QCOMPARE(f.child<QMenu>("Action1")->title(), QStringLiteral("&Action"));
    // Within a menu, no two items share a letter.
    for (const char* menu : {"File1", "Action1", "pmTree", "pmList", "Keepineachgroup"}) {
        QSet<QChar> letters;
        for (const QAction* action : f.child<QMenu>(menu)->actions()) {
            if (action->isSeparator())
                continue;
            // The letter after the first "&" is the one the keyboard uses. It is lowered, so
            // "&Add" and "&about" in the same menu would count as a clash.
            const qsizetype mark = action->text().indexOf(QLatin1Char('&'));
            // Every item that is not a separator must carry a mark. Otherwise the letter lookup on
            // the next line would read the wrong character.
            QVERIFY2(mark >= 0, qPrintable(action->text()));
            const QChar letter = action->text().at(mark + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
            letters.insert(letter);
        }
    }
}

// Looks at a fresh window before any show: its flags, its named parts, the tab page and the single
// start-up log row.
void TestMainWindow::startsOnTheActionPageWithTheFirstLogRow()
{
    WindowFixture f;
    QCOMPARE(f.form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Morvane Files Finder"));
    QVERIFY(f.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Each name is looked up as a QObject child of any type, so this only proves the object
    // exists, not its kind.
    for (const char* name :
         {"StatusBar1", "Panel1",       "Panel2",       "Onglets",     "Onglet1",      "Onglet2",      "Onglet3",
          "TreeView1",  "lvSelection",  "Lista",        "eFilesTypes", "SpeedButton1", "SpeedButton2", "sbStop",
          "BitBtn1",    "ProgressBar1", "ProgressBar2", "Splitter1",   "lvLog",        "Exceptions1",  "pmTree",
          "pmList",     "File1",        "Action1",      "MainMenu1"})
        QVERIFY2(f.form->findChild<QObject*>(QLatin1String(name)), name);

    auto* pages = f.child<QTabWidget>("Onglets");
    // Index 2 is the Action page, as the tab texts below confirm. The window opens there, not on
    // the Tree page.
    QCOMPARE(pages->currentIndex(), 2);
    QCOMPARE(pages->tabPosition(), QTabWidget::East);
    QCOMPARE(pages->tabText(0), QStringLiteral("Tree"));
    QCOMPARE(pages->tabText(1), QStringLiteral("List"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Action"));
    QVERIFY(f.child<QProgressBar>("ProgressBar1")->isHidden());
    QVERIFY(f.child<QProgressBar>("ProgressBar2")->isHidden());
    // Before the first show, the edit holds this built-in text. The stored or default value only
    // arrives at the first show, as filesTypesAtFirstShow checks.
    QCOMPARE(f.child<QLineEdit>("eFilesTypes")->text(), QStringLiteral("pdf;bmp;zip;db;jpg"));
    QVERIFY(f.form->acceptDrops());
    QVERIFY(f.child<QWidget>("StatusBar1Panel0")->width() >= 200);
    QCOMPARE(f.child<QWidget>("StatusBar1Panel1")->width(), 100);

    // Exactly one row exists before anything has happened: the "Ready!" row added at construction.
    QCOMPARE(f.form->log().rowCount(), 1);
    const LogRow& row = f.form->log().row(0);
    QCOMPARE(row.level, LogLevel::Ready);
    QCOMPARE(row.info, std::string("Ready!"));
    QCOMPARE(row.file, kBlanks);
    QCOMPARE(row.comment, kBlanks);
    // The time cell holds 8 characters.
    QCOMPARE(row.time.size(), 8u);
}

void TestMainWindow::filesTypesAtFirstShow_data()
{
    // Columns: the value written to the settings (an invalid QVariant means nothing is written),
    // the text expected in the edit after the first show, and the warning expected in the log
    // (empty means none).
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");
    // With no stored value, the edit gets the default list, which differs from its pre-show text
    // checked in the start-up test.
    QTest::newRow("nothing stored gives the default") << QVariant() << QStringLiteral("jpg;mov;mp3;mpg") << QString();
    // A stored empty string is a real value, so the default is not used and the edit ends up
    // empty.
    QTest::newRow("a stored empty text stays empty") << QVariant(QString()) << QString() << QString();
    // The text keeps its spaces and case exactly, so nothing trims or lowers it when reading.
    QTest::newRow("a stored text is shown unchanged")
        << QVariant(QStringLiteral(" Pdf;JPG ")) << QStringLiteral(" Pdf;JPG ") << QString();
    // A string list is not a text. The edit keeps its pre-show text and one warning row is added.
    QTest::newRow("a value that is no text is logged and the edit keeps its text")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << QStringLiteral("pdf;bmp;zip;db;jpg")
        << QStringLiteral("WARNING: Invalid data type for 'Files types'");
}

void TestMainWindow::filesTypesAtFirstShow()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QString, warning);
    WindowFixture f;
    // An invalid variant stands for "nothing stored": the key is not written at all.
    if (stored.isValid()) {
        // Written with a raw QSettings on the fixture's ini file, so values of any type can be
        // stored. The object is scoped, so it is destroyed and written out before the window reads
        // the file.
        QSettings ini(f.iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Files types"), stored);
    }
    f.form->show();
    QCOMPARE(f.child<QLineEdit>("eFilesTypes")->text(), shown);
    if (warning.isEmpty()) {
        // With no warning, the log holds only the start-up row.
        QCOMPARE(f.form->log().rowCount(), 1);
    } else {
        // A warning is the second row, right after the start-up one.
        QCOMPARE(f.form->log().rowCount(), 2);
        QCOMPARE(QString::fromStdString(f.lastRow().info), warning);
        QCOMPARE(f.lastRow().level, LogLevel::Warning);
    }
    // Read once: showing the window again changes nothing.
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("typed"));
    // Hiding and showing again must not reread the setting over the typed text.
    f.form->hide();
    f.form->show();
    QCOMPARE(f.child<QLineEdit>("eFilesTypes")->text(), QStringLiteral("typed"));
}

// Reset restores the default types in the edit but leaves the stored setting alone. Only a search
// writes it.
void TestMainWindow::resetIsNotStored()
{
    WindowFixture f;
    // Written through the fixture's settings object, which the window reads at its first show.
    f.settings.WriteSetting(QStringLiteral("Files types"), QStringLiteral("png"));
    f.form->show();
    // SpeedButton1 is the Reset button here: after the click the edit shows the default list, not
    // the stored "png".
    f.child<QPushButton>("SpeedButton1")->click();
    QCOMPARE(f.child<QLineEdit>("eFilesTypes")->text(), QStringLiteral("jpg;mov;mp3;mpg"));
    // Destroying the window writes nothing either: the setting still holds "png".
    f.form.reset();
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Files types"), {}), QStringLiteral("png"));

    // The next search stores whatever the edit holds, even with no folder.
    f.form = f.makeForm();
    f.form->show();
    // No folders at all, yet the types are stored exactly as typed, with their case unchanged.
    startSearch(f, {}, QStringLiteral("mp3;TXT"));
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Files types"), {}), QStringLiteral("mp3;TXT"));
}

// The quick-search box sits beside the types edit, is stored at each start, and is read back when
// a later window is shown.
void TestMainWindow::quickSearchIsRemembered()
{
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    auto* quick = f.child<QCheckBox>("quickSearchCheckBox");
    QVERIFY(quick);
    QCOMPARE(quick->text(), QStringLiteral("Quick search (skip files of unique size)"));
    // Unchecked by default: no setting has been written yet.
    QVERIFY(!quick->isChecked());
    QCOMPARE(quick->parentWidget(), f.child<QLineEdit>("eFilesTypes")->parentWidget());

    // Stored when a search starts, and that search is a quick one.
    quick->setChecked(true);
    // DuplicateTree holds two 12-byte files ("same content") and one 13-byte file ("other
    // content"). In a quick search, only the 13-byte file has a size no other file shares, so it
    // is the one passed over.
    startSearch(f, {files.tree.root()});
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Quick search"), {}), QStringLiteral("1"));
    // One row names the single file skipped and its size. The group of two equal files is still
    // found.
    QCOMPARE(countOf(f.infos(), "Quick search: passing over 1 file of unique size (13 bytes)"), 1);
    QCOMPARE(f.form->results().tree().groupCount(), 1);

    // Read when the next window is shown.
    f.form = f.makeForm();
    quick = f.child<QCheckBox>("quickSearchCheckBox");
    QVERIFY(!quick->isChecked());
    f.form->show();
    QVERIFY(quick->isChecked());

    // Turned off, it is stored off even by a start without folders, and the
    // next run is a full one.
    quick->setChecked(false);
    // A start with no folders still stores the box's state, here "0".
    startSearch(f, {});
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Quick search"), {}), QStringLiteral("0"));
    startSearch(f, {files.tree.root()});
    // The full run ends on "Ready!" like any other.
    QCOMPARE(f.form->log().rows().back().info, std::string("Ready!"));
    // This window's log must hold no quick-search row: the box was off for both of its starts.
    for (const std::string& info : f.infos())
        QVERIFY2(!info.starts_with("Quick search"), info.c_str());
}

// Covers the submenu of keep rules: its order and check state, applying a rule to the marks,
// storing it, reading it back, an unknown stored name, and a refused choice during a run.
void TestMainWindow::keepRuleIsRememberedAndApplied()
{
    WindowFixture f;
    DuplicateTree files;
    // A third copy, one folder deeper than the other two. The group now holds three files and the
    // rules can disagree.
    const std::string deep = files.tree.file("b/deep/w.txt", "same content");
    f.form->show();
    const SelectionListModel& list = f.form->results().list();
    // Collects the paths of unchecked rows, which are the files each group keeps.
    auto unchecked = [&] {
        std::vector<std::string> paths;
        for (const SelectionListModel::Row& row : list.rows())
            if (!row.checked)
                paths.push_back(row.path);
        return paths;
    };
    // The submenu sits among the list's commands, its items in this order,
    // the rule in force (the first file found, by default) checked alone.
    auto* submenu = f.child<QMenu>("Keepineachgroup");
    // The submenu belongs to the list's context menu, not to the menu bar.
    QCOMPARE(submenu->parent(), f.child<QMenu>("pmList"));
    QStringList captions;
    // Captions are compared without their "&" marks; the letters are checked in composition.
    for (const QAction* item : submenu->actions())
        captions << QString(item->text()).remove(QLatin1Char('&'));
    QCOMPARE(captions, QStringList({QStringLiteral("The first file found"), QStringLiteral("The oldest file"),
                                    QStringLiteral("The newest file"), QStringLiteral("The shortest path"),
                                    QStringLiteral("The longest path"), QStringLiteral("The least deep file"),
                                    QStringLiteral("The deepest file")}));
    // Names the checked items. A non-checkable item is named with a prefix, so the comparison
    // fails if any item loses its check box.
    auto checkedItems = [&] {
        QStringList names;
        for (const QAction* item : submenu->actions()) {
            if (!item->isCheckable())
                names << QStringLiteral("not checkable: ") + item->objectName();
            else if (item->isChecked())
                names << item->objectName();
        }
        return names;
    };
    QCOMPARE(checkedItems(), QStringList({QStringLiteral("KeepFirst")}));

    // With the default rule the marks are the search's own: the first file
    // recorded in the group is the one unchecked.
    startSearch(f, {files.tree.root()});
    // Three rows: the group's three copies. The unique file "other content" is not listed.
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(unchecked(), std::vector<std::string>({f.form->results().tree().group(0).files.front()}));
    // The walk found the deepest copy first: the rules below pick another.
    QVERIFY(deep == f.form->results().tree().group(0).files.front());
    // The least deep: of the two copies one folder down, the one found
    // first.
    std::string shallow;
    // The first path in the group's order that is not the deep copy. Both remaining copies are one
    // folder down, so "least deep" keeps whichever was found first.
    for (const std::string& path : f.form->results().tree().group(0).files)
        if (shallow.empty() && path != deep)
            shallow = path;

    // A choice sets every mark at once, shows its mark and is stored.
    f.child<QAction>("KeepLeastDeep")->trigger();
    QCOMPARE(unchecked(), std::vector<std::string>({shallow}));
    QCOMPARE(checkedItems(), QStringList({QStringLiteral("KeepLeastDeep")}));
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Keep rule"), {}), QStringLiteral("least-deep"));
    // Marks set by a rule are not hand-set marks, so a later start does not ask before dropping
    // them.
    QVERIFY(!list.marksSetByHand());
    // Going back to the default and then to "least deep" again leaves "least deep" stored for the
    // next window.
    f.child<QAction>("KeepFirst")->trigger();
    QCOMPARE(unchecked(), std::vector<std::string>({f.form->results().tree().group(0).files.front()}));
    f.child<QAction>("KeepLeastDeep")->trigger();

    // A new window reads it back, shows it and applies it at the end of its
    // searches.
    f.form = f.makeForm();
    f.form->show();
    submenu = f.child<QMenu>("Keepineachgroup");
    QCOMPARE(checkedItems(), QStringList({QStringLiteral("KeepLeastDeep")}));
    // A reference into the new window's results; the previous window's model went away with it.
    const SelectionListModel& next = f.form->results().list();
    startSearch(f, {files.tree.root()});
    QCOMPARE(next.rowCount(), 3);
    std::vector<std::string> kept;
    for (const SelectionListModel::Row& row : next.rows())
        if (!row.checked)
            kept.push_back(row.path);
    QCOMPARE(kept, std::vector<std::string>({shallow}));
    QVERIFY(!next.marksSetByHand());

    // A name the program does not know: the default rule, and a log row.
    f.settings.WriteSetting(QStringLiteral("Keep rule"), QStringLiteral("biggest"));
    f.form = f.makeForm();
    f.form->show();
    submenu = f.child<QMenu>("Keepineachgroup");
    QCOMPARE(checkedItems(), QStringList({QStringLiteral("KeepFirst")}));
    // The rejected name goes into the row's file cell, and the submenu falls back to the first
    // file found.
    QCOMPARE(f.lastRow().info, std::string("Unknown keep rule in the settings"));
    QCOMPARE(f.lastRow().file, std::string("biggest"));

    // A choice while the window is busy is refused, its mark put back.
    startSearch(f, {files.tree.root()}, QStringLiteral("txt"), [&] { f.child<QAction>("KeepDeepest")->trigger(); });
    QCOMPARE(checkedItems(), QStringList({QStringLiteral("KeepFirst")}));
    // The refused choice stores nothing: the unknown name stays in the settings, since nothing
    // valid has been chosen since.
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Keep rule"), {}), QStringLiteral("biggest"));
    // The run itself still completes and lists the three copies.
    QCOMPARE(f.form->results().list().rowCount(), 3);
}

// A folder entry's check box protects the files under that folder. The mark follows the entry
// through a re-sorting drop, survives every selection command and rule, shows in the JSON export,
// and stays on the results after "Clear list".
void TestMainWindow::protectedFolderFromTheFolderList()
{
    WindowFixture f;
    TestTree tree;
    // Three equal files: one under master/ and two under backup/, one of them a folder deeper.
    const std::string master = tree.file("master/x.txt", "same content");
    const std::string copy = tree.file("backup/y.txt", "same content");
    const std::string again = tree.file("backup/old/z.txt", "same content");
    f.form->show();
    auto* lista = f.child<HintedView>("Lista");
    FolderListModel& folders = f.form->folderList();
    // Row 0 is backup/, row 1 is master/ before any sorting.
    folders.setEntries({tree.path("backup/"), tree.path("master/")});

    // The space bar toggles the box of the current entry, the mouse the box
    // it clicks; the hint is the box's own.
    lista->setFocus();
    // Row 1 is master/, so the space bar protects master/ and leaves backup/ alone.
    lista->setCurrentIndex(folders.index(1));
    QTest::keyClick(lista, Qt::Key_Space);
    QVERIFY(folders.isProtected(1));
    QVERIFY(!folders.isProtected(0));
    // The check box's hint text comes from CheckHintRole, which the delegate defines.
    QCOMPARE(folders.index(1).data(ReadableItemDelegate::CheckHintRole).toString(),
             QStringLiteral("Protected: files in this folder are always kept"));
    // The click lands in the middle of the check indicator. Its x is the entry's left edge, plus
    // the focus frame margin, plus 1, plus half the indicator width. A click elsewhere in the row
    // would not toggle the box.
    const QRect entry = lista->visualRect(folders.index(0));
    const int boxX = entry.left() + lista->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lista) + 1 +
                     lista->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, lista) / 2;
    // The first click protects backup/, and the second click at the same point unprotects it.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, QPoint(boxX, entry.center().y()));
    QVERIFY(folders.isProtected(0));
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, QPoint(boxX, entry.center().y()));
    QVERIFY(!folders.isProtected(0));
    const QPoint onBox(boxX, entry.center().y());
    QHelpEvent overBox(QEvent::ToolTip, onBox, lista->viewport()->mapToGlobal(onBox));
    QApplication::sendEvent(lista->viewport(), &overBox);
    // Tooltips show after the event is handled, so the text is polled.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Protected: files in this folder are always kept"));
    // Hidden so a leftover tooltip cannot satisfy a later check.
    QToolTip::hideText();

    // The mark stays with its entry through a drop that sorts the list anew.
    const std::string another = tree.path("another/");
    tree.file("another/w.txt", "different");
    // The dropped folder sorts first. master/ moves from row 1 to row 2 and must keep its mark.
    QCOMPARE(folders.addDropped({tree.path("another")}, f.fileSystem), 0);
    QCOMPARE(folders.entries(), std::vector<std::string>({another, tree.path("backup/"), tree.path("master/")}));
    QCOMPARE(folders.protectedEntries(), std::vector<std::string>({tree.path("master/")}));

    // The protected copy is unchecked and every other copy checked, whatever
    // the commands and the rules do.
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    f.search();
    const SelectionListModel& list = f.form->results().list();
    // Collects the paths of checked rows, which are the files marked for deletion.
    const auto checkedPaths = [&list] {
        std::set<std::string> paths;
        for (const SelectionListModel::Row& row : list.rows())
            if (row.checked)
                paths.insert(row.path);
        return paths;
    };
    // The two backup copies must be checked and the master copy never.
    const std::set<std::string> others = {copy, again};
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(checkedPaths(), others);
    // Each command or rule is triggered in turn. After each one the master copy must still be
    // unchecked, even after "Select all" and "Revert selection".
    for (const char* command :
         {"Selectall", "Revertselection", "Selectall", "KeepOldest", "KeepDeepest", "KeepFirst"}) {
        f.child<QAction>(command)->trigger();
        QVERIFY2(checkedPaths().count(master) == 0, command);
    }
    QCOMPARE(checkedPaths(), others);

    // The JSON export writes the marks as they stand.
    const std::string target = tree.path("report.json");
    // The save dialog is answered with the target path, so no real dialog opens.
    f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(target); };
    f.child<QAction>("ExporttoJSONfile")->trigger();
    // The singular "group": the export holds one group.
    QCOMPARE(f.lastRow().info, "Exported 1 group to " + target);
    std::string written;
    QVERIFY(mff::test::readContent(target, written));
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(written)).object();
    // The rule written is "first", the last one triggered in the loop above.
    QCOMPARE(report.value(QStringLiteral("keep_rule")).toString(), QStringLiteral("first"));
    std::map<std::string, std::pair<bool, bool>> marks;
    // Each file of the first and only group maps to its (keep, protected) pair.
    for (const QJsonValue& file :
         report.value(QStringLiteral("groups")).toArray()[0].toObject().value(QStringLiteral("files")).toArray())
        marks[file.toObject().value(QStringLiteral("path")).toString().toStdString()] = {
            file.toObject().value(QStringLiteral("keep")).toBool(),
            file.toObject().value(QStringLiteral("protected")).toBool()};
    // Only the master copy is kept, and only because it is protected. The two backup copies are
    // neither kept nor protected.
    const std::map<std::string, std::pair<bool, bool>> expected = {
        {master, {true, true}}, {copy, {false, false}}, {again, {false, false}}};
    QCOMPARE(marks, expected);

    // A box unchecked after the search frees the copy; "Clear list" takes
    // the entries and their marks, not the results' protection.
    lista->setCurrentIndex(folders.index(2));
    QTest::keyClick(lista, Qt::Key_Space);
    // With master/ unprotected, no row of the results is protected any more.
    QVERIFY(!list.row(0).isProtected && !list.row(1).isProtected && !list.row(2).isProtected);
    // Protecting master/ again puts the marks back as the search had set them.
    QTest::keyClick(lista, Qt::Key_Space);
    QCOMPARE(checkedPaths(), others);
    // SpeedButton2 is "Clear list".
    f.child<QPushButton>("SpeedButton2")->click();
    QVERIFY(folders.entries().empty());
    QCOMPARE(checkedPaths(), others);
}

void TestMainWindow::menuEnabling_data()
{
    // Columns: a step that brings the window to the moment and then calls look, then the expected
    // enabling of Stop, of the tree's commands and of the list's commands.
    QTest::addColumn<MenuMoment>("when");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("treeCommands");
    QTest::addColumn<bool>("listCommands");
    // A fresh window with no results: every command except Find is off.
    QTest::newRow("right after start") << MenuMoment([](WindowFixture&, const std::string&, const Look& look) {
        look();
    }) << false << false << false;
    // After a run with one group, the tree and list commands are on and Stop is off.
    QTest::newRow("after a run that found duplicates")
        << MenuMoment([](WindowFixture& f, const std::string& folder, const Look& look) {
               startSearch(f, {folder}, QStringLiteral("txt"));
               look();
           })
        << false << true << true;
    // Types "none" match no file. The tree holds its root alone, so its commands are on, while the
    // list is empty and its commands stay off.
    QTest::newRow("after a run that found none: the root alone")
        << MenuMoment([](WindowFixture& f, const std::string& folder, const Look& look) {
               startSearch(f, {folder}, QStringLiteral("none"));
               look();
           })
        << false << true << false;
    // look is connected to groupCreated and runs at each group the run creates, so the last look
    // happens mid-run. The connection is cut before the next row's window.
    QTest::newRow("during a run, with groups already found")
        << MenuMoment([](WindowFixture& f, const std::string& folder, const Look& look) {
               const QMetaObject::Connection c =
                   QObject::connect(&f.form->results(), &DuplicateResults::groupCreated, f.form.get(), look);
               startSearch(f, {folder});
               QObject::disconnect(c);
           })
        << true << false << false;
}

// The enabling is only set when a menu opens, so look calls the three popup handlers before
// reading each action's state.
void TestMainWindow::menuEnabling()
{
    QFETCH(MenuMoment, when);
    QFETCH(bool, stop);
    QFETCH(bool, treeCommands);
    QFETCH(bool, listCommands);
    WindowFixture f;
    DuplicateTree files;
    // Holds what the latest look saw; seen{} starts every flag at false and the vector empty.
    struct Seen
    {
        bool find, stop, showTree, showList, expand, collapse;
        std::vector<bool> list;
    } seen{};
    int looks = 0;
    // Each call overwrites seen, so the assertions check the last moment looked at.
    auto look = [&] {
        ++looks;
        f.form->Action1Click();
        f.form->pmTreePopup();
        f.form->pmListPopup();
        seen.find = f.child<QAction>("Find1")->isEnabled();
        seen.stop = f.child<QAction>("Stop1")->isEnabled();
        seen.showTree = f.child<QAction>("ShowactionsinTree")->isEnabled();
        seen.showList = f.child<QAction>("ShowactionsinList")->isEnabled();
        seen.expand = f.child<QAction>("Expandallnodes")->isEnabled();
        seen.collapse = f.child<QAction>("Collapseallnodes")->isEnabled();
        seen.list.clear();
        // The eight list commands, including the action named for the keep-rule submenu. All must
        // agree with listCommands.
        for (const char* name : {"ExporttoCSVfile", "ExporttoXMLfile", "Selectonlyduplicatefiles", "Selectall",
                                 "Selectnone", "Revertselection", "Deleteselectedfiles", "Keepineachgroup"})
            seen.list.push_back(f.child<QAction>(name)->isEnabled());
    };
    when(f, files.tree.root(), look);
    // Makes sure the moment came at all. Without it, a row whose signal never fired would pass on
    // the zero-filled flags.
    QVERIFY(looks > 0);
    // Find is enabled in every row, even mid-run.
    QVERIFY(seen.find);
    QCOMPARE(seen.stop, stop);
    QCOMPARE(seen.showTree, treeCommands);
    QCOMPARE(seen.expand, treeCommands);
    QCOMPARE(seen.collapse, treeCommands);
    QCOMPARE(seen.showList, listCommands);
    QCOMPARE(seen.list, std::vector<bool>(8, listCommands));
}

// A full run on the duplicate tree, then the window's state afterwards.
void TestMainWindow::searchFromTheWindow()
{
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    startSearch(f, {files.tree.root()});

    // The run ends on the Tree page (index 0).
    QCOMPARE(f.child<QTabWidget>("Onglets")->currentIndex(), 0);
    const DuplicateTreeModel& tree = f.form->results().tree();
    QCOMPARE(tree.groupCount(), 1);
    // Copied before sorting, since group() returns a const model's data.
    std::vector<std::string> grouped = tree.group(0).files;
    std::sort(grouped.begin(), grouped.end()); // the walk goes in the listing's order
    QCOMPARE(grouped, (std::vector<std::string>{files.first, files.second}));
    auto* treeView = f.child<HintedView>("TreeView1");
    // The root opens and each group stays closed.
    QVERIFY(treeView->isExpanded(tree.rootIndex()));
    QVERIFY(!treeView->isExpanded(tree.groupIndex(0)));
    // Two list rows: the group's two files. The unique file is not listed.
    QCOMPARE(f.form->results().list().rowCount(), 2);
    QVERIFY(f.child<QProgressBar>("ProgressBar1")->isHidden());
    QVERIFY(f.child<QProgressBar>("ProgressBar2")->isHidden());
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
    // One "Working with" row for the one folder searched.
    QCOMPARE(countOf(f.infos(), "Working with " + files.tree.root() + "..."), 1);
    // The panel's text is set at once in the view model. The status panel widget catches up later,
    // hence QTRY on the next line.
    QCOMPARE(f.form->activityView().panelText(2), QStringLiteral("Ready!"));
    QTRY_COMPARE(f.child<StatusPanel>("StatusBar1Panel2")->text(), QStringLiteral("Ready!"));
    // The search stored the types it used.
    QCOMPARE(f.settings.ReadSetting(QStringLiteral("Files types"), {}), QStringLiteral("txt"));
    // The run worked on a copy: the folder list is as it was.
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{files.tree.root()});
}

// "Stop finding..." and the sbStop button: idle, they do nothing; during a run, the button stops
// it.
void TestMainWindow::stopButtonStopsARunWhateverTheMenuSaid()
{
    WindowFixture f;
    DuplicateTree files;
    auto* stop1 = f.child<QAction>("Stop1");

    // Opened while idle, the Action menu disables "Stop finding...": the
    // item does nothing then, nor does the button outside a run.
    f.form->Action1Click();
    QVERIFY(!stop1->isEnabled());
    // Neither the disabled item nor the button adds a row while idle: the log keeps only its
    // start-up row.
    stop1->trigger();
    f.child<QPushButton>("sbStop")->click();
    QCOMPARE(f.form->log().rowCount(), 1);

    // The button is clicked while the run waits at the first folder.
    startSearch(f, {files.tree.root()}, QStringLiteral("txt"), [&] { f.child<QPushButton>("sbStop")->click(); });
    const std::vector<std::string> infos = f.infos();
    // One row for the press and one for the stop.
    QCOMPARE(countOf(infos, "Stop button pressed..."), 1);
    QCOMPARE(countOf(infos, "Process stopped by the user"), 1);
    // Even a stopped run ends with "Ready!", and the state no longer shows a search in progress.
    QCOMPARE(infos.back(), std::string("Ready!"));
    QVERIFY(!f.form->searchRun().state().SearchInProgress);
}

// While a run is under way, Start, Clear list and Enter do nothing, and a drop is held until the
// run ends.
void TestMainWindow::runRefusesStartAndClearAndKeepsDropsForLater()
{
    WindowFixture f;
    DuplicateTree files;
    TestTree other;
    // Another tree holding a third copy of "same content". Had it been searched, the group would
    // have three files; the check that it has two proves it was not.
    other.file("d/w.txt", "same content");
    bool startShownRefused = false;
    startSearch(f, {files.tree.root()}, QStringLiteral("txt"), [&] {
        // Start, Clear list and Add folder must all be disabled while the run waits.
        startShownRefused = !f.child<QPushButton>("BitBtn1")->isEnabled() &&
                            !f.child<QPushButton>("SpeedButton2")->isEnabled() &&
                            !f.child<QPushButton>("addFolderButton")->isEnabled();
        // Each attempt in turn: Start, Clear list, Enter, then a drop of the other tree.
        f.child<QPushButton>("BitBtn1")->click();
        f.child<QPushButton>("SpeedButton2")->click();
        pressKey(f, Qt::Key_Return);
        f.form->WMDropFiles({other.root()});
        // The list stays as the run found it until the run is over.
        QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{files.tree.root()});
    });
    QVERIFY(startShownRefused);

    const std::vector<std::string> infos = f.infos();
    QCOMPARE(countOf(infos, "Ready!"), 2); // the start-up row and the end of the one run
    QCOMPARE(countOf(infos, "Working with " + files.tree.root() + "..."), 1);
    // No run ever reached the dropped folder.
    QCOMPARE(countOf(infos, "Working with " + other.root() + "..."), 0);
    // The drop is answered with one row saying it is deferred.
    QCOMPARE(countOf(infos, "The folders dropped will be added once the current operation has ended"), 1);
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    QCOMPARE(f.form->results().tree().group(0).files.size(), 2u);
    // Then the folder dropped meanwhile is in the list, and Start works again.
    std::vector<std::string> both{files.tree.root(), other.root()};
    std::vector<std::string> listed = f.form->folderList().entries();
    std::sort(both.begin(), both.end());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, both);
    // Start is enabled again once the run is over.
    QVERIFY(f.child<QPushButton>("BitBtn1")->isEnabled());
}

// Closing mid-run warns, stops the run, keeps the window until the run has ended, and then closes
// it.
void TestMainWindow::closingDuringARunStopsItThenCloses()
{
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    bool visibleAfterClose = false;
    startSearch(f, {files.tree.root()}, QStringLiteral("txt"), [&] {
        // Quit and then a plain close, both while the run waits at the first folder.
        f.form->Quit1Click();
        f.form->close(); // a second close says nothing more
        // Read right after the close request, while the run still holds the window.
        visibleAfterClose = f.form->isVisible();
    });

    // The window stays while the run stops, and says why.
    QVERIFY(visibleAfterClose);
    const std::vector<std::string> infos = f.infos();
    QCOMPARE(countOf(infos, "The program will close when the search has stopped..."), 1);
    // The position in infos() is used as the log row's index to read its level.
    const auto closing = std::find(infos.begin(), infos.end(), "The program will close when the search has stopped...");
    QCOMPARE(f.form->log().row(int(closing - infos.begin())).level, LogLevel::Warning);
    QCOMPARE(countOf(infos, "Process stopped by the user"), 1);
    // A stop asked for by closing is not a press of the Stop button, so that row never appears.
    QCOMPARE(countOf(infos, "Stop button pressed..."), 0);
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
    // Then it closes, once the run is over.
    QTRY_VERIFY(!f.form->isVisible());
}

// What the user does while the window is busy, and with what.
enum class Gesture
{
    // Start: Enter, a click on Start and a direct call to its handler, all while busy.
    Start,
    // Close: a window close while busy.
    Close,
};

void TestMainWindow::oneThingAtATime_data()
{
    // Both the task and the gesture travel as ints: neither enum is registered as a metatype.
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("gesture");
    QTest::newRow("Start during an export") << int(BusyState::Task::Export) << int(Gesture::Start);
    QTest::newRow("closing during an export") << int(BusyState::Task::Export) << int(Gesture::Close);
    QTest::newRow("Start during a deletion") << int(BusyState::Task::Deletion) << int(Gesture::Start);
    QTest::newRow("closing during a deletion") << int(BusyState::Task::Deletion) << int(Gesture::Close);
    // A question has no Start row: only closing is tried while the confirmation dialog shows.
    QTest::newRow("closing while a deletion is asked about")
        << int(BusyState::Task::Confirmation) << int(Gesture::Close);
}

// While an export, a deletion or its confirmation is in progress, Start does nothing and closing
// waits for the task to end.
void TestMainWindow::oneThingAtATime()
{
    QFETCH(int, task);
    QFETCH(int, gesture);
    const auto busyWith = BusyState::Task(task);
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    // A first search makes one group of two files, so there is something to export or delete.
    startSearch(f, {files.tree.root()});
    const std::string working = "Working with " + files.tree.root() + "...";
    QCOMPARE(countOf(f.infos(), working), 1);
    // Form3 is the confirmation dialog, a child of the main window.
    auto* form3 = f.form->findChild<TForm3*>(QStringLiteral("Form3"));
    QVERIFY(form3);
    std::string checked, kept;
    // With one group of two, one row is checked (to delete) and one is not (kept). Each variable
    // ends up with one path.
    for (const SelectionListModel::Row& row : f.form->results().list().rows())
        (row.checked ? checked : kept) = row.path;

    // Acts once, at the first turn of the event loop the task keeps going
    // that finds the window busy with it (a question, once it shows).
    bool acted = false;
    bool refusedLook = false;
    bool stayedOpen = false;
    // A zero-interval timer fires at each turn of the event loop, including the turns the task
    // runs while it works. It belongs to the form, so it goes with it.
    auto* poll = new QTimer(f.form.get());
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, f.form.get(), [&] {
        // Waits until the window reports this task. For the question it also waits until the
        // dialog is actually on screen.
        if (acted || f.form->busyWith() != busyWith ||
            (busyWith == BusyState::Task::Confirmation && !form3->isVisible()))
            return;
        acted = true;
        // Stopped at once, so the gesture happens only once.
        poll->stop();
        if (Gesture(gesture) == Gesture::Close) {
            f.form->close();
            // Read right after the close request, while the task still runs.
            stayedOpen = f.form->isVisible();
            return;
        }
        // Start must already show as disabled before the three attempts below.
        refusedLook = !f.child<QPushButton>("BitBtn1")->isEnabled();
        pressKey(f, Qt::Key_Return);
        f.child<QPushButton>("BitBtn1")->click();
        f.form->BitBtn1Click();
    });
    poll->start();

    const std::string report = files.tree.path("report.csv");
    // For a deletion the dialog is answered Yes. For the question row no script is set, so the
    // dialog stays open until the close answers it.
    std::unique_ptr<test::DialogScript> answer;
    if (busyWith == BusyState::Task::Export) {
        f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(report); };
        // The export's save dialog returns the report path. The trigger returns only after the
        // task, which is why acted is checked right after.
        f.child<QAction>("ExporttoCSVfile")->trigger();
    } else {
        if (busyWith == BusyState::Task::Deletion)
            answer =
                std::make_unique<test::DialogScript>(*form3, std::vector<std::function<void(TForm3&)>>{test::clickYes});
        f.child<QAction>("Deleteselectedfiles")->trigger();
    }
    QVERIFY(acted);
    f.waitIdle();

    // The task ran to its end as if nothing had come in between, and no
    // search started inside it or after it.
    QCOMPARE(countOf(f.infos(), working), 1);
    if (busyWith == BusyState::Task::Export)
        QCOMPARE(countOf(f.infos(), "Exported 1 group to " + report), 1);
    else if (busyWith == BusyState::Task::Deletion)
        QVERIFY(!test::exists(checked));
    // The unchecked file survives in every row, including the export and the cancelled question.
    QVERIFY(test::exists(kept));
    if (busyWith == BusyState::Task::Confirmation)
        QVERIFY2(test::exists(checked), "closing answers the question as Cancel does");
    // For Start, the attempts were refused and Start is usable again afterwards.
    if (Gesture(gesture) == Gesture::Start) {
        QVERIFY(refusedLook);
        QVERIFY(f.child<QPushButton>("BitBtn1")->isEnabled());
        return;
    }
    // The window stayed until the task was over, said so, and then closed.
    QVERIFY(stayedOpen);
    // The close was announced once, with the text for a task rather than a search.
    QCOMPARE(countOf(f.infos(), "The program will close when the current operation has ended..."), 1);
    QTRY_VERIFY(!f.form->isVisible());
}

void TestMainWindow::stopsFromTheTreePage_data()
{
    QTest::addColumn<StopGesture>("stop");
    // A real mouse click on the status bar's stop button, which shows only during a run.
    QTest::newRow("the status bar's stop button") << StopGesture(
        [](WindowFixture& f) { QTest::mouseClick(f.child<QToolButton>("statusStopButton"), Qt::LeftButton); });
    // Escape goes to whichever widget has the focus, as a user's key would.
    QTest::newRow("the Escape key") << StopGesture([](WindowFixture& f) { pressKey(f, Qt::Key_Escape); });
}

// During a run the window is on the Tree page. From there, the status bar's button or Escape stops
// the run; outside a run the button is hidden and Escape does nothing.
void TestMainWindow::stopsFromTheTreePage()
{
    QFETCH(StopGesture, stop);
    WindowFixture f;
    DuplicateTree files;
    // The window must be active for Escape to reach a focus widget.
    showActive(f);
    auto* statusStop = f.child<QToolButton>("statusStopButton");
    QVERIFY(statusStop->isHidden());
    // Outside a run, Escape stops nothing.
    pressKey(f, Qt::Key_Escape);
    // Escape while idle adds no row.
    QCOMPARE(f.form->log().rowCount(), 1);

    bool buttonShown = false;
    int page = -1;
    startSearch(f, {files.tree.root()}, QStringLiteral("txt"), [&] {
        // Both read while the run waits at the first folder, before the stop.
        buttonShown = statusStop->isVisible();
        page = f.child<QTabWidget>("Onglets")->currentIndex();
        stop(f);
    });

    QVERIFY(buttonShown);
    // The run had already switched to the Tree page (index 0) before reaching its first folder.
    QCOMPARE(page, 0);
    const std::vector<std::string> infos = f.infos();
    QCOMPARE(countOf(infos, "Stop button pressed..."), 1);
    QCOMPARE(countOf(infos, "Process stopped by the user"), 1);
    QCOMPARE(infos.back(), std::string("Ready!"));
    QVERIFY(statusStop->isHidden());
    // After the run, Escape again adds no "Stop button pressed..." row.
    pressKey(f, Qt::Key_Escape);
    QCOMPARE(countOf(f.infos(), "Stop button pressed..."), 1);
}

// Enter in the types edit starts a search. Enter inside the folder list's editor only commits the
// edit.
void TestMainWindow::enterPressesStartUnlessAnEntryIsEdited()
{
    WindowFixture f;
    TestTree folders;
    // An empty folder: enough to be a list entry.
    const std::string folder = folders.folder("Photos");
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));

    // No folders yet, so the started search only logs that none is selected.
    QTest::keyClick(f.child<QLineEdit>("eFilesTypes"), Qt::Key_Return);
    f.waitIdle();
    QCOMPARE(f.lastRow().info, std::string("No directory selected ; Please drag'n drop one or more directories to "
                                           "find duplicate files..."));

    f.form->WMDropFiles({folder});
    auto* lista = f.child<HintedView>("Lista");
    const int rowsBefore = f.form->log().rowCount();
    // Opens the editor on the first entry, which is a QLineEdit inside the view.
    lista->edit(f.form->folderList().index(0));
    QVERIFY(lista->isEditing());
    auto* editor = lista->findChild<QLineEdit*>();
    QVERIFY(editor);
    // The "x" goes at the end of the entry's text. The Return that follows commits it rather than
    // pressing Start.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!lista->isEditing());
    // No row was added, so no search started.
    QCOMPARE(f.form->log().rowCount(), rowsBefore);
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{folder + "/x"});
}

void TestMainWindow::enterPressesStartWhateverWasClicked_data()
{
    // Columns: the object name to click or focus, the key pressed afterwards, and how many runs
    // the log should show in all.
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("runs");
    QTest::newRow("after Reset") << QStringLiteral("SpeedButton1") << int(Qt::Key_Return) << 1;
    QTest::newRow("after Clear list") << QStringLiteral("SpeedButton2") << int(Qt::Key_Return) << 1;
    QTest::newRow("after Stop") << QStringLiteral("sbStop") << int(Qt::Key_Return) << 1;
    QTest::newRow("after Stop, with the keypad's Enter") << QStringLiteral("sbStop") << int(Qt::Key_Enter) << 1;
    // A click on OK runs a search itself, and the Enter afterwards runs a second.
    QTest::newRow("after OK, which ran once itself") << QStringLiteral("BitBtn1") << int(Qt::Key_Return) << 2;
    QTest::newRow("in the file types") << QStringLiteral("eFilesTypes") << int(Qt::Key_Return) << 1;
    // The folder list and the types edit are focused, not clicked.
    QTest::newRow("in the folder list") << QStringLiteral("Lista") << int(Qt::Key_Return) << 1;
}

void TestMainWindow::enterPressesStartWhateverWasClicked()
{
    QFETCH(QString, clicked);
    QFETCH(int, key);
    QFETCH(int, runs);
    WindowFixture f;
    DuplicateTree files;
    showActive(f);
    // No push button in the main window itself is default or auto-default, so Enter never goes to
    // a focused button. Buttons whose window is another (a dialog) are left out.
    for (QPushButton* button : f.form->findChildren<QPushButton*>()) {
        if (button->window() == f.form.get())
            QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    f.form->folderList().setEntries({files.tree.root()});

    auto* target = f.form->findChild<QWidget*>(clicked);
    QVERIFY(target);
    // Buttons get a real mouse click, so the click moves focus as a user's would. Other widgets
    // just take the focus.
    if (qobject_cast<QPushButton*>(target)) {
        QTest::mouseClick(target, Qt::LeftButton);
        if (clicked != QLatin1String("BitBtn1"))
            QCOMPARE(QApplication::focusWidget(), target);
    } else {
        target->setFocus();
    }
    // Lets whatever the click started run to its end before taking the snapshot.
    f.waitIdle();
    const std::vector<std::string> afterClick = f.infos();
    // "Clear list" emptied the list: the folder is dropped again.
    if (f.form->folderList().entries().empty())
        f.form->WMDropFiles({files.tree.root()});

    // A real keypad Enter carries the keypad modifier, so the test sends it with one.
    pressKey(f, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    f.waitIdle();
    const std::vector<std::string> infos = f.infos();
    // One run from Enter, plus one from the OK click in that row.
    QCOMPARE(countOf(infos, "Working with " + files.tree.root() + "..."), runs);
    // Enter pressed Start only, never again the button clicked before.
    QCOMPARE(countOf(infos, "Stop button pressed..."), countOf(afterClick, "Stop button pressed..."));
    // No stop happened, not even after the sbStop click, which came while no run was under way.
    QCOMPARE(countOf(infos, "Process stopped by the user"), 0);
    // The list ends as it started: the drop after Clear list restored the same folder.
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{files.tree.root()});
}

void TestMainWindow::rowsFitTheirFont_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pointSize");
    // One small and one large size for each of three views. The selection list is on page 1
    // (List), the folder list and the log on page 2 (Action).
    for (const int size : {7, 20}) {
        // Gives row names such as "the log, 20 pt".
        const QByteArray suffix = ", " + QByteArray::number(size) + " pt";
        QTest::newRow(QByteArray("the selection list" + suffix).constData())
            << QStringLiteral("lvSelection") << 1 << size;
        QTest::newRow(QByteArray("the folder list" + suffix).constData()) << QStringLiteral("Lista") << 2 << size;
        QTest::newRow(QByteArray("the log" + suffix).constData()) << QStringLiteral("lvLog") << 2 << size;
    }
}

// Every row of the view is at least one line of its font tall, plus the focus frame's margin above
// and below.
void TestMainWindow::rowsFitTheirFont()
{
    QFETCH(QString, view);
    QFETCH(int, page);
    QFETCH(int, pointSize);
    WindowFixture f;
    // Records one group of two paths, so the selection list has rows to measure.
    f.form->results().RecordDuplicate("D41D8CD98F00B204E9800998ECF8427E", "/data/a_copy.jpg", "/data/noext_copy", 1);
    f.form->folderList().setEntries({"/data/pqy_"});
    // The view's page is made current before the show, so the view is laid out when measured.
    f.child<QTabWidget>("Onglets")->setCurrentIndex(page);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* list = f.form->findChild<HintedView*>(view);
    QVERIFY(list);
    // The font changes on the view alone, not on the window.
    QFont font = list->font();
    font.setPointSize(pointSize);
    list->setFont(font);
    const QFontMetrics metrics(font);
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, list);
    // The least height: line spacing plus twice the vertical focus margin. A line spacing of 20 px
    // with a 1 px margin needs 22 px.
    const int least = metrics.lineSpacing() + 2 * margin;
    // Polled, since views lay rows out again only after the font change has been processed.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        QTRY_VERIFY2(list->visualRect(list->model()->index(row, 0)).height() >= least,
                     qPrintable(QStringLiteral("row %1 is %2 px, needs %3")
                                    .arg(row)
                                    .arg(list->visualRect(list->model()->index(row, 0)).height())
                                    .arg(least)));
}

void TestMainWindow::panelAndLogTimeFitTheFont_data()
{
    QTest::addColumn<int>("pointSize");
    // 0 keeps the window's default font; other rows set that point size on the whole window.
    QTest::newRow("the default font") << 0;
    QTest::newRow("a small font") << 7;
    QTest::newRow("a large font") << 18;
}

void TestMainWindow::panelAndLogTimeFitTheFont()
{
    QFETCH(int, pointSize);
    WindowFixture f;
    if (pointSize > 0) {
        QFont font = f.form->font();
        font.setPointSize(pointSize);
        f.form->setFont(font);
    }
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // Panel 0 stays at least 200 px wide, whatever the font.
    auto* panel = f.child<StatusPanel>("StatusBar1Panel0");
    QVERIFY(panel->width() >= 200);
    // Three samples of the remaining-time text. The last uses the widest digit everywhere, the
    // most room an estimate of this shape needs.
    for (const char* estimate : {"00/00/00 00:00:14", "00/11/29 23:59:59", "88/88/88 88:88:88"}) {
        const QString text = QStringLiteral("Remaining time: ") + QLatin1String(estimate);
        const int room = panel->contentsRect().width() - 6; // the panel's text margins
        // elidedText returns the text unchanged only when it fits the room, so equality means no
        // "…" would appear.
        QCOMPARE(panel->fontMetrics().elidedText(text, Qt::ElideMiddle, room), text);
    }
    // The log's times, beside their icons.
    auto* log = f.child<HintedView>("lvLog");
    // The time column is at least as wide as the first row's time cell needs, icon included.
    QVERIFY(log->header()->sectionSize(LogModel::TimeColumn) >=
            log->cellSizeHint(f.form->log().index(0, LogModel::TimeColumn)).width());
}

void TestMainWindow::logColumnsStayInView()
{
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* log = f.child<HintedView>("lvLog");
    // 300-character runs make both texts far wider than any window, so the columns would run off
    // the view if they followed their contents.
    const std::string longInfo = "Working with /" + std::string(300, 'i') + "/end...";
    const std::string longPath = "/" + std::string(300, 'p') + "/file_name.txt";
    // Adds row 1; row 0 is the start-up row.
    f.form->activity().AddLogEntry(LogLevel::Warning, longInfo, longPath, "Operation: copying");
    QHeaderView* header = log->header();
    // True when every column ends inside the viewport, each is at least 40 px wide, and there is
    // nothing to scroll sideways.
    auto allInView = [&] {
        for (int column = 0; column < header->count(); ++column) {
            const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
            if (right > log->viewport()->width() || header->sectionSize(column) < 40)
                return false;
        }
        return log->horizontalScrollBar()->maximum() == 0;
    };
    QTRY_VERIFY(allInView());
    // A narrower window must still keep every column in view.
    f.form->resize(560, f.form->height());
    QTRY_VERIFY(allInView());

    // A cut text shows whole in its tooltip; a text that fits shows none.
    const QModelIndex info = f.form->log().index(1, LogModel::InfoColumn);
    QTRY_VERIFY(log->visualRect(info).isValid()); // the log lays out new rows a moment later
    const QRect cell = log->visualRect(info);
    // A tooltip event sent at the cell's centre, as a hovering mouse would send it.
    QHelpEvent cut(QEvent::ToolTip, cell.center(), log->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(log->viewport(), &cut);
    QTRY_COMPARE(QToolTip::text(), QString::fromStdString(longInfo));
    QToolTip::hideText();
    // Waits until the previous tooltip has gone, so the next check cannot see it.
    QTRY_VERIFY(!QToolTip::isVisible());
    // The comment "Operation: copying" fits its cell, so no tooltip may show.
    const QRect whole = log->visualRect(f.form->log().index(1, LogModel::CommentColumn));
    QHelpEvent fits(QEvent::ToolTip, whole.center(), log->viewport()->mapToGlobal(whole.center()));
    QApplication::sendEvent(log->viewport(), &fits);
    // Gives a tooltip time to appear, if one were coming.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

void TestMainWindow::progressAndPanelsShowTheLatestValues()
{
    WindowFixture f;
    f.form->show();
    auto* bar = f.child<QProgressBar>("ProgressBar2");
    WindowActivityView& view = f.form->activityView();
    // The bars are shown, then the file bar is moved 100 times in a row.
    view.setProgressVisible(true);
    for (int position = 1; position <= 100; ++position)
        view.setProgressPosition(ProgressBarId::File, position);
    view.setPanelText(2, "/some/path");
    // Kept at once, shown when the window next gets to it.
    QCOMPARE(view.progressPosition(ProgressBarId::File), 100);
    // The bar has not yet been updated: the widget only takes the latest value when the event loop
    // runs, and then directly shows 100.
    QCOMPARE(bar->value(), 0);
    QTRY_COMPARE(bar->value(), 100);
    QTRY_COMPARE(f.child<StatusPanel>("StatusBar1Panel2")->text(), QStringLiteral("/some/path"));
}

void TestMainWindow::logDoubleClick_data()
{
    // "{root}" stands for the test tree's root and is replaced before use. The expected folder is
    // empty when nothing must open.
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("opens");
    QTest::newRow("a folder opens that folder") << QStringLiteral("{root}d") << QStringLiteral("{root}d");
    QTest::newRow("a file opens its folder") << QStringLiteral("{root}d/f.txt") << QStringLiteral("{root}d");
    // The root ends with a separator, so the expected folder is "{root}" trimmed of it by the test
    // below.
    QTest::newRow("a file at the top opens the top folder")
        << QStringLiteral("{root}f.txt") << QStringLiteral("{root}");
    QTest::newRow("an empty cell opens nothing") << QString() << QString();
    // Forty blanks, like the start-up row's cells: nothing to open.
    QTest::newRow("blanks open nothing") << QString(40, QLatin1Char(' ')) << QString();
    // A path that does not exist opens nothing.
    QTest::newRow("a missing path opens nothing") << QStringLiteral("{root}gone") << QString();
}

// Double-clicking a log row opens the folder named by, or containing, the row's file cell. Nothing
// opens when the row is not selected or the cell holds no existing path.
void TestMainWindow::logDoubleClick()
{
    QFETCH(QString, cell);
    QFETCH(QString, opens);
    WindowFixture f;
    TestTree files;
    files.file("d/f.txt", "x");
    files.file("f.txt", "x");
    // Replaces the placeholder with the root text. An empty or blank cell passes through
    // unchanged.
    auto expand = [&](QString text) {
        return text.replace(QStringLiteral("{root}"), QString::fromStdString(files.root())).toStdString();
    };
    // Row 1 carries the cell under test; row 0 is the start-up row.
    f.form->activity().AddLogEntry(LogLevel::Warning, "row", expand(cell));
    auto* log = f.child<HintedView>("lvLog");
    f.form->lvLogDblClick(); // nothing selected: nothing opens
    QVERIFY(f.launcher.opened.empty());
    // The whole of row 1 is selected, as a click on it would do.
    log->selectionModel()->select(f.form->log().index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f.form->lvLogDblClick();
    std::string expected = expand(opens);
    if (expected.size() > 1 && expected.back() == '/')
        expected.pop_back(); // a file's folder comes without its separator
    // The launcher records what the window asked to open. An empty expectation means no call at
    // all.
    QCOMPARE(f.launcher.opened, opens.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
}

// Double-clicks on the duplicate tree and its commands: only a file row opens its folder, the
// expand and collapse commands, and the menu items that switch pages.
void TestMainWindow::treeDoubleClickAndCommands()
{
    WindowFixture f;
    DuplicateTree files;
    // A second pair of equal files, so there are two groups to expand and collapse.
    files.tree.file("e/u.txt", "more");
    files.tree.file("e/v.txt", "more");
    f.form->show();
    startSearch(f, {files.tree.root()});
    const DuplicateTreeModel& tree = f.form->results().tree();
    QCOMPARE(tree.groupCount(), 2);
    auto* view = f.child<HintedView>("TreeView1");
    // Selects the row and calls the double-click handler, which acts on the selection.
    auto doubleClickOn = [&](const QModelIndex& index) {
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        f.form->TreeView1DblClick();
    };
    // Neither the root nor a group row names a file, so nothing opens.
    doubleClickOn(tree.rootIndex());
    doubleClickOn(tree.groupIndex(0));
    QVERIFY(f.launcher.opened.empty());
    QModelIndex second;
    // Finds the tree row of b/y.txt, whose place within the groups depends on the walk's order.
    for (int g = 0; g < tree.groupCount(); ++g)
        for (int i = 0; i < int(tree.group(g).files.size()); ++i)
            if (tree.group(g).files[std::size_t(i)] == files.second)
                second = tree.fileIndex(g, i);
    QVERIFY(second.isValid());
    doubleClickOn(second);
    // The folder of b/y.txt is the root followed by "b", with no trailing separator.
    QCOMPARE(f.launcher.opened, std::vector<std::string>{files.tree.root() + "b"});
    // The file is deleted, so a second double-click on its row opens nothing.
    QVERIFY(std::remove(files.second.c_str()) == 0);
    doubleClickOn(second);
    QCOMPARE(f.launcher.opened.size(), 1u);
    // The folder of "/f.txt" with '/' as separator is "/" itself, not an empty text.
    QCOMPARE(folderOfFile("/f.txt", '/'), std::string("/")); // a file in the root opens the root

    // Every group opens.
    f.child<QAction>("Expandallnodes")->trigger();
    QVERIFY(view->isExpanded(tree.groupIndex(0)) && view->isExpanded(tree.groupIndex(1)));
    // The groups close but the root stays open, as after a search.
    f.child<QAction>("Collapseallnodes")->trigger();
    QVERIFY(view->isExpanded(tree.rootIndex()));
    QVERIFY(!view->isExpanded(tree.groupIndex(0)) && !view->isExpanded(tree.groupIndex(1)));

    // Switches to the Tree page and pops its context menu up, which is then hidden again.
    f.form->ShowactionsinTreeClick();
    QCOMPARE(f.child<QTabWidget>("Onglets")->currentIndex(), 0);
    QTRY_VERIFY(f.child<QMenu>("pmTree")->isVisible());
    f.child<QMenu>("pmTree")->hide();
    // Find goes back to the Action page (index 2).
    f.form->Find1Click();
    QCOMPARE(f.child<QTabWidget>("Onglets")->currentIndex(), 2);
}

void TestMainWindow::listCommandsAreWired()
{
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    startSearch(f, {files.tree.root()});
    const SelectionListModel& list = f.form->results().list();
    // Counts the checked rows.
    auto checkedRows = [&] {
        int n = 0;
        for (const SelectionListModel::Row& row : list.rows())
            n += row.checked;
        return n;
    };
    // After the search, one of the two copies is checked and the other is kept.
    QCOMPARE(checkedRows(), 1);
    f.child<QAction>("Selectall")->trigger();
    QCOMPARE(checkedRows(), 2);
    f.child<QAction>("Selectnone")->trigger();
    QCOMPARE(checkedRows(), 0);
    // Reverting "none" checks both rows.
    f.child<QAction>("Revertselection")->trigger();
    QCOMPARE(checkedRows(), 2);

    // The rebuild sets the window's hint, which the tree shows.
    f.child<QAction>("Selectonlyduplicatefiles")->trigger();
    QCOMPARE(checkedRows(), 1);
    QCOMPARE(f.child<HintedView>("TreeView1")->toolTip(), QStringLiteral("Double clic to open the container..."));

    // A click on "Path" sorts the rows by path.
    auto* lvSelection = f.child<HintedView>("lvSelection");
    QVERIFY(lvSelection->header()->sectionsClickable());
    // The signal is sent directly, as a header click would send it.
    Q_EMIT lvSelection->header()->sectionClicked(SelectionListModel::PathColumn);
    // The first click sorts by path ascending and the second descending.
    QVERIFY(list.row(0).path < list.row(1).path);
    Q_EMIT lvSelection->header()->sectionClicked(SelectionListModel::PathColumn);
    QVERIFY(list.row(0).path > list.row(1).path);
}

// F10, Alt with a title's letter, the arrow keys across the menu bar, Enter on About, and
// Shift+F10 in the two result views.
void TestMainWindow::keyboardOpensMenusAndContextMenus()
{
    WindowFixture f;
    DuplicateTree files;
    showActive(f);
    // After a search both result views have rows for the context menus to point at.
    startSearch(f, {files.tree.root()});
    auto* file1 = f.child<QMenu>("File1");
    auto* action1 = f.child<QMenu>("Action1");

    // F10 opens the menu bar at its first menu.
    pressKey(f, Qt::Key_F10);
    QTRY_VERIFY(file1->isVisible());
    // Escape closes the menu before the next key.
    QTest::keyClick(file1, Qt::Key_Escape);
    QTRY_VERIFY(!file1->isVisible());
    // A title's letter with Alt opens its menu.
    pressKey(f, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(action1->isVisible());
    QTest::keyClick(action1, Qt::Key_Escape);
    QTRY_VERIFY(!action1->isVisible());

    // The arrows go on to About, the bar's item without a menu; Enter opens
    // it there, and leaves Start alone.
    QDialog about;
    f.form->setAboutBox(&about);
    pressKey(f, Qt::Key_F10);
    QTRY_VERIFY(file1->isVisible());
    QTest::keyClick(file1, Qt::Key_Right);
    QTRY_VERIFY(action1->isVisible());
    // Right from the last menu moves to About, which has no menu: the Action menu closes and About
    // becomes the bar's active item.
    QTest::keyClick(action1, Qt::Key_Right);
    QTRY_VERIFY(!action1->isVisible());
    QCOMPARE(f.form->menuBar()->activeAction(), f.child<QAction>("About1"));
    const int rowsBefore = f.form->log().rowCount();
    bool aboutShown = false;
    // A zero-delay timer runs once the dialog's own event loop is turning. It records that the
    // dialog is visible and rejects it, so pressKey can return.
    QTimer::singleShot(0, &about, [&] {
        aboutShown = about.isVisible();
        about.reject();
    });
    pressKey(f, Qt::Key_Return);
    QVERIFY(aboutShown);
    // The log is unchanged, so Enter opened About and did not press Start.
    QCOMPARE(f.form->log().rowCount(), rowsBefore);
    QVERIFY(!f.form->menuBar()->activeAction());
    // After the dialog, the main window is made active again so the next keys reach its views.
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));

    // Shift+F10 opens a view's context menu, as the Menu key does.
    const std::pair<const char*, const char*> views[] = {{"TreeView1", "pmTree"}, {"lvSelection", "pmList"}};
    auto* pages = f.child<QTabWidget>("Onglets");
    for (const auto& [viewName, menuName] : views) {
        auto* view = f.child<HintedView>(viewName);
        // The view's page is brought forward before it takes the focus.
        pages->setCurrentWidget(view->parentWidget());
        view->setFocus();
        // Row 0 becomes the current item, where the menu should appear.
        view->setCurrentIndex(view->model()->index(0, 0));
        QTRY_VERIFY(view->hasFocus());
        auto* menu = f.child<QMenu>(menuName);
        pressKey(f, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY2(menu->isVisible(), menuName);
        // At the current item, where the keyboard is.
        const QRect item = view->visualRect(view->currentIndex());
        // The menu's top-left corner falls inside the current item's rectangle on screen.
        QVERIFY(QRect(view->viewport()->mapToGlobal(item.topLeft()), item.size()).contains(menu->pos()));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }
}

void TestMainWindow::newSearchAsksBeforeDroppingHandSetMarks_data()
{
    // Columns: the change made to the marks, the answer given if asked, and whether a question is
    // expected.
    QTest::addColumn<MarkChange>("change");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("asked");
    // What a click on a row's box does.
    const MarkChange clickBox = [](WindowFixture& f) {
        SelectionListModel& list = f.form->results().list();
        QVERIFY(list.setData(list.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    };
    // With the search's own marks, nothing is asked and the answer is never used.
    QTest::newRow("marks as the search set them: no question") << MarkChange([](WindowFixture&) {}) << true << false;
    QTest::newRow("a box clicked, answered No: nothing is lost") << clickBox << false << true;
    QTest::newRow("a box clicked, answered Yes: the search runs") << clickBox << true << true;
    // A selection command is treated like a click: the marks count as set by hand.
    QTest::newRow("a check-mark command counts as a hand change")
        << MarkChange([](WindowFixture& f) { f.child<QAction>("Selectall")->trigger(); }) << false << true;
    // Clicking a box and clicking it back leaves the same marks, yet still counts as a hand
    // change.
    QTest::newRow("a box clicked and clicked back is still a change") << MarkChange([clickBox](WindowFixture& f) {
        clickBox(f);
        SelectionListModel& list = f.form->results().list();
        QVERIFY(list.setData(list.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    }) << false << true;
    // After the rebuild the marks are the search's again, so no question is asked even though a
    // box was clicked before.
    QTest::newRow("a rebuild puts the search's marks back: no question") << MarkChange([clickBox](WindowFixture& f) {
        clickBox(f);
        f.child<QAction>("Selectonlyduplicatefiles")->trigger();
    }) << false << false;
}

// Starting a new search with Enter asks first when the marks were set by hand. No keeps the
// results and marks as they were, and Yes runs the search.
void TestMainWindow::newSearchAsksBeforeDroppingHandSetMarks()
{
    QFETCH(MarkChange, change);
    QFETCH(bool, yes);
    QFETCH(bool, asked);
    WindowFixture f;
    DuplicateTree files;
    showActive(f);
    startSearch(f, {files.tree.root()});
    // The first search asks nothing: there were no results yet.
    QVERIFY(f.dialogs.questions.empty());
    change(f);
    // The marks as they stand after the change, to compare with after an answer of No.
    const std::vector<bool> marks = [&] {
        std::vector<bool> out;
        for (const SelectionListModel::Row& row : f.form->results().list().rows())
            out.push_back(row.checked);
        return out;
    }();
    f.dialogs.yesNoAnswer = [yes](const QString&) { return yes; };
    // Enter is pressed with the focus in the selection list on the List page.
    f.child<QTabWidget>("Onglets")->setCurrentIndex(1);
    f.child<HintedView>("lvSelection")->setFocus();
    pressKey(f, Qt::Key_Return);
    f.waitIdle();

    // The exact question, asked once or not at all.
    QCOMPARE(f.dialogs.questions,
             asked ? std::vector<QString>{QStringLiteral("Start a new search? The check marks you set will be lost.")}
                   : std::vector<QString>{});
    // The search runs when nothing was asked or when the answer was Yes.
    const bool ran = !asked || yes;
    // Two runs if it ran, otherwise still only the first.
    QCOMPARE(countOf(f.infos(), "Working with " + files.tree.root() + "..."), ran ? 2 : 1);
    if (!ran) {
        std::vector<bool> now;
        for (const SelectionListModel::Row& row : f.form->results().list().rows())
            now.push_back(row.checked);
        // After No, the marks are unchanged.
        QCOMPARE(now, marks);
    } else {
        // The new search's marks are its own: the next one asks nothing.
        pressKey(f, Qt::Key_Return);
        f.waitIdle();
        // The second Enter adds no question: the new search's marks are its own.
        QCOMPARE(f.dialogs.questions.size(), asked ? 1u : 0u);
        QCOMPARE(countOf(f.infos(), "Working with " + files.tree.root() + "..."), 3);
    }
}

// An export's log row, and the row for a folder the desktop fails to open, from the log, the list
// or any double-click.
void TestMainWindow::logRowsAfterAnExportAndAFailedOpen()
{
    WindowFixture f;
    DuplicateTree files;
    f.form->show();
    startSearch(f, {files.tree.root()});

    // An export says what it wrote, and where.
    const std::string target = files.tree.path("report.csv");
    // The save dialog returns the target, so no real dialog opens.
    f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(target); };
    f.child<QAction>("ExporttoCSVfile")->trigger();
    QCOMPARE(f.lastRow().info, "Exported 1 group to " + target);
    QCOMPARE(f.lastRow().level, LogLevel::Information);
    // Two more equal files add a second group to the next search.
    files.tree.file("d/e/one.txt", "one");
    files.tree.file("d/e/two.txt", "one");
    startSearch(f, {files.tree.root()});
    // The XML export reuses the same answer and target. Its row reads "2 groups", in the plural.
    f.child<QAction>("ExporttoXMLfile")->trigger();
    QCOMPARE(f.lastRow().info, "Exported 2 groups to " + target);

    // A folder the desktop cannot open is named in the log, from the log's
    // double-click as from the tree's and the list's.
    f.launcher.opens = false;
    auto* log = f.child<HintedView>("lvLog");
    // The index the next row will get, used to select it.
    const int failed = f.form->log().rowCount();
    // The row's file cell holds a/x.txt, so its folder "a" is what the double-click asks to open.
    f.form->activity().AddLogEntry(LogLevel::Warning, "row", files.first);
    log->selectionModel()->select(f.form->log().index(failed, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f.form->lvLogDblClick();
    const std::string folder = files.tree.path("a");
    // The attempt was made with the folder, not the file.
    QCOMPARE(f.launcher.opened.back(), folder);
    QCOMPARE(f.lastRow().info, std::string("Can not open this folder"));
    QCOMPARE(f.lastRow().file, folder);
    // A failed open is logged at the Information level, naming the folder in the file cell.
    QCOMPARE(f.lastRow().level, LogLevel::Information);
    const int rows = f.form->log().rowCount();
    auto* lvSelection = f.child<HintedView>("lvSelection");
    // A list double-click that fails adds exactly one row.
    Q_EMIT lvSelection->doubleClicked(f.form->results().list().index(0, 0));
    QCOMPARE(f.form->log().rowCount(), rows + 1);
    QCOMPARE(f.lastRow().info, std::string("Can not open this folder"));

    // Opened: no row.
    f.launcher.opens = true;
    Q_EMIT lvSelection->doubleClicked(f.form->results().list().index(0, 0));
    // With the launcher succeeding, a double-click adds no row.
    QCOMPARE(f.form->log().rowCount(), rows + 1);
}

// A log text alone in its row spills over the empty cells to its right and takes no extra width
// for its column. When the window is too narrow to show it, its tooltip gives it whole.
void TestMainWindow::logTextsRunOverEmptyCells()
{
    WindowFixture f;
    // A fixed size that leaves room for the whole text across the row.
    f.form->resize(700, 500);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* log = f.child<HintedView>("lvLog");
    QHeaderView* header = log->header();
    // Twenty extra characters make the text too long for its own column.
    const std::string alone = "Quick search: passing over 12345 files of unique size (308 Mb) " + std::string(20, 'x');
    // Row 1 has an info text only. Row 2 fills every cell and is the row the columns fit.
    f.form->activity().AddLogEntry(LogLevel::Information, alone);
    f.form->activity().AddLogEntry(LogLevel::Warning, "Can not open this file", "/data/f.txt", "Permission denied");
    // Waits until row 2 is laid out.
    QTRY_VERIFY(log->visualRect(f.form->log().index(2, 0)).isValid());

    // A text alone in its row takes no room of its column: the column
    // holds the texts that have neighbours.
    const QModelIndex info = f.form->log().index(1, LogModel::InfoColumn);
    const int infoColumn = header->sectionSize(LogModel::InfoColumn);
    // The info column is narrower than the lone text: that text did not widen it.
    QVERIFY(infoColumn < log->fontMetrics().horizontalAdvance(QString::fromStdString(alone)));
    // Its cells beyond show it: the row's image has the text's colour right
    // of its own column.
    const QImage image = log->viewport()->grab().toImage();
    const QRect cell = log->visualRect(info);
    // Counts the pixels in columns left..right-1 of the cell's height that differ from the colour
    // at the right end of the cell's middle line, which stands for the background.
    auto inkBetween = [&](int left, int right) {
        const QColor base = image.pixelColor(right - 1, cell.center().y());
        int ink = 0;
        for (int x = left; x < right; ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                ink += image.pixelColor(x, y) != base;
        return ink;
    };
    // Pixels between the info cell's right edge and the comment column are the text running over
    // the empty file cell.
    QVERIFY(inkBetween(cell.right() + 2, header->sectionViewportPosition(LogModel::CommentColumn)) > 0);
    // The whole text fits the row: no tooltip.
    const QRect beyond = log->visualRect(f.form->log().index(1, LogModel::FileColumn));
    QHelpEvent over(QEvent::ToolTip, beyond.center(), log->viewport()->mapToGlobal(beyond.center()));
    QApplication::sendEvent(log->viewport(), &over);
    QTest::qWait(50);
    // The text is shown whole, so no tooltip appears.
    QVERIFY(!QToolTip::isVisible());

    // A narrow window cuts it, and the tooltip gives it whole, from any of
    // the cells it runs over.
    f.form->resize(400, 500);
    QTRY_VERIFY(log->viewport()->width() < log->fontMetrics().horizontalAdvance(QString::fromStdString(alone)));
    const QRect narrow = log->visualRect(f.form->log().index(1, LogModel::CommentColumn));
    // The comment cell is far right of the text's own column, yet its tooltip still gives the
    // whole text.
    QHelpEvent cut(QEvent::ToolTip, narrow.center(), log->viewport()->mapToGlobal(narrow.center()));
    QApplication::sendEvent(log->viewport(), &cut);
    QTRY_COMPARE(QToolTip::text(), QString::fromStdString(alone));
    QToolTip::hideText();
}

// An oversized window fits itself to the screen, and the deletion dialog for a long path stays on
// screen, with the path column taking the room.
void TestMainWindow::windowsFitTheScreen()
{
    WindowFixture f;
    const QRect area = f.form->screen()->availableGeometry();
    // The available area is under 1000 px both ways, so the sizes below really overflow it.
    QVERIFY(area.width() < 1000 && area.height() < 1000); // the offscreen screen
    // A window wider and taller than the screen, as at 144 dpi on 1024x768.
    f.form->resize(area.width() + 400, area.height() + 300);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // The frame, borders included, must end inside the available area.
    QTRY_VERIFY2(area.contains(f.form->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(f.form->frameGeometry().x())
                                                                        .arg(f.form->frameGeometry().y())
                                                                        .arg(f.form->frameGeometry().width())
                                                                        .arg(f.form->frameGeometry().height())));
    // The window can shrink to 640 by 480 or smaller.
    QVERIFY(f.form->minimumSizeHint().width() <= 640);
    QVERIFY(f.form->minimumSizeHint().height() <= 480);

    // The confirmation dialog of a long path: on the screen, the path in
    // full where it fits, the comments taking the rest.
    TestTree tree;
    const std::string first = tree.file("a/keep.txt", "same");
    // A 60-character folder name and a 60-character file name make a long path.
    const std::string longPath = tree.file(std::string(60, 'p') + "/" + std::string(60, 'q') + ".txt", "same");
    // Records the long path and the short one as a group, so the deletion dialog lists them.
    f.form->results().RecordDuplicate(std::string(32, 'A'), longPath, first, 4);
    auto* form3 = f.form->findChild<TForm3*>(QStringLiteral("Form3"));
    QVERIFY(form3);
    QRect frame;
    int path = 0;
    int comment = 0;
    int inside = 0;
    // -1 marks a value never measured, and the checks below fail on it.
    int cancelRight = -1;
    int sideways = -1;
    // Looked at once the dialog shows: filling its list may turn the event
    // loop before it does.
    const test::DialogScript script(*form3, {[&](TForm3&) {
        QTest::qWait(300); // the frame may come a moment after the showing
        frame = form3->frameGeometry();
        QHeaderView* header = form3->lvConfirm->horizontalHeader();
        path = header->sectionSize(ConfirmListModel::FilenameColumn);
        comment = header->sectionSize(ConfirmListModel::CommentColumn);
        inside = form3->lvConfirm->viewport()->width();
        // BitBtn3's right edge in the dialog's coordinates.
        cancelRight = form3->BitBtn3->mapTo(form3, QPoint(form3->BitBtn3->width(), 0)).x();
        sideways = form3->lvConfirm->horizontalScrollBar()->maximum();
        form3->BitBtn1->click();
    }});
    // Opens the confirmation dialog, which runs the script above.
    f.child<QAction>("Deleteselectedfiles")->trigger();
    QVERIFY2(
        area.contains(frame),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    // The two columns fill the list's viewport, give or take a pixel.
    QVERIFY(path + comment >= inside - 1);
    // The path column takes more than half the viewport.
    QVERIFY2(path > inside / 2, qPrintable(QStringLiteral("%1 of %2").arg(path).arg(inside)));
    // BitBtn3 ends inside the dialog's frame width.
    QVERIFY(cancelRight > 0 && cancelRight <= frame.width());
    // The columns share the list's width: nothing to scroll to.
    QCOMPARE(sideways, 0);
}

void TestMainWindow::folderListColumnFillsTheList()
{
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* lista = f.child<HintedView>("Lista");
    // At both widths the only column matches the viewport's width exactly, so there is no gap and
    // nothing to scroll.
    for (const int width : {500, 780}) {
        f.form->resize(width, 500);
        QTRY_COMPARE(lista->header()->sectionSize(0), lista->viewport()->width());
    }
}

MFF_WINDOW_TEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"

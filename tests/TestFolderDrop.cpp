// SPDX-License-Identifier: MIT
// Folders dropped on the window: the desktop's file URLs become entries of
// Lista by the folder-list rules, byte for byte; "Clear list"; entries
// edited in place, and edited entries that name no folder in a run.
#include "tests/TestMainWindowFixture.h"
#include "tests/support/TestTree.h"
#include "ui/Dialogs.h"
#include "ui/HintedView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

using namespace mff;
using mff::test::TestTree;
using mff::test::WindowFixture;

namespace {

// Sends the desktop's drag-and-drop events for these URLs to the window.
bool dropUrls(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(form.width() / 2.0, form.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
}

QUrl urlOf(const std::string& path)
{
    const QByteArray bytes(path.data(), qsizetype(path.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
}

} // namespace

class TestFolderDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drops_data();
    void drops();
    void namesThatAreNotUtf8ArriveIntact();
    void textDropsAreNotFolders();
    void droppedAnywhereReachesTheWindow();
    void clearList();
    void addFolderGoesByTheDropRules();
    void addFolderByKeyboardOnly();
    void chosenEntryIsTheTypedOne_data();
    void chosenEntryIsTheTypedOne();
    void editedEntries();
};

// Paths are relative to a tree holding the folders Photos, Photos/2019,
// Photos/2020, Photos/2019/May, Music and the file Photos/cover.jpg; "|"
// separates the items of one drop, "/" ends a folder as listed.
void TestFolderDrop::drops_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("after");
    // The log row for the items that were no folders; folders passed over
    // for the list's rules get none.
    QTest::addColumn<QString>("logged");
    QTest::newRow("a folder twice in one drop is listed once")
        << QString() << QStringLiteral("Music|Music") << QStringLiteral("Music/") << QString();
    QTest::newRow("a folder dropped again is listed once")
        << QStringLiteral("Music/") << QStringLiteral("Music") << QStringLiteral("Music/") << QString();
    QTest::newRow("upper case is kept, one separator is added")
        << QString() << QStringLiteral("Photos") << QStringLiteral("Photos/") << QString();
    QTest::newRow("a folder inside a listed one adds nothing")
        << QStringLiteral("Photos/") << QStringLiteral("Photos/2019/May") << QStringLiteral("Photos/") << QString();
    QTest::newRow("a parent replaces its listed children")
        << QStringLiteral("Music/|Photos/2019/|Photos/2020/") << QStringLiteral("Photos")
        << QStringLiteral("Music/|Photos/") << QString();
    QTest::newRow("a child and its parent together give the parent")
        << QString() << QStringLiteral("Photos/2019|Photos") << QStringLiteral("Photos/") << QString();
    QTest::newRow("a file is not listed, and said so")
        << QString() << QStringLiteral("Photos/cover.jpg") << QString()
        << QStringLiteral("Only folders can be dropped: 1 item was not added");
    QTest::newRow("files and missing paths beside a folder are counted")
        << QString() << QStringLiteral("Photos/cover.jpg|Music|Gone|Photos/cover.jpg") << QStringLiteral("Music/")
        << QStringLiteral("Only folders can be dropped: 3 items were not added");
    QTest::newRow("entries are sorted ignoring letter case")
        << QString() << QStringLiteral("Photos|Music") << QStringLiteral("Music/|Photos/") << QString();
}

void TestFolderDrop::drops()
{
    QFETCH(QString, before);
    QFETCH(QString, dropped);
    QFETCH(QString, after);
    QFETCH(QString, logged);
    TestTree tree;
    for (const char* folder : {"Photos/2019/May", "Photos/2020", "Music"})
        tree.folder(folder);
    tree.file("Photos/cover.jpg", "jpeg");
    auto paths = [&](const QString& items) {
        std::vector<std::string> out;
        for (const QString& item : items.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            out.push_back(tree.path(item.toStdString()));
        return out;
    };
    WindowFixture f;
    f.form->folderList().setEntries(paths(before));
    auto* pages = f.child<QTabWidget>("Onglets");
    pages->setCurrentIndex(0);
    QList<QUrl> urls;
    for (const std::string& path : paths(dropped))
        urls.append(urlOf(path));

    QVERIFY(dropUrls(*f.form, urls));
    QCOMPARE(f.form->folderList().entries(), paths(after));
    QCOMPARE(pages->currentIndex(), 2); // whatever was dropped
    if (logged.isEmpty()) {
        QCOMPARE(f.form->log().rowCount(), 1);
    } else {
        QCOMPARE(f.form->log().rowCount(), 2);
        QCOMPARE(QString::fromStdString(f.lastRow().info), logged);
        QCOMPARE(f.lastRow().level, LogLevel::Information);
    }
}

void TestFolderDrop::namesThatAreNotUtf8ArriveIntact()
{
    TestTree tree;
    const std::string odd = tree.folder("caf\xe9 & <co>; x");
    WindowFixture f;
    QVERIFY(dropUrls(*f.form, {urlOf(odd)}));
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{odd + "/"});
}

void TestFolderDrop::textDropsAreNotFolders()
{
    TestTree tree;
    WindowFixture f;
    QMimeData text;
    text.setText(QString::fromStdString(tree.root()));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.form.get(), &enter);
    QVERIFY(!enter.isAccepted());
    QVERIFY(dropUrls(*f.form, {QUrl(QStringLiteral("https://example.org/folder/"))}));
    QVERIFY(f.form->folderList().entries().empty());
    QCOMPARE(f.lastRow().info, std::string("Only folders can be dropped: 1 item was not added"));
}

void TestFolderDrop::droppedAnywhereReachesTheWindow()
{
    // The desktop hands a drop to the widget under the pointer, or to the
    // nearest parent that takes drops: none but the window may take them.
    WindowFixture f;
    QVERIFY(f.form->acceptDrops());
    for (const QWidget* widget : f.form->findChildren<QWidget*>()) {
        if (widget->window() == f.form.get()) // not the dialogs the window owns
            QVERIFY2(!widget->acceptDrops(), widget->metaObject()->className());
    }
}

void TestFolderDrop::clearList()
{
    TestTree tree;
    WindowFixture f;
    f.form->WMDropFiles({tree.folder("a"), tree.folder("b")});
    QCOMPARE(f.form->folderList().rowCount(), 2);
    f.child<QPushButton>("SpeedButton2")->click();
    QCOMPARE(f.form->folderList().rowCount(), 0);
    QCOMPARE(f.form->log().rowCount(), 1);
}

void TestFolderDrop::addFolderGoesByTheDropRules()
{
    TestTree tree;
    const std::string photos = tree.folder("Photos");
    const std::string may = tree.folder("Photos/2019/May");
    const std::string cover = tree.file("Photos/cover.jpg", "jpeg");
    WindowFixture f;
    auto* button = f.child<QPushButton>("addFolderButton");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Add folder..."));
    QCOMPARE(button->parentWidget(), f.child<QPushButton>("SpeedButton2")->parentWidget());
    QVERIFY(!button->autoDefault());

    std::vector<QString> startedIn;
    std::optional<std::string> answer;
    f.dialogs.folderAnswer = [&](QFileDialog& dialog) {
        // A folder dialog: folders only, opened where the last one came from.
        if (dialog.fileMode() != QFileDialog::Directory || !dialog.testOption(QFileDialog::ShowDirsOnly))
            return std::optional<std::string>("/wrong dialog");
        startedIn.push_back(dialog.directory().absolutePath());
        return answer;
    };
    auto* pages = f.child<QTabWidget>("Onglets");
    auto choose = [&](std::optional<std::string> chosen) {
        answer = std::move(chosen);
        pages->setCurrentIndex(0);
        button->click();
    };

    choose(std::nullopt); // cancelled: nothing happens
    QVERIFY(f.form->folderList().entries().empty());
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(f.form->log().rowCount(), 1);

    choose(may);
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{may + "/"});
    QCOMPARE(pages->currentIndex(), 2);
    // The folder holding the listed one replaces it, as a drop would; the
    // File menu's item does what the button does.
    answer = photos;
    f.child<QAction>("AddFolder1")->trigger();
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{photos + "/"});
    choose(cover);
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{photos + "/"});
    QCOMPARE(f.lastRow().info, std::string("Only folders can be dropped: 1 item was not added"));

    QCOMPARE(startedIn.front(), QDir::homePath());
    QCOMPARE(startedIn.back(), QString::fromStdString(tree.root()).chopped(1)); // the parent of Photos
}

void TestFolderDrop::addFolderByKeyboardOnly()
{
    TestTree tree;
    const std::string music = tree.folder("Music");
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    int asked = 0;
    f.dialogs.folderAnswer = [&](QFileDialog&) {
        ++asked;
        return std::optional<std::string>(music);
    };
    // Alt+F opens the File menu; its letter A runs "Add folder...".
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : f.form.get(), Qt::Key_F, Qt::AltModifier);
    auto* file1 = f.child<QMenu>("File1");
    QTRY_VERIFY(file1->isVisible());
    QTest::keyClick(file1, Qt::Key_A);
    QTRY_COMPARE(asked, 1);
    QVERIFY(!file1->isVisible());
    QCOMPARE(f.form->folderList().entries(), std::vector<std::string>{music + "/"});

    // Tab reaches the button beside "Clear list"; Enter and Space press it,
    // and Enter starts no search from there.
    auto* button = f.child<QPushButton>("addFolderButton");
    for (int tabs = 0; tabs < 20 && QApplication::focusWidget() != button; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    const int rowsBefore = f.form->log().rowCount();
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(asked, 2);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(asked, 3);
    QCOMPARE(f.form->log().rowCount(), rowsBefore);
    // A click does not take the focus: Enter after it is Start's.
    f.child<QLineEdit>("eFilesTypes")->setFocus();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked, 4);
    QCOMPARE(QApplication::focusWidget(), f.child<QLineEdit>("eFilesTypes"));
}

void TestFolderDrop::chosenEntryIsTheTypedOne_data()
{
    QTest::addColumn<QStringList>("returned");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    // The dialog's folder is /home/u.
    QTest::newRow("one entry") << QStringList{QStringLiteral("/tmp/f/del")} << QStringLiteral("/tmp/f/del")
                               << QStringLiteral("/tmp/f/del");
    // What the dialog brought back now and then after "/tmp/f/del" was typed.
    QTest::newRow("a folder on the way, then the typed one")
        << QStringList{QStringLiteral("/tmp/f"), QStringLiteral("/tmp/f/del")} << QStringLiteral("/tmp/f/del")
        << QStringLiteral("/tmp/f/del");
    QTest::newRow("typed with a trailing separator")
        << QStringList{QStringLiteral("/tmp/f"), QStringLiteral("/tmp/f/del")} << QStringLiteral("/tmp/f/del/")
        << QStringLiteral("/tmp/f/del");
    QTest::newRow("typed in the dialog's folder")
        << QStringList{QStringLiteral("/home"), QStringLiteral("/home/u/Music")} << QStringLiteral("Music")
        << QStringLiteral("/home/u/Music");
    QTest::newRow("nothing typed: the first")
        << QStringList{QStringLiteral("/a"), QStringLiteral("/b")} << QString() << QStringLiteral("/a");
}

void TestFolderDrop::chosenEntryIsTheTypedOne()
{
    QFETCH(QStringList, returned);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QCOMPARE(chosenEntry(returned, typed, QStringLiteral("/home/u")), chosen);
}

void TestFolderDrop::editedEntries()
{
    TestTree tree;
    tree.file("a/x.txt", "same");
    tree.file("a/y.txt", "same");
    const std::string odd = tree.folder("b\xff");
    WindowFixture f;
    f.form->WMDropFiles({tree.path("a"), odd});
    FolderListModel& list = f.form->folderList();

    // Closing an editor unchanged keeps bytes the text could not show.
    const QModelIndex oddEntry = list.index(1);
    QVERIFY(list.setData(oddEntry, oddEntry.data(Qt::EditRole)));
    QCOMPARE(list.entries()[1], odd + "/");

    // An entry edited to name nothing, or to nothing at all, is passed over.
    QVERIFY(list.setData(list.index(1), QStringLiteral("/no/such/folder/")));
    list.setEntries({list.entries()[0], list.entries()[1], std::string()});
    QCOMPARE(list.entries()[1], std::string("/no/such/folder/"));
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    f.form->BitBtn1Click();
    f.waitIdle();
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
}

MFF_WINDOW_TEST_MAIN(TestFolderDrop)
#include "TestFolderDrop.moc"

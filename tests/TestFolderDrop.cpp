// SPDX-License-Identifier: MIT
// Folders dropped on the window: the desktop's file URLs become entries of
// Lista by the folder-list rules, byte for byte; "Clear list"; entries
// edited in place, and edited entries that name no folder in a run.
#include "tests/TestMainWindowFixture.h"
#include "tests/support/TestTree.h"
#include "ui/HintedView.h"

#include <QLineEdit>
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
    QTest::newRow("a folder twice in one drop is listed once")
        << QString() << QStringLiteral("Music|Music") << QStringLiteral("Music/");
    QTest::newRow("a folder dropped again is listed once")
        << QStringLiteral("Music/") << QStringLiteral("Music") << QStringLiteral("Music/");
    QTest::newRow("upper case is kept, one separator is added")
        << QString() << QStringLiteral("Photos") << QStringLiteral("Photos/");
    QTest::newRow("a folder inside a listed one adds nothing")
        << QStringLiteral("Photos/") << QStringLiteral("Photos/2019/May") << QStringLiteral("Photos/");
    QTest::newRow("a parent replaces its listed children")
        << QStringLiteral("Music/|Photos/2019/|Photos/2020/") << QStringLiteral("Photos")
        << QStringLiteral("Music/|Photos/");
    QTest::newRow("a child and its parent together give the parent")
        << QString() << QStringLiteral("Photos/2019|Photos") << QStringLiteral("Photos/");
    QTest::newRow("a file is not listed") << QString() << QStringLiteral("Photos/cover.jpg") << QString();
    QTest::newRow("entries are sorted ignoring letter case")
        << QString() << QStringLiteral("Photos|Music") << QStringLiteral("Music/|Photos/");
}

void TestFolderDrop::drops()
{
    QFETCH(QString, before);
    QFETCH(QString, dropped);
    QFETCH(QString, after);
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
    QCOMPARE(pages->currentIndex(), 2);    // whatever was dropped
    QCOMPARE(f.form->log().rowCount(), 1); // skipped items are not reported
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
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
}

MFF_WINDOW_TEST_MAIN(TestFolderDrop)
#include "TestFolderDrop.moc"

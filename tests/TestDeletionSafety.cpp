// SPDX-License-Identifier: MIT
// Deletion the user can trust: a file changed or reached through a new link
// since the search stays, one copy of each group stays unless every copy was
// checked and the dialog said so, a folder the user named through a link is
// acted in while it leads to the folder searched, the trash takes the files
// when asked, and the dialog fits the screen and its rows.
#include "results/FileDeletion.h"
#include "tests/DeletionFixture.h"
#include "tests/TestMainWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace mff;
using namespace mff::test;

namespace {

using Change = std::function<void(TestTree&)>;

// The user's pick in the dialog's choice of action.
void chooseAction(TForm3& d, Disposal disposal)
{
    const int index = static_cast<int>(disposal);
    d.actionComboBox->setCurrentIndex(index);
    Q_EMIT d.actionComboBox->activated(index);
}

using Rows = std::vector<ConfirmListModel::Row>;
using Comments = std::vector<std::pair<std::string, std::string>>;

Comments commentsOf(const Rows& rows)
{
    Comments out;
    for (const auto& row : rows)
        out.emplace_back(row.path, row.comment);
    return out;
}

// "Delete selected files" answered Yes, once `look` has seen the dialog as
// it opens. Gives the rows of a dialog that stays open after Yes, the files
// it kept and why, and answers it with `then` (No unless told); nothing when
// Yes closed it.
std::optional<Rows> deleteWithYes(Fixture& f, const std::function<void(TForm3&)>& look,
                                  QPushButton* TForm3::*then = &TForm3::BitBtn1)
{
    std::optional<Rows> left;
    DialogScript script(f.form3(), {[&](TForm3& d) {
                                        look(d);
                                        d.BitBtn2->click();
                                    },
                                    [&](TForm3& d) {
                                        left = d.confirmList().rows();
                                        (d.*then)->click();
                                    }});
    f.commands.DeleteselectedfilesClick();
    return left;
}

// The same from the window, after a search it ran itself.
std::optional<Rows> deleteFromTheWindow(WindowFixture& f, Comments& listed)
{
    std::optional<Rows> left;
    DialogScript script(*f.child<TForm3>("Form3"), {[&](TForm3& d) {
                                                        listed = commentsOf(d.confirmList().rows());
                                                        d.BitBtn2->click();
                                                    },
                                                    [&](TForm3& d) {
                                                        left = d.confirmList().rows();
                                                        d.BitBtn1->click();
                                                    }});
    f.form->pmListPopup();
    f.child<QAction>("Deleteselectedfiles")->trigger();
    return left;
}

void searchFromTheWindow(WindowFixture& f, const std::string& folder)
{
    f.form->folderList().setEntries({folder});
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("jpg"));
    f.search();
}

// The paths of the list's checked and unchecked rows.
std::pair<std::string, std::string> checkedAndKept(WindowFixture& f)
{
    std::pair<std::string, std::string> out;
    for (const auto& row : f.form->results().list().rows())
        (row.checked ? out.first : out.second) = row.path;
    return out;
}

void setModified(const std::string& path, std::int64_t modifiedNs)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {modifiedNs / 1000000000LL, modifiedNs % 1000000000LL}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace

class TestDeletionSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFileChangedSinceTheSearchStays_data();
    void aFileChangedSinceTheSearchStays();
    void oneCopyStays_data();
    void oneCopyStays();
    void everyCopyCheckedIsSaidAndDone();
    void trashFromTheDialog();
    void theWindowActsBelowAFolderNamedThroughALink_data();
    void theWindowActsBelowAFolderNamedThroughALink();
    void theWindowKeepsACopyRewrittenInPlace_data();
    void theWindowKeepsACopyRewrittenInPlace();
    void dialogFitsTheScreenAndItsRows();
    void theWindowRemembersTheAction();
    void aHardLinkFromTheDialog();
};

void TestDeletionSafety::aFileChangedSinceTheSearchStays_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("comment");
    QTest::newRow("a folder on its path swapped for a link") << Change([](TestTree& t) {
        rename(t.path("in/sub").c_str(), t.path("in/sub.old").c_str());
        symlink(t.path("outside/sub").c_str(), t.path("in/sub").c_str());
    }) << QString::fromLatin1(kLinkOnPathComment);
    QTest::newRow("replaced by another file") << Change([](TestTree& t) {
        const std::string b = t.path("in/sub/b");
        const FileStamp was = stampOf(b);
        const std::string other = t.file("other", "same");
        setModified(other, was.modifiedNs);
        rename(other.c_str(), b.c_str());
    }) << QString::fromLatin1(kReplacedComment);
    QTest::newRow("rewritten in place") << Change([](TestTree& t) {
        t.file("in/sub/b", "SAME");
        shiftModified(t.path("in/sub/b"), 3);
    }) << QString::fromLatin1(kModifiedComment);
    QTest::newRow("touched") << Change([](TestTree& t) { shiftModified(t.path("in/sub/b"), 1); })
                             << QString::fromLatin1(kModifiedComment);
    QTest::newRow("rewritten in place with its times put back")
        << Change([](TestTree& t) { rewriteKeepingTimes(t.path("in/sub/b"), "SAME"); })
        << QString::fromLatin1(kModifiedComment);
}

void TestDeletionSafety::aFileChangedSinceTheSearchStays()
{
    QFETCH(Change, change);
    QFETCH(QString, comment);
    // Once as recorded, once after the list was rebuilt from the tree: the
    // stamps go with the rows either way.
    for (const bool rebuilt : {false, true}) {
        TestTree tree;
        const std::string a = tree.file("in/a", "same"), b = tree.file("in/sub/b", "same");
        const std::string outside = tree.file("outside/sub/b", "precious");
        Fixture f;
        f.recordFound(kSigA, a, {b});
        if (rebuilt)
            f.commands.SelectonlyduplicatefilesClick();
        change(tree);

        Comments listed;
        const std::optional<Rows> afterYes =
            deleteWithYes(f, [&](TForm3& d) { listed = commentsOf(d.confirmList().rows()); });

        const Comments expected = {{b, comment.toStdString()}};
        // Said as the list is shown, and again after Yes, which leaves it.
        QCOMPARE(listed, expected);
        QVERIFY(afterYes);
        QCOMPARE(commentsOf(*afterYes), expected);
        QCOMPARE(afterYes->front().imageIndex, int(ConfirmListModel::FailedImage));
        QVERIFY(exists(a) && exists(b));
        QCOMPARE(f.listPaths(), std::vector<std::string>({a, b}));
        struct stat st
        {
        };
        QVERIFY(stat(outside.c_str(), &st) == 0 && st.st_size == 8);
    }
}

void TestDeletionSafety::oneCopyStays_data()
{
    // a is kept (unchecked); b and c are checked. What happens to a after
    // the search decides whether both go.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("cStays");
    QTest::newRow("the kept copy as found: both checked copies go") << Change([](TestTree&) {}) << false;
    QTest::newRow("the kept copy gone: the last checked copy stays")
        << Change([](TestTree& t) { unlink(t.path("a").c_str()); }) << true;
    QTest::newRow("the kept copy touched: the last checked copy stays")
        << Change([](TestTree& t) { shiftModified(t.path("a"), 1); }) << true;
    QTest::newRow("the kept copy rewritten in place with its times put back: the last checked copy stays")
        << Change([](TestTree& t) { rewriteKeepingTimes(t.path("a"), "SAME"); }) << true;
    QTest::newRow("the kept copy now a link to a checked one") << Change([](TestTree& t) {
        unlink(t.path("a").c_str());
        symlink(t.path("c").c_str(), t.path("a").c_str());
    }) << true;
}

void TestDeletionSafety::oneCopyStays()
{
    QFETCH(Change, change);
    QFETCH(bool, cStays);
    TestTree tree;
    const std::string a = tree.file("a", "same"), b = tree.file("b", "same"), c = tree.file("c", "same");
    Fixture f;
    f.recordFound(kSigA, a, {b, c});
    change(tree);
    bool everyCopyLine = true;
    const std::optional<Rows> left =
        deleteWithYes(f, [&](TForm3& d) { everyCopyLine = d.everyCopyLabel->isVisible(); });
    QVERIFY(!everyCopyLine);
    // b goes while c, checked but not yet deleted, stays; then c has no
    // copy left beside it.
    QVERIFY(!exists(b));
    QCOMPARE(exists(c), cStays);
    QCOMPARE(left.has_value(), cStays);
    if (cStays)
        QCOMPARE(commentsOf(*left), (Comments{{c, kNoCopyLeftComment}}));
}

void TestDeletionSafety::everyCopyCheckedIsSaidAndDone()
{
    QCOMPARE(TForm3::everyCopyText(1, false),
             QStringLiteral("Every copy of 1 group is checked: these files will be gone for good."));
    QCOMPARE(TForm3::everyCopyText(3, false),
             QStringLiteral("Every copy of 3 groups is checked: these files will be gone for good."));

    TestTree tree;
    const std::string a1 = tree.file("a1", "a"), a2 = tree.file("a2", "a");
    const std::string b1 = tree.file("b1", "b"), b2 = tree.file("b2", "b");
    const std::string c1 = tree.file("c1", "c"), c2 = tree.file("c2", "c"), c3 = tree.file("c3", "c");
    Fixture f;
    f.recordFound(kSigA, a1, {a2});
    f.recordFound(kSigB, b1, {b2});
    f.recordFound(kSigC, c1, {c2, c3});
    f.commands.SelectallClick();
    f.results.list().setChecked(4, false); // c1

    QString line, lineForTrash;
    std::map<std::string, bool> marked;
    int backgrounds = 0;
    int darkestOnRed = 0; // the darkest pixel of the lightest row
    const std::optional<Rows> left = deleteWithYes(f, [&](TForm3& d) {
        line = d.everyCopyLabel->isVisible() ? d.everyCopyLabel->text() : QString();
        chooseAction(d, Disposal::MoveToTrash);
        lineForTrash = d.everyCopyLabel->text();
        chooseAction(d, Disposal::Delete);
        const ConfirmListModel& rows = d.confirmList();
        for (int r = 0; r < rows.rowCount(); ++r) {
            marked[rows.row(r).path] = rows.index(r, 0).data(ConfirmListModel::EveryCopyCheckedRole).toBool();
            backgrounds += rows.index(r, 0).data(Qt::BackgroundRole).isValid();
        }
        // Under a dark style's light text, the paths on the pale red rows
        // are still written dark.
        QPalette dark = d.lvConfirm->palette();
        dark.setColor(QPalette::Text, QColor(238, 238, 236));
        d.lvConfirm->setPalette(dark);
        const QImage image = d.lvConfirm->viewport()->grab().toImage();
        for (int r = 0; r < rows.rowCount(); ++r) {
            if (!rows.index(r, 0).data(ConfirmListModel::EveryCopyCheckedRole).toBool())
                continue;
            const QRect cell = d.lvConfirm->visualRect(rows.index(r, 0));
            int darkest = 255;
            // Right of the icon, where the path is.
            for (int x = cell.left() + 28; x < cell.right(); ++x)
                for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                    darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
            darkestOnRed = std::max(darkestOnRed, darkest);
        }
    });

    QVERIFY(!left);
    QCOMPARE(line, TForm3::everyCopyText(2, false));
    QCOMPARE(lineForTrash, TForm3::everyCopyText(2, true));
    QCOMPARE(marked,
             (std::map<std::string, bool>{{a1, true}, {a2, true}, {b1, true}, {b2, true}, {c2, false}, {c3, false}}));
    QCOMPARE(backgrounds, 4);
    QVERIFY2(darkestOnRed < 100, qPrintable(QString::number(darkestOnRed)));
    // Confirmed: all of them go, except the copy of the third group.
    QVERIFY(!f.form3().isVisible());
    for (const std::string& gone : {a1, a2, b1, b2, c2, c3})
        QVERIFY2(!exists(gone), gone.c_str());
    QVERIFY(exists(c1));
    // c1 is left alone in its group: the group leaves the tree, its row the
    // list.
    QCOMPARE(f.listPaths(), std::vector<std::string>{});
    QCOMPARE(f.results.tree().groupCount(), 0);
}

void TestDeletionSafety::trashFromTheDialog()
{
    TestTree dataHome;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.root()));
    const std::string trash = dataHome.root() + "Trash/";
    TestTree tree;
    const std::string a = tree.file("a", "same"), b = tree.file("b", "same"), c = tree.file("c", "same");
    Fixture f;
    f.recordFound(kSigA, a, {b});

    bool offAtFirst = true;
    const std::optional<Rows> leftFirst = deleteWithYes(f, [&](TForm3& d) {
        offAtFirst = d.actionComboBox->currentIndex() == 0;
        chooseAction(d, Disposal::MoveToTrash);
    });
    QVERIFY(!leftFirst);
    QVERIFY(offAtFirst);
    QVERIFY(!exists(b));
    QCOMPARE(stampOf(trash + "files/b").size, 4);
    std::string info;
    {
        char buffer[512] = {};
        FILE* file = fopen((trash + "info/b.trashinfo").c_str(), "r");
        QVERIFY(file);
        info.assign(buffer, fread(buffer, 1, sizeof buffer - 1, file));
        fclose(file);
    }
    QVERIFY2(info.rfind("[Trash Info]\nPath=" + b + "\nDeletionDate=", 0) == 0, info.c_str());
    QCOMPARE(f.listPaths(), std::vector<std::string>{});
    QCOMPARE(f.settings.ReadSetting(QString::fromLatin1(TForm3::kActionSetting), {}), QStringLiteral("trash"));

    // The choice is remembered; a trash that cannot take the file leaves it,
    // and its row says why.
    f.recordFound(kSigB, a, {c});
    unlink((trash + "files/b").c_str());
    rmdir((trash + "files").c_str());
    FILE* blocker = fopen((trash + "files").c_str(), "w");
    QVERIFY(blocker);
    fclose(blocker);
    bool rememberedOn = false;
    const std::optional<Rows> left = deleteWithYes(
        f, [&](TForm3& d) { rememberedOn = d.actionComboBox->currentIndex() == 1; }, &TForm3::BitBtn3);
    QVERIFY(rememberedOn);
    QVERIFY(exists(c));
    QVERIFY(left);
    QCOMPARE(commentsOf(*left), (Comments{{c, std::string(kCanNotTrashComment) + "Not a directory"}}));
    qunsetenv("XDG_DATA_HOME");
}

void TestDeletionSafety::theWindowActsBelowAFolderNamedThroughALink_data()
{
    QTest::addColumn<std::string>("named");
    QTest::addColumn<bool>("ledElsewhere");
    QTest::newRow("the folder named through its link") << std::string("home/Pictures") << false;
    QTest::newRow("a parent of it named through a link") << std::string("linked/Pictures") << false;
    QTest::newRow("the link leading elsewhere at deletion") << std::string("home/Pictures") << true;
}

void TestDeletionSafety::theWindowActsBelowAFolderNamedThroughALink()
{
    // The user named a link to the folder (~/Pictures to /data/Pictures):
    // the search walked it, so the deletion acts below it, unless it leads
    // to another folder by then. Another folder of the same layout and
    // content is there to be found by mistake.
    QFETCH(std::string, named);
    QFETCH(bool, ledElsewhere);
    TestTree tree;
    for (const char* folder : {"real/Pictures/", "real/Other/"}) {
        tree.file(std::string(folder) + "a.jpg", "same picture");
        tree.file(std::string(folder) + "sub/b.jpg", "same picture");
    }
    tree.symlink("home/Pictures", tree.path("real/Pictures"));
    tree.symlink("linked", tree.path("real"));
    WindowFixture f;
    searchFromTheWindow(f, tree.path(named));
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    const auto [checked, kept] = checkedAndKept(f);
    QVERIFY(checked.rfind(tree.path(named) + "/", 0) == 0);
    const std::string inReal = tree.path("real/Pictures") + checked.substr(tree.path(named).size());
    if (ledElsewhere) {
        unlink(tree.path("home/Pictures").c_str());
        symlink(tree.path("real/Other").c_str(), tree.path("home/Pictures").c_str());
    }

    Comments listed;
    const std::optional<Rows> left = deleteFromTheWindow(f, listed);
    if (ledElsewhere) {
        const Comments expected = {{checked, kListedFolderChangedComment}};
        QCOMPARE(listed, expected);
        QVERIFY(left);
        QCOMPARE(commentsOf(*left), expected);
        QVERIFY(exists(inReal));
    } else {
        QCOMPARE(listed, (Comments{{checked, ""}}));
        QVERIFY(!left);
        QVERIFY(!exists(inReal));
        QVERIFY(exists(kept));
    }
    for (const char* file : {"real/Other/a.jpg", "real/Other/sub/b.jpg"})
        QVERIFY(exists(tree.path(file)));
}

void TestDeletionSafety::theWindowKeepsACopyRewrittenInPlace_data()
{
    QTest::addColumn<bool>("keptCopy");
    QTest::addColumn<std::string>("comment");
    QTest::newRow("the copy that stays: the last copy is kept") << true << std::string(kNoCopyLeftComment);
    QTest::newRow("the checked copy") << false << std::string(kModifiedComment);
}

void TestDeletionSafety::theWindowKeepsACopyRewrittenInPlace()
{
    // Rewritten with its size and times put back (rsync --inplace -t): only
    // its change time tells that it is not the file the search read.
    QFETCH(bool, keptCopy);
    QFETCH(std::string, comment);
    TestTree tree;
    tree.file("a/x.jpg", "same picture");
    tree.file("b/y.jpg", "same picture");
    WindowFixture f;
    searchFromTheWindow(f, tree.root());
    QCOMPARE(f.form->results().tree().groupCount(), 1);
    const auto [checked, kept] = checkedAndKept(f);
    rewriteKeepingTimes(keptCopy ? kept : checked, "SAME PICTURE");

    Comments listed;
    const std::optional<Rows> left = deleteFromTheWindow(f, listed);
    QVERIFY(left);
    QCOMPARE(commentsOf(*left), (Comments{{checked, comment}}));
    QVERIFY(exists(checked) && exists(kept));
}

void TestDeletionSafety::dialogFitsTheScreenAndItsRows()
{
    FakeFileSystem fs;
    Fixture f(fs);
    const QRect available = f.form3().screen()->availableGeometry();

    // A few short paths: no wider than the strips and the rows need.
    f.record(kSigA, "/short/a", {"/short/b", "/short/c"});
    QSize fewRows;
    int pathColumn = 0, pathText = 0, strip = 0;
    DialogScript few(f.form3(), {[&](TForm3& d) {
                         fewRows = d.frameGeometry().size();
                         pathColumn = d.lvConfirm->horizontalHeader()->sectionSize(0);
                         pathText = d.lvConfirm->fontMetrics().horizontalAdvance(QStringLiteral("/short/b"));
                         strip = d.Panel1->sizeHint().width();
                         d.BitBtn1->click();
                     }});
    f.commands.DeleteselectedfilesClick();
    QVERIFY2(fewRows.width() < 928 && fewRows.width() >= strip, qPrintable(QString::number(fewRows.width())));
    QVERIFY(fewRows.height() <= available.height());
    QVERIFY(pathColumn > pathText);

    // Many long paths: within the screen, whatever they would need.
    std::vector<std::string> more;
    for (int i = 0; i < 200; ++i)
        more.push_back("/" + std::string(300, char('a' + i % 26)) + "/" + std::to_string(i));
    f.record(kSigB, "/long/first", more);
    QRect manyRows;
    DialogScript many(f.form3(), {[&](TForm3& d) {
                          manyRows = d.frameGeometry();
                          d.BitBtn1->click();
                      }});
    f.commands.DeleteselectedfilesClick();
    QVERIFY2(available.contains(manyRows), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(manyRows.x())
                                                          .arg(manyRows.y())
                                                          .arg(manyRows.width())
                                                          .arg(manyRows.height())));
}

void TestDeletionSafety::theWindowRemembersTheAction()
{
    WindowFixture f;
    auto* dialog = f.child<TForm3>("Form3");
    QVERIFY(dialog);
    // The box the choice replaced carries over.
    f.settings.WriteSetting(QString::fromLatin1(TForm3::kTrashSetting), QStringLiteral("1"));
    dialog->show();
    QCOMPARE(dialog->actionComboBox->currentIndex(), int(Disposal::MoveToTrash));
    QCOMPARE(dialog->Label1->text(),
             QStringLiteral("WARNING: All the above files will be moved to the trash. Are you sure ?"));
    chooseAction(*dialog, Disposal::HardLink);
    QCOMPARE(f.settings.ReadSetting(QString::fromLatin1(TForm3::kActionSetting), {}), QStringLiteral("hard-link"));
    // A folder dialog left without a folder keeps the choice as it was.
    QString answer;
    dialog->setFolderAsker([&answer] { return answer; });
    chooseAction(*dialog, Disposal::MoveToFolder);
    QCOMPARE(dialog->actionComboBox->currentIndex(), int(Disposal::HardLink));
    QCOMPARE(dialog->choice().disposal, Disposal::HardLink);
    answer = QStringLiteral("/srv/aside");
    chooseAction(*dialog, Disposal::MoveToFolder);
    dialog->hide();
    dialog->show();
    QCOMPARE(dialog->choice().disposal, Disposal::MoveToFolder);
    QCOMPARE(dialog->choice().folder, std::string("/srv/aside"));
    QCOMPARE(dialog->Label1->text(),
             QStringLiteral("WARNING: All the above files will be moved to /srv/aside. Are you sure ?"));
    dialog->hide();
}

void TestDeletionSafety::aHardLinkFromTheDialog()
{
    // The copy changed since the search stays, with its reason; the one
    // that holds the same bytes now leads to the copy kept's data.
    TestTree tree;
    const std::string a = tree.file("a", "same"), b = tree.file("b", "same"), c = tree.file("c", "same");
    Fixture f;
    f.recordFound(kSigA, a, {b, c});
    mff::test::rewriteKeepingTimes(c, "SAME");
    const std::optional<Rows> left = deleteWithYes(f, [&](TForm3& d) { chooseAction(d, Disposal::HardLink); });
    QVERIFY(left);
    QCOMPARE(commentsOf(*left), (Comments{{c, kModifiedComment}}));
    QCOMPARE(mff::test::stampOf(b).identity, mff::test::stampOf(a).identity);

    // Every row acted on: the dialog closes, and the rows of the files
    // replaced leave the list and the tree as deleted ones do.
    TestTree second;
    const std::string x = second.file("x", "other"), y = second.file("y", "other");
    Fixture g;
    g.recordFound(kSigB, x, {y});
    QVERIFY(!deleteWithYes(g, [&](TForm3& d) { chooseAction(d, Disposal::HardLink); }));
    QCOMPARE(mff::test::stampOf(y).identity, mff::test::stampOf(x).identity);
    QCOMPARE(g.listPaths(), std::vector<std::string>{});
    QCOMPARE(g.treeGroups(), std::vector<std::vector<std::string>>{});
}

MFF_WINDOW_TEST_MAIN(TestDeletionSafety)
#include "TestDeletionSafety.moc"

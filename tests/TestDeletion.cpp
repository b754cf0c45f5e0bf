// SPDX-License-Identifier: MIT
// "Delete selected files": the confirmation list, the dialog's answers and
// its deleting close query, a file that cannot be deleted, and the pruning of
// the list and the tree afterwards (checked against a row-by-row reference).
#include "tests/DeletionFixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <map>
#include <random>
#include <sys/stat.h>

using namespace mff;
using namespace mff::test;

namespace {

// The pruning exactly as described, row by row on plain vectors, and then
// the rows of the groups that left the tree.
struct Reference
{
    std::vector<std::string> list;
    std::vector<std::vector<std::string>> groups; // signature first, then files
    std::map<std::string, std::string> signatureOf;

    void prune(const std::set<std::string>& present)
    {
        for (std::size_t p = 0; p < list.size();) {
            if (present.count(list[p]))
                ++p;
            else
                list.erase(list.begin() + std::ptrdiff_t(p));
        }
        std::set<std::string> pruned;
        for (std::size_t g = 0; g < groups.size();) {
            auto& files = groups[g];
            for (std::size_t f = 1; f < files.size();) {
                if (present.count(files[f]))
                    ++f;
                else
                    files.erase(files.begin() + std::ptrdiff_t(f));
            }
            if (files.size() - 1 < 2) {
                pruned.insert(files.front());
                groups.erase(groups.begin() + std::ptrdiff_t(g));
            } else {
                ++g;
            }
        }
        std::erase_if(list, [&](const std::string& path) { return pruned.count(signatureOf.at(path)) != 0; });
    }
};

// What the user does with the dialog.
using Answer = std::function<void(TForm3&)>;

// The paths a pass asks about, the last one kept: a test acts once a pass
// has reached a row, whatever number of pumps it took to get there.
class WatchedFileSystem : public FakeFileSystem
{
public:
    bool fileExists(const std::string& path) override
    {
        lastLooked = path;
        return FakeFileSystem::fileExists(path);
    }
    std::string lastLooked;
};

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestDeletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deletesRealFilesAndPrunesListAndTree();
    void removesALinkNeverItsTarget();
    void confirmListShowsCheckedFilesAndMissingOnes();
    void answers_data();
    void answers();
    void lockedFile_data();
    void lockedFile();
    void noCheckedRowStillPrunes();
    void progressOfTheListPass();
    void pruningMatchesTheRowByRowReference_data();
    void pruningMatchesTheRowByRowReference();
    void commandsRunFromAPumpSeeSettledResults();
    void confirmListSortAlternatesAcrossShowings();
    void dialogLayout();
    void protectedCopiesAreNeverCheckedNorDeleted();
    void aProtectedRowInTheConfirmListStays();
};

void TestDeletion::deletesRealFilesAndPrunesListAndTree()
{
    TestTree dir;
    const std::string a = dir.file("a", "same"), b = dir.file("sub/b", "same"), c = dir.file("c", "same");
    const std::string d = dir.file("d", "other"), e = dir.file("e", "other");
    Fixture f;
    f.record(kSigA, a, {b});
    f.record(kSigB, d, {e});
    f.record(kSigA, a, {c});
    // Keep e: uncheck its row.
    f.results.list().setChecked(3, false);

    DialogScript script(f.form3(), {clickYes});
    f.commands.DeleteselectedfilesClick();

    QVERIFY(exists(a) && exists(d) && exists(e));
    QVERIFY(!exists(b) && !exists(c));
    QVERIFY(!f.form3().isVisible());
    // The group of three lost two files: its node and its last file leave
    // the tree, and that file's row leaves the list with them.
    QCOMPARE(f.listPaths(), std::vector<std::string>({d, e}));
    QCOMPARE(f.treeGroups(), std::vector<std::vector<std::string>>({{kSigB, d, e}}));
    QCOMPARE(f.panel2().back(), std::string("Ready!"));
}

void TestDeletion::removesALinkNeverItsTarget()
{
    TestTree dir;
    const std::string target = dir.file("keep/target", "content");
    const std::string first = dir.file("first", "content");
    const std::string link = dir.symlink("link", target);
    const std::string odd = dir.file(std::string("odd\xFF\n;&<name"), "content");
    Fixture f;
    f.record(kSigA, first, {link, odd});
    DialogScript script(f.form3(), {clickYes});
    f.commands.DeleteselectedfilesClick();
    QVERIFY(exists(target));
    QVERIFY(exists(first));
    struct stat st
    {
    };
    QVERIFY(lstat(link.c_str(), &st) != 0);
    QVERIFY(!exists(odd));
    QCOMPARE(f.listPaths(), std::vector<std::string>{});
    QCOMPARE(f.results.tree().groupCount(), 0);
}

void TestDeletion::confirmListShowsCheckedFilesAndMissingOnes()
{
    TestTree dir;
    const std::string a = dir.file("a", "x"), b = dir.file("b", "x");
    const std::string gone = dir.path("gone");
    Fixture f;
    f.record(kSigA, a, {b, gone});

    std::vector<ConfirmListModel::Row> shown;
    DialogScript script(f.form3(), {[&](TForm3& d) {
                            shown = d.confirmList().rows();
                            d.BitBtn1->click();
                        }});
    f.commands.DeleteselectedfilesClick();

    QCOMPARE(shown.size(), 2u);
    QCOMPARE(shown[0].path, b);
    QCOMPARE(shown[0].comment, std::string());
    QCOMPARE(shown[0].imageIndex, 1);
    QCOMPARE(shown[1].path, gone);
    QCOMPARE(shown[1].comment, std::string("This file does not exists anymore."));
    QCOMPARE(shown[1].imageIndex, 1);
    // Each checked path on panel 2, then "Ready!" written directly.
    QCOMPARE(f.panel2(), std::vector<std::string>({b, gone, "Ready!"}));
    // No: nothing deleted, nothing pruned, not even the missing file's row.
    QVERIFY(exists(b));
    QCOMPARE(f.listPaths(), std::vector<std::string>({a, b, gone}));
}

void TestDeletion::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("No") << Answer([](TForm3& d) { d.BitBtn1->click(); }) << int(TForm3::No);
    QTest::newRow("Cancel") << Answer([](TForm3& d) { d.BitBtn3->click(); }) << int(TForm3::Cancel);
    QTest::newRow("Esc answers Cancel") << Answer([](TForm3& d) { QTest::keyClick(d.lvConfirm, Qt::Key_Escape); })
                                        << int(TForm3::Cancel);
    QTest::newRow("the close box") << Answer([](TForm3& d) { d.close(); }) << int(TForm3::Cancel);
    QTest::newRow("Yes") << Answer([](TForm3& d) { d.BitBtn2->click(); }) << int(TForm3::Yes);
    QTest::newRow("Enter presses Yes, the default button")
        << Answer([](TForm3& d) { QTest::keyClick(d.lvConfirm, Qt::Key_Return); }) << int(TForm3::Yes);
}

void TestDeletion::answers()
{
    QFETCH(Answer, answer);
    QFETCH(int, result);
    const bool deletes = result == TForm3::Yes;
    TestTree dir;
    const std::string a = dir.file("a", "x"), b = dir.file("b", "x");
    Fixture f;
    f.record(kSigA, a, {b});
    int answered = -1;
    DialogScript script(f.form3(), {[&](TForm3& d) {
                            answer(d);
                            answered = d.result();
                        }});
    f.commands.DeleteselectedfilesClick();
    QVERIFY(!f.form3().isVisible());
    QCOMPARE(exists(b), !deletes);
    QCOMPARE(answered, result);
    // Yes leaves a alone in its group: the group and its rows go.
    QCOMPARE(f.listPaths().size(), deletes ? 0u : 2u);
}

void TestDeletion::lockedFile_data()
{
    QTest::addColumn<bool>("unlockAndRetry");
    QTest::newRow("unlocked, then Yes deletes it and closes") << true;
    QTest::newRow("No closes without pruning") << false;
}

void TestDeletion::lockedFile()
{
    QFETCH(bool, unlockAndRetry);
    TestTree dir;
    const std::string a = dir.file("a", "x"), b = dir.file("b", "x"), c = dir.file("c", "x");
    LockingFileSystem fs;
    fs.locked.insert(c);
    Fixture f(fs);
    f.record(kSigA, a, {b, c});

    std::vector<ConfirmListModel::Row> afterFirstYes;
    bool openAfterFirstYes = false;
    QString statusAfterFirstYes;
    DialogScript script(f.form3(), {clickYes, [&](TForm3& d) {
                                        openAfterFirstYes = d.isVisible();
                                        afterFirstYes = d.confirmList().rows();
                                        statusAfterFirstYes = d.statusLine();
                                        if (unlockAndRetry) {
                                            fs.locked.clear();
                                            d.BitBtn2->click();
                                        } else {
                                            d.BitBtn1->click();
                                        }
                                    }});
    f.commands.DeleteselectedfilesClick();

    QVERIFY(openAfterFirstYes);
    QCOMPARE(afterFirstYes.size(), 1u);
    QCOMPARE(afterFirstYes[0].path, c);
    QCOMPARE(afterFirstYes[0].imageIndex, 2);
    QCOMPARE(afterFirstYes[0].comment, std::string("Can not delete this file"));
    QCOMPARE(statusAfterFirstYes, QString());
    QVERIFY(!f.form3().isVisible());
    QVERIFY(!exists(b));
    QCOMPARE(exists(c), !unlockAndRetry);
    if (unlockAndRetry) {
        QCOMPARE(f.listPaths(), std::vector<std::string>{});
        QCOMPARE(f.results.tree().groupCount(), 0);
    } else {
        // b is gone from the disk but its row and node stay until a pruning.
        QCOMPARE(f.listPaths(), std::vector<std::string>({a, b, c}));
        QCOMPARE(f.treeGroups(), std::vector<std::vector<std::string>>({{kSigA, a, b, c}}));
    }
}

void TestDeletion::noCheckedRowStillPrunes()
{
    TestTree dir;
    const std::string a = dir.file("a", "x"), b = dir.file("b", "x");
    const std::string c = dir.file("c", "y"), d = dir.file("d", "y");
    Fixture f;
    f.record(kSigA, a, {b});
    f.record(kSigB, c, {d});
    f.commands.SelectnoneClick();
    // d goes by other means.
    ::unlink(d.c_str());
    int rowsShown = -1;
    DialogScript script(f.form3(), {[&](TForm3& dialog) {
                            rowsShown = dialog.confirmList().rowCount();
                            dialog.BitBtn2->click();
                        }});
    f.commands.DeleteselectedfilesClick();
    QCOMPARE(rowsShown, 0);
    QVERIFY(!f.form3().isVisible());
    QCOMPARE(f.listPaths(), std::vector<std::string>({a, b}));
    QCOMPARE(f.treeGroups(), std::vector<std::vector<std::string>>({{kSigA, a, b}}));
}

void TestDeletion::progressOfTheListPass()
{
    FakeFileSystem fs;
    for (const char* p : {"/1", "/2", "/3", "/4"})
        fs.present.insert(p);
    Fixture f(fs);
    f.record(kSigA, "/1", {"/2", "/3", "/4"});
    f.commands.editor().pruneResults();
    // List pass over 4 rows, then the tree pass over one group.
    QCOMPARE(f.view.positions(ProgressBarId::Overall), std::vector<int>({0, 25, 50, 75, 0}));
    QVERIFY(f.view.visibility.empty());
    QCOMPARE(f.panel2(),
             std::vector<std::string>({"/1", "/2", "/3", "/4", "Ready!", "/1", "/2", "/3", "/4", "Ready!"}));
}

void TestDeletion::pruningMatchesTheRowByRowReference_data()
{
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("percentGone");
    QTest::addColumn<bool>("expandTree");
    QTest::newRow("a few removals") << 6 << 20 << false;
    QTest::newRow("many scattered removals") << 150 << 35 << false;
    QTest::newRow("many removals under an expanded tree") << 150 << 50 << true;
    QTest::newRow("everything gone") << 120 << 100 << true;
    QTest::newRow("nothing gone") << 50 << 0 << false;
}

void TestDeletion::pruningMatchesTheRowByRowReference()
{
    QFETCH(int, groups);
    QFETCH(int, percentGone);
    QFETCH(bool, expandTree);
    FakeFileSystem fs;
    Fixture f(fs);
    QTreeView treeView;
    treeView.setModel(&f.results.tree());
    std::mt19937 random(1234);
    Reference reference;
    for (int g = 0; g < groups; ++g) {
        const std::string signature = std::to_string(100000 + g) + std::string(26, 'F');
        const int files = 2 + int(random() % 4);
        const std::string first = "/g" + std::to_string(g) + "/0";
        reference.groups.push_back({signature, first});
        reference.signatureOf[first] = signature;
        for (int i = 1; i < files; ++i) {
            const std::string path = "/g" + std::to_string(g) + "/" + std::to_string(i);
            f.results.RecordDuplicate(signature, path, first, 1);
            reference.groups.back().push_back(path);
            reference.signatureOf[path] = signature;
        }
    }
    for (const auto& row : f.results.list().rows()) {
        reference.list.push_back(row.path);
        if (int(random() % 100) >= percentGone)
            fs.present.insert(row.path);
    }
    // Some reordering first, so the list's order differs from the tree's.
    f.commands.lvSelectionColumnClick(2);
    f.commands.lvSelectionColumnClick(2);
    reference.list = f.listPaths();
    if (expandTree)
        treeView.expandAll();
    const QPersistentModelIndex lastGroup = f.results.tree().groupIndex(f.results.tree().groupCount() - 1);

    f.commands.editor().pruneResults();
    reference.prune(fs.present);

    QCOMPARE(f.listPaths(), reference.list);
    QCOMPARE(f.treeGroups(), reference.groups);
    // Indexes the views hold follow their nodes or are dropped with them.
    if (lastGroup.isValid())
        QCOMPARE(lastGroup.data().toString().toStdString(), reference.groups.back().front());
    for (int g = 0; g < f.results.tree().groupCount(); ++g)
        QCOMPARE(f.results.tree().findGroup(f.results.tree().group(g).signature), g);
}

void TestDeletion::commandsRunFromAPumpSeeSettledResults()
{
    // A sort and "Select all" run in the middle of the list pass, from its
    // pumps: each must act on the rows as if every vanished row had already
    // left, and the pass goes on at its position in the sorted list, so a
    // vanished row sorted before that position stays, as row by row.
    WatchedFileSystem fs;
    Fixture f(fs);
    for (int g = 0; g < 100; ++g) {
        const std::string signature = std::to_string(100000 + g) + std::string(26, 'E');
        const std::string folder = "/g" + std::to_string(199 - g) + "/";
        for (const char* name : {"b", "c"})
            f.results.RecordDuplicate(signature, folder + name, folder + "a", 1);
        fs.present.insert(folder + "a");
        if (g % 3 == 0)
            fs.present.insert(folder + "c");
    }
    // The commands act once the pass has looked at a given row, however many
    // pumps come first: the sort after the 39th row of the list as recorded,
    // "Select all" after the row the pass looks at next, in the sorted list.
    // The throttle never lets a status text through: the end of a list pass
    // shows as its "Ready!".
    f.clock.set(100);
    struct RefRow
    {
        std::string path;
        bool checked;
    };
    std::vector<RefRow> reference;
    for (const auto& row : f.results.list().rows())
        reference.push_back({row.path, row.checked});
    const std::string sortAfter = reference[38].path;
    std::string selectAfter;
    for (std::size_t p = 0; p < reference.size();) {
        const std::string looked = reference[p].path;
        if (fs.present.count(looked))
            ++p;
        else
            reference.erase(reference.begin() + std::ptrdiff_t(p));
        if (looked == sortAfter) {
            std::stable_sort(reference.begin(), reference.end(),
                             [](const RefRow& x, const RefRow& y) { return x.path < y.path; });
            selectAfter = reference.at(p).path;
        } else if (looked == selectAfter) {
            for (RefRow& r : reference)
                r.checked = true;
        }
    }

    // Then the rows of the groups that lost both copies leave: only every
    // third group keeps two files.
    std::erase_if(reference, [](const RefRow& row) { return (199 - std::stoi(row.path.substr(2))) % 3 != 0; });

    bool sorted = false, selected = false;
    f.onPump = [&] {
        if (!sorted && fs.lastLooked == sortAfter) {
            sorted = true;
            f.commands.lvSelectionColumnClick(2);
        } else if (sorted && !selected && fs.lastLooked == selectAfter) {
            selected = true;
            f.commands.SelectallClick();
        }
    };
    f.commands.editor().pruneResults();
    QVERIFY(sorted && selected);
    QCOMPARE(f.results.list().rows().size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        QCOMPARE(f.results.list().row(int(i)).path, reference[i].path);
        QCOMPARE(f.results.list().row(int(i)).checked, reference[i].checked);
    }
    QCOMPARE(f.results.tree().groupCount(), 34);

    // A rebuild from a pump of the tree pass reads the nodes pruned so far,
    // and the tree pass then goes on to its end. Every group loses a file;
    // the rebuild runs inside the tenth group, once the tree pass has looked
    // at its first file, when nine groups had lost a file and were to leave.
    for (int g = 0; g < 100; g += 3)
        fs.present.erase("/g" + std::to_string(199 - g) + "/c");
    const std::string tenthGroupFirstFile = f.results.tree().group(9).files.front();
    const std::size_t textsBefore = f.view.panelTexts.size();
    std::size_t rowsAtRebuild = 0;
    bool rebuilt = false;
    f.onPump = [&] {
        // The list pass looks at the same path: wait for its "Ready!".
        if (rebuilt || f.view.panelTexts.size() == textsBefore || fs.lastLooked != tenthGroupFirstFile)
            return;
        rebuilt = true;
        f.commands.SelectonlyduplicatefilesClick();
        rowsAtRebuild = f.results.list().rows().size();
    };
    f.commands.editor().pruneResults();
    QVERIFY(rebuilt);
    // The rebuild lists the other 25 groups.
    QCOMPARE(rowsAtRebuild, std::size_t(25 * 2));
    QCOMPARE(f.results.tree().groupCount(), 0);
}

void TestDeletion::confirmListSortAlternatesAcrossShowings()
{
    FakeFileSystem fs;
    Fixture f(fs);
    f.record(kSigA, "/m", {"/z", "/a"});
    f.results.list().setChecked(0, true);
    std::vector<std::vector<std::string>> seen;
    const auto paths = [&](TForm3& d) {
        std::vector<std::string> out;
        for (const auto& r : d.confirmList().rows())
            out.push_back(r.path);
        seen.push_back(out);
    };
    const auto clickFilename = [&](TForm3& d) {
        d.lvConfirmColumnClick(0);
        paths(d);
    };
    DialogScript firstShowing(f.form3(), {clickFilename, clickFilename, [](TForm3& d) { d.BitBtn1->click(); }});
    f.commands.DeleteselectedfilesClick();
    DialogScript secondShowing(f.form3(), {clickFilename, [](TForm3& d) { d.BitBtn3->click(); }});
    f.commands.DeleteselectedfilesClick();
    QCOMPARE(seen, (std::vector<std::vector<std::string>>{{"/a", "/m", "/z"}, {"/z", "/m", "/a"}, {"/a", "/m", "/z"}}));
    // The header click reaches the same handler.
    DialogScript thirdShowing(f.form3(), {[&](TForm3& d) {
                                              d.lvConfirm->horizontalHeader()->sectionClicked(0);
                                              paths(d);
                                          },
                                          [](TForm3& d) { d.BitBtn1->click(); }});
    f.commands.DeleteselectedfilesClick();
    QCOMPARE(seen.back(), (std::vector<std::string>{"/z", "/m", "/a"}));
}

void TestDeletion::dialogLayout()
{
    Fixture f;
    TForm3& d = f.form3();
    QCOMPARE(d.objectName(), QStringLiteral("Form3"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Morvane Files Finder"));
    QVERIFY(!d.isVisible());
    for (const char* name :
         {"lvConfirm", "ImageList1", "Panel1", "Label1", "BitBtn1", "BitBtn2", "BitBtn3", "StatusBar1"})
        QVERIFY2(d.findChild<QObject*>(QString::fromLatin1(name)), name);
    QCOMPARE(d.BitBtn1->text(), QStringLiteral("&No"));
    QCOMPARE(d.BitBtn2->text(), QStringLiteral("&Yes"));
    QCOMPARE(d.BitBtn3->text(), QStringLiteral("Cancel"));
    QVERIFY(d.BitBtn2->isDefault());
    QCOMPARE(d.Label1->text(), QStringLiteral("WARNING: All the above files will be deleted. Are you sure ?"));
    QCOMPARE(d.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(d.Label1->font().bold());
    QCOMPARE(d.lvConfirm->horizontalHeader()->sectionSize(0), 500);
    QCOMPARE(d.lvConfirm->horizontalHeader()->sectionSize(1), 300);
    QCOMPARE(d.confirmList().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filename"));
    QCOMPARE(d.confirmList().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Comment"));
    QCOMPARE(d.ImageList1->icons().size(), 3);
    QVERIFY(!d.ImageList1->icons()[1].isNull() && !d.ImageList1->icons()[2].isNull());
}

void TestDeletion::protectedCopiesAreNeverCheckedNorDeleted()
{
    TestTree dir;
    const std::string a = dir.file("m/a", "same"), kept = dir.file("p/kept", "same"), c = dir.file("m/c", "same");
    const std::string p1 = dir.file("p/one", "twin"), p2 = dir.file("p/two", "twin");
    const std::string d = dir.file("m/d", "third"), e = dir.file("m/e", "third");
    Fixture f;
    f.results.setProtectedFolders({dir.path("p/")});
    f.recordFound(kSigA, a, {kept, c});
    f.recordFound(kSigB, p1, {p2});
    f.recordFound(kSigC, d, {e});
    // Recorded unchecked; the rule then keeps the protected copy and no other.
    f.commands.editor().applyKeepRule(KeepRule::First);
    const auto marks = [&f] {
        std::vector<bool> out;
        for (const auto& row : f.results.list().rows())
            out.push_back(row.checked);
        return out;
    };
    QCOMPARE(marks(), std::vector<bool>({true, false, true, false, false, false, true}));
    const QModelIndex keptBox = f.results.list().index(1, SelectionListModel::Md5Column);
    QVERIFY(!(f.results.list().flags(keptBox) & Qt::ItemIsUserCheckable));
    QVERIFY(!f.results.list().setData(keptBox, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(keptBox.data(Qt::ToolTipRole).toString(), QStringLiteral("Protected folder"));
    QVERIFY(f.results.tree().fileIndex(0, 1).data(DuplicateTreeModel::ProtectedRole).toBool());
    QVERIFY(!f.results.tree().fileIndex(0, 0).data(DuplicateTreeModel::ProtectedRole).toBool());

    f.commands.SelectallClick();
    QCOMPARE(marks(), std::vector<bool>({true, false, true, false, false, true, true}));
    f.commands.RevertselectionClick();
    QCOMPARE(marks(), std::vector<bool>({false, false, false, false, false, false, false}));
    for (const KeepRule rule : kKeepRules) {
        f.commands.editor().applyKeepRule(rule);
        QVERIFY(!f.results.list().row(1).checked && !f.results.list().row(3).checked &&
                !f.results.list().row(4).checked);
    }
    f.commands.SelectonlyduplicatefilesClick();
    QCOMPARE(marks(), std::vector<bool>({true, false, true, false, false, false, true}));

    // Everything that may be checked is: only the group without a protected
    // copy has every copy checked.
    f.commands.SelectallClick();
    int everyCopyGroups = -1;
    DialogScript script(
        f.form3(), {[&](TForm3& form) { everyCopyGroups = form.confirmList().everyCopyCheckedGroups(); }, clickYes});
    f.commands.DeleteselectedfilesClick();
    QCOMPARE(everyCopyGroups, 1);
    QVERIFY(exists(kept) && exists(p1) && exists(p2));
    QVERIFY(!exists(a) && !exists(c) && !exists(d) && !exists(e));
    // The group of two protected copies is all that is left to give back.
    QCOMPARE(f.view.infos().back(), std::string("Recoverable size: 4 bytes"));
}

void TestDeletion::aProtectedRowInTheConfirmListStays()
{
    // However it came to be listed, a protected file is never acted on, and
    // it still counts as the copy that stays.
    TestTree dir;
    const std::string kept = dir.file("p/kept", "same"), other = dir.file("m/other", "same");
    Fixture f;
    f.results.setProtectedFolders({dir.path("p/")});
    f.recordFound(kSigA, kept, {other});
    ConfirmListModel confirm;
    ConfirmListModel::GroupCopies copies;
    copies[kSigA] = {{kept, stampOf(kept), {}, true}, {other, stampOf(other), {}, false}};
    confirm.setRows({{kept, {}, ConfirmListModel::ListedImage, kSigA, stampOf(kept), {}, false, true},
                     {other, {}, ConfirmListModel::ListedImage, kSigA, stampOf(other), {}, false, false}},
                    copies);
    QCOMPARE(deleteListedFiles(confirm, f.fileSystem, Disposal::Delete, {}), 1);
    QCOMPARE(confirm.row(0).path, kept);
    QCOMPARE(confirm.row(0).comment, std::string("This file is in a protected folder, so it is kept."));
    QVERIFY(exists(kept));
    QVERIFY(!exists(other));
}

QTEST_MAIN(TestDeletion)
#include "TestDeletion.moc"

// Whole search runs: the order of the log rows, the results against groups
// computed by md5sum, a stop, and the working folder's life.
#include "engine/SearchRun.h"
#include "results/DuplicateResults.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QProcess>
#include <QTest>
#include <dirent.h>
#include <map>
#include <set>

using namespace mff;
using namespace mff::test;

namespace {

struct Fixture : EngineFixture
{
    DuplicateResults results{activity};
    SearchRun run{fs, activity, results};

    Fixture()
    {
        activity.setTimeSource([] { return std::string("12:00:00"); });
    }

    // Groups as the tree holds them: signature -> sorted paths.
    std::map<std::string, std::set<std::string>> groups() const
    {
        std::map<std::string, std::set<std::string>> out;
        const DuplicateTreeModel& model = results.tree();
        for (int g = 0; g < model.groupCount(); ++g)
            out[model.group(g).signature] = {model.group(g).files.begin(), model.group(g).files.end()};
        return out;
    }

    // Entries left in the temporary folder besides placeholders.
    std::vector<std::string> tempLeftovers() const
    {
        std::vector<std::string> out;
        for (const std::string& name : listingOrder(temp.root()))
            if (!name.ends_with(".TMP"))
                out.push_back(name);
        return out;
    }
};

// Groups of identical files under root, computed by md5sum alone.
std::map<std::string, std::set<std::string>> md5sumGroups(const std::string& root)
{
    QProcess process;
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f -size +0 -print0 | xargs -0 md5sum"),
                   QStringLiteral("sh"), QString::fromStdString(root)});
    process.waitForFinished(-1);
    std::map<std::string, std::set<std::string>> all;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.size() < 35)
            continue;
        all[line.left(32).toUpper().toStdString()].insert(line.mid(34).toStdString());
    }
    std::map<std::string, std::set<std::string>> groups;
    for (auto& [sig, paths] : all)
        if (paths.size() > 1)
            groups[sig] = paths;
    return groups;
}

std::vector<std::string> withoutTime(const std::vector<LogRow>& rows)
{
    std::vector<std::string> out;
    for (const LogRow& r : rows)
        out.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.info + "|" + r.file + "|" + r.comment);
    return out;
}

} // namespace

class TestSearchRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyFolderListOnlyWarns();
    void runWithoutDuplicates();
    void noAcceptedFileMakesNoWorkingFolder();
    void groupsMatchMd5sum();
    void recoverableSizeOfTwoFiles();
    void stopDuringCountPass();
    void nextRunStartsFromEmptyResults();
    void unwritableTemporaryFolderIsReported();
    void runUnderWayIsNotDisturbedBySecondStart();
};

void TestSearchRun::emptyFolderListOnlyWarns()
{
    Fixture f;
    std::string stored = "unset";
    bool resultsPage = false;
    f.run.setHooks({[&] { resultsPage = true; }, [&](const std::string& text) { stored = text; }});
    QVERIFY(f.run.run({}, "jpg"));
    QCOMPARE(withoutTime(f.view.rows),
             std::vector<std::string>{"2|No directory selected ; Please drag'n drop one or more directories to find "
                                      "duplicate files...||"});
    QVERIFY(resultsPage);
    QCOMPARE(stored, std::string("jpg"));
    QVERIFY(f.view.visibility.empty()); // the progress bars never show
    QVERIFY(!f.results.hasRootNode());
}

void TestSearchRun::runWithoutDuplicates()
{
    Fixture f;
    f.tree.file("a/one.txt", "one");
    f.tree.file("b/two.txt", "two");
    const std::string a = f.tree.path("a/");
    const std::string b = f.tree.path("b");
    QVERIFY(f.run.run({a, b}, ""));
    QCOMPARE(withoutTime(f.view.rows), (std::vector<std::string>{
                                           "1|Working with " + a + "...||",
                                           "1|Working with " + b + "...||",
                                           "1|No duplicate file found!||",
                                           "1|Releasing resources...||",
                                           "1|Recoverable size: 0 byte||",
                                           "0|Ready!||",
                                       }));
    QVERIFY(f.results.hasRootNode());
    QCOMPARE(f.results.tree().groupCount(), 0);
    QCOMPARE(f.results.list().rowCount(), 0);
    QCOMPARE(f.view.visibility, (std::vector<bool>{true, false}));
    QVERIFY(!f.run.state().SearchInProgress);
    QVERIFY(f.activity.CurrentOperation().empty());
    QCOMPARE(f.view.panelTexts.back(), std::make_pair(1, std::string()));
    QVERIFY2(f.tempLeftovers().empty(), "the working folder is released");
    QCOMPARE(listingOrder(f.temp.root()).size(), 1u); // one placeholder stays
}

void TestSearchRun::noAcceptedFileMakesNoWorkingFolder()
{
    Fixture f;
    f.tree.file("empty.jpg", "");
    f.tree.file("text.txt", "not a picture");
    QVERIFY(f.run.run({f.tree.root()}, "jpg"));
    const std::vector<std::string> infos = f.view.infos();
    QVERIFY(std::find(infos.begin(), infos.end(), "Releasing resources...") == infos.end());
    QVERIFY(f.tempLeftovers().empty());
    QCOMPARE(f.run.state().IndexFileCount, 0);
}

void TestSearchRun::groupsMatchMd5sum()
{
    Fixture f;
    const std::string big = patternBytes(200000, 1);
    f.tree.file("x/big1.bin", big);
    f.tree.file("y/z/big2.bin", big);
    f.tree.file("y/big3.bin", big);
    f.tree.file("x/small1", "small");
    f.tree.file("x/odd \xff name", "small");
    f.tree.file("y/new\nline;&<", "small");
    f.tree.file("x/unique", "unique");
    f.tree.file("y/same-size-1", "aaaa");
    f.tree.file("y/same-size-2", "bbbb");
    f.tree.hardlink("y/hardlink-of-unique", f.tree.path("x/unique"));
    f.tree.symlink("y/symlink-of-small", f.tree.path("x/small1"));
    f.tree.fifo("x/fifo");

    QVERIFY(f.run.run({f.tree.root()}, ""));
    std::map<std::string, std::set<std::string>> expected = md5sumGroups(f.tree.root());
    // md5sum sees the hard link as a second file; the search counts it once.
    expected.erase(externalMd5(f.tree.path("x/unique")));
    // md5sum cannot print a name holding a newline plainly; take it from the
    // tree's own listing instead.
    for (auto& [sig, paths] : expected)
        for (auto it = paths.begin(); it != paths.end();)
            it = it->find('\\') != std::string::npos ? paths.erase(it) : std::next(it);
    expected[externalMd5(f.tree.path("x/small1"))].insert(f.tree.path("y/new\nline;&<"));
    QCOMPARE(f.groups(), expected);

    // Every group: the first file unchecked, the others checked.
    const SelectionListModel& list = f.results.list();
    std::map<std::string, int> unchecked;
    for (const SelectionListModel::Row& row : list.rows())
        unchecked[row.signature] += row.checked ? 0 : 1;
    QCOMPARE(unchecked.size(), 2u);
    for (const auto& [sig, count] : unchecked)
        QCOMPARE(count, 1);
}

void TestSearchRun::recoverableSizeOfTwoFiles()
{
    Fixture f;
    const std::string content = patternBytes(1536, 4);
    f.tree.file("a", content);
    f.tree.file("b", content);
    QVERIFY(f.run.run({f.tree.root()}, ""));
    const std::vector<std::string> infos = f.view.infos();
    QVERIFY(std::find(infos.begin(), infos.end(), "Recoverable size: 1.5 Kb") != infos.end());
    QVERIFY(std::find(infos.begin(), infos.end(), "No duplicate file found!") == infos.end());
    QCOMPARE(f.results.list().row(0).sizeText, std::string("1536"));
}

void TestSearchRun::stopDuringCountPass()
{
    Fixture f;
    f.tree.file("a/1", "same");
    f.tree.file("a/2", "same");
    f.tree.file("b/3", "other");
    const std::vector<std::string> folders = {f.tree.path("a/"), f.tree.path("b/")};
    f.view.onPump = [&] {
        if (f.activity.CurrentOperation().starts_with("Checking Size") && !f.activity.StopRequested())
            f.activity.Stop1Click();
    };
    QVERIFY(f.run.run(folders, ""));
    const std::vector<std::string> infos = f.view.infos();
    QCOMPARE(std::count(infos.begin(), infos.end(), "Working with " + folders[0] + "..."), 1);
    QCOMPARE(std::count(infos.begin(), infos.end(), "Working with " + folders[1] + "..."), 1);
    QVERIFY(std::find(infos.begin(), infos.end(), "No duplicate file found!") == infos.end());
    const auto stopped = std::find_if(f.view.rows.begin(), f.view.rows.end(),
                                      [](const LogRow& r) { return r.info == "Process stopped by the user"; });
    QVERIFY(stopped != f.view.rows.end());
    QCOMPARE(stopped->level, LogLevel::Warning);
    QVERIFY(stopped->comment.starts_with("Last operation: "));
    QCOMPARE(f.view.rows.back().info, std::string("Ready!"));
    QVERIFY(f.tempLeftovers().empty());
}

void TestSearchRun::nextRunStartsFromEmptyResults()
{
    Fixture f;
    f.tree.file("a", "same");
    f.tree.file("b", "same");
    QVERIFY(f.run.run({f.tree.root()}, ""));
    QCOMPARE(f.results.tree().groupCount(), 1);
    const std::size_t rowsAfterFirst = f.view.rows.size();
    QVERIFY(f.run.run({f.tree.root()}, ""));
    QCOMPARE(f.results.tree().groupCount(), 1);
    QCOMPARE(f.results.list().rowCount(), 2);
    QCOMPARE(f.view.rows.size(), 2 * rowsAfterFirst); // the log keeps the earlier rows
}

void TestSearchRun::unwritableTemporaryFolderIsReported()
{
    Fixture f;
    f.tree.file("a", "same");
    TempFolderFileSystem broken(f.tree.file("not-a-folder", "x") + "/");
    SearchRun run(broken, f.activity, f.results);
    QVERIFY(run.run({f.tree.root()}, ""));
    QCOMPARE(f.view.rows.size(), 1u);
    QCOMPARE(f.view.rows[0].level, LogLevel::Warning);
    QVERIFY(f.view.rows[0].info.starts_with("WARNING: Can not create a file in the temporary folder"));
    QVERIFY(!run.state().SearchInProgress);
}

void TestSearchRun::runUnderWayIsNotDisturbedBySecondStart()
{
    Fixture f;
    f.tree.file("a/1", "same");
    f.tree.file("a/2", "same");
    f.tree.file("b/3", "same");
    bool secondAnswered = true;
    f.view.onPump = [&] {
        if (f.run.state().SearchInProgress && secondAnswered)
            secondAnswered = f.run.run({f.tree.path("b/")}, "txt");
    };
    QVERIFY(f.run.run({f.tree.path("a/"), f.tree.path("b/")}, ""));
    QVERIFY(!secondAnswered);
    QCOMPARE(f.results.tree().groupCount(), 1);
    QCOMPARE(f.results.tree().group(0).files.size(), 3u);
}

QTEST_GUILESS_MAIN(TestSearchRun)
#include "TestSearchRun.moc"

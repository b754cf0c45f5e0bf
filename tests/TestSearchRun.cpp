// SPDX-License-Identifier: MIT
// Whole search runs: the order of the log rows, the results against groups
// computed by md5sum, a stop, the working folder's life, and the working
// folders that killed runs left behind.
#include "engine/index/WorkingFolder.h"
#include "engine/run/SearchRun.h"
#include "platform/posix/UniqueFd.h"
#include "results/DuplicateResults.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FailingIndexFolder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mff;
using namespace mff::test;

namespace {

// Test fixture that adds result models and a search run to the engine fixture. `results` is
// declared before `run` so that it is already constructed when `run` receives it, because members
// are built in declaration order.
struct Fixture : EngineFixture
{
    DuplicateResults results;
    // The run writes through `fs`, reports through `activity` and fills `results`, so the tests
    // read the outcome from all three.
    SearchRun run{fs, activity, results};

    Fixture()
    {
        // A fixed clock gives every log row the same time, so only the level, info, file and
        // comment of the rows differ between runs.
        activity.setTimeSource([] { return std::string("12:00:00"); });
    }

    // Groups as the tree holds them: signature -> sorted paths.
    std::map<std::string, std::set<std::string>> groups() const
    {
        // A map of sets makes the comparison independent of the order of groups and of files
        // within a group; with duplicate signatures, the later group would overwrite the earlier
        // one.
        std::map<std::string, std::set<std::string>> out;
        const DuplicateTreeModel& model = results.tree();
        for (int g = 0; g < model.groupCount(); ++g)
            out[model.group(g).signature] = {model.group(g).files.begin(), model.group(g).files.end()};
        return out;
    }

    // Entries left in the temporary folder, placeholders included.
    std::vector<std::string> tempLeftovers() const { return listingOrder(temp.root()); }
};

// Groups of identical files under root, computed by md5sum alone.
std::map<std::string, std::set<std::string>> md5sumGroups(const std::string& root)
{
    // `find -type f` skips links, FIFOs and folders, and `-size +0` skips empty files. `-print0`
    // with `xargs -0` passes names holding spaces or newlines as whole arguments, and the root
    // goes in as `$1` so the shell never parses it.
    const QByteArray output = QByteArray::fromStdString(
        programOutput({"sh", "-c", "find \"$1\" -type f -size +0 -print0 | xargs -0 md5sum", "sh", root}));
    std::map<std::string, std::set<std::string>> all;
    for (const QByteArray& line : output.split('\n')) {
        // An md5sum line is 32 hex digits, two spaces, then the path, so anything shorter than 35
        // characters holds no path, for example the empty piece after the last newline.
        if (line.size() < 35)
            continue;
        // The hex digest is uppercased to match the signatures in the results tree, and the path
        // starts at offset 34, after the two separators.
        all[line.left(32).toUpper().toStdString()].insert(line.mid(34).toStdString());
    }
    std::map<std::string, std::set<std::string>> groups;
    // Only digests shared by two or more paths form a group, the same rule the results tree
    // follows.
    for (auto& [sig, paths] : all)
        if (paths.size() > 1)
            groups[sig] = paths;
    return groups;
}

// The POSIX file system on a disk that takes no more index files.
class FullIndexFileSystem : public TempFolderFileSystem
{
public:
    using TempFolderFileSystem::TempFolderFileSystem;

    // Every opened folder is wrapped with a predicate that answers true for any name, so no index
    // file can be written anywhere under it.
    std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) override
    {
        return FailingIndexFolder::wrap(TempFolderFileSystem::openFolder(path, error),
                                        [](const std::string&) { return true; });
    }

private:
};

// The POSIX file system where one folder's listing is refused, as for a
// user without access to it (permissions refuse nothing to the superuser).
class DeniedFolderFileSystem : public TempFolderFileSystem
{
public:
    // `denied` is compared as an exact string, trailing slash included, so it must be spelled
    // exactly as the test hands the folder to the run.
    DeniedFolderFileSystem(std::string temp, std::string denied)
        : TempFolderFileSystem(std::move(temp)), m_denied(std::move(denied))
    {}

    // Every folder except the denied one is listed by the real file system. The denied one fails
    // as a listing without access would: null, with EACCES in `error` when the caller asks for it.
    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override
    {
        if (folder != m_denied)
            return TempFolderFileSystem::list(folder, withDetails, error);
        if (error)
            *error = errnoError(EACCES);
        return nullptr;
    }

private:
    std::string m_denied;
};

// An exclusive lock on a file, held by a child process until destruction.
class LockInOtherProcess
{
public:
    // Two pipes synchronise the processes. The child reports on `ready` whether it took the lock,
    // then holds it until `release` reaches end of file. If a pipe cannot be made, the object
    // stays unlocked with no child.
    explicit LockInOtherProcess(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        m_pid = fork();
        // The child closes the ends it does not use. Otherwise its own copy of `release[1]` would
        // keep the pipe open and it would never see end of file.
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            // The child opens the file itself, so its lock sits on its own open file description
            // and conflicts with any lock the run takes.
            const int fd = open(path.c_str(), O_RDONLY);
            char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
            // The child blocks reading `release` until the parent closes the other end. `_exit`
            // skips the test framework's exit handlers in the forked copy, and exiting drops the
            // lock.
            if (write(ready[1], &c, 1) == 1)
                while (read(release[0], &c, 1) > 0) {
                }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c = 0;
        // The parent waits for the child's one-byte answer, so the lock is either held or known to
        // have failed before the constructor returns. A failed fork gives `m_pid` of -1 and
        // `locked()` false.
        m_locked = m_pid > 0 && read(ready[0], &c, 1) == 1 && c == 1;
        close(ready[0]);
        m_release = release[1];
    }
    ~LockInOtherProcess()
    {
        // Closing the write end lets the child's read return end of file. Waiting then reaps the
        // child, so the lock is gone once the destructor returns.
        if (m_release >= 0)
            close(m_release);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// A working folder a killed run left, as a row of staleWorkingFolders puts
// it in place: under its name in the temporary folder, or elsewhere behind a
// link of that name. Whatever holds its lock during the run lives in `held`.
struct StaleFolder
{
    // The tree that holds the temporary folder the run uses. The placeholder always goes here,
    // even when the folder itself is made in `elsewhere`.
    TestTree& temp;
    // A second tree outside the temporary folder, for folders behind links and for the victim
    // file.
    TestTree& elsewhere;
    // A file of the user's outside, which nothing may touch.
    std::string victim;
    // Names with uppercase hex digits are the form a run reclaims; one row lowercases the digits
    // to show that another form is passed over.
    std::string name = "~0123ABCD.~MorvaneFilesFinder";
    std::string folder = {};
    // Type-erased owner of whatever keeps the lock taken (a child process or an open descriptor).
    // Resetting it releases the lock.
    std::shared_ptr<void> held = {};

    // What a killed run leaves under the name in holder: a folder only its
    // user may enter, its lock file unless told otherwise, bucket folders
    // with index files (one emptied already), and beside it in the temporary
    // folder the placeholder that reserved the name. Gives the lock file's
    // path.
    std::string leaveBehind(TestTree& holder, bool withLock = true)
    {
        // `folder` records the real path of the made folder, which the test later inspects even
        // when the temporary folder holds only a link to it. Each index file's name begins with
        // the name of its bucket, and `3C` is left empty.
        folder = holder.folder(name);
        holder.file(name + "/A0/A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5", "1 2 3 4 5\n/some/file");
        holder.file(name + "/A0/A0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "1 2 3 4 5\n/some/other");
        holder.folder(name + "/3C");
        // The placeholder is written into `temp` whichever tree holds the folder.
        temp.file(placeholder(), "");
        // Mode 0700 is the only mode the reclaim accepts. One row widens it to 0770 and expects
        // the folder to be left alone for that.
        chmod(folder.c_str(), 0700);
        // Without the lock file, the empty string is returned so that callers can plant their own
        // entry under the lock file's name.
        return withLock ? holder.file(name + "/" + WorkingFolder::kLockName, "") : std::string();
    }
    // The placeholder is the name's first nine characters plus `.TMP`, so `~0123ABCD.~...` gives
    // `~0123ABCD.TMP`.
    std::string placeholder() const { return name.substr(0, 9) + ".TMP"; }
    std::string in(const std::string& relative) const { return folder + "/" + relative; }
};
using LeaveStaleFolder = std::function<void(StaleFolder&)>;

// Log texts that the expected rows of `staleWorkingFolders` are built from: the first for a
// released folder at Info level, the second for a folder left alone at Warning level.
const std::string kReleasedRow = "Released the working folder left by an interrupted search";
const std::string kLeftAloneRow = "Left alone: not a working folder left by an interrupted search";

// What the reclaim does with a folder under a working folder's name.
enum class Reclaim
{
    // Removed together with its placeholder, with one Info row naming the folder.
    Released,
    // Another user's, or a run's under way: not a word.
    PassedOver,
    // A Warning row, and nothing touched.
    LeftAlone,
};

// Every entry below folder with its kind and content, links not followed.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    namespace fs = std::filesystem;
    // Each path maps to "link", "folder" or "file:" followed by the content, so any change,
    // addition or removal shows as a difference. The first error ends the walk early instead of
    // throwing.
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // `is_symlink` is asked first, because `is_directory` follows links and would report a
        // link to a folder as a folder.
        std::string what = it->is_symlink(error) ? "link" : it->is_directory(error) ? "folder" : "file:";
        if (what == "file:") {
            std::string content;
            readContent(it->path().string(), content);
            what += content;
        }
        entries[it->path().string()] = what;
    }
    return entries;
}

// Each row becomes "level|info|file|comment" with the level as its enum number. In these tests,
// Warning shows as 2, errors as 3 and the final Ready! row as 0.
std::vector<std::string> withoutTime(const std::vector<LogRow>& rows)
{
    std::vector<std::string> out;
    for (const LogRow& r : rows)
        out.push_back(std::to_string(static_cast<int>(r.level)) + "|" + r.info + "|" + r.file + "|" + r.comment);
    return out;
}

} // namespace

// These declarations let QTest data columns carry the callback, the enum and `std::string`.
Q_DECLARE_METATYPE(LeaveStaleFolder)
Q_DECLARE_METATYPE(Reclaim)
Q_DECLARE_METATYPE(std::string)

class TestSearchRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyFolderListOnlyWarns();
    void runWithoutDuplicates_data();
    void runWithoutDuplicates();
    void noAcceptedFileMakesNoWorkingFolder();
    void groupsMatchMd5sum();
    void recoverableSizeOfTwoFiles();
    void stopDuringCountPass();
    void stopAtTheFirstMoment_data();
    void stopAtTheFirstMoment();
    void nextRunStartsFromEmptyResults();
    void unwritableTemporaryFolderIsReported();
    void indexFailureIsNotNoDuplicate();
    void listedFolderThatCannotBeRead_data();
    void listedFolderThatCannotBeRead();
    void staleWorkingFolders_data();
    void staleWorkingFolders();
    void runUnderWayIsNotDisturbedBySecondStart();
    void failureThatEscapesTheRunReleasesTheWorkingFolder_data();
    void failureThatEscapesTheRunReleasesTheWorkingFolder();
};

// Both runs use one and two hash threads, so the release of the working folder is checked with and
// without worker threads.
void TestSearchRun::failureThatEscapesTheRunReleasesTheWorkingFolder_data()
{
    QTest::addColumn<unsigned>("threads");
    QTest::newRow("one thread") << 1u;
    QTest::newRow("two threads") << 2u;
}

void TestSearchRun::failureThatEscapesTheRunReleasesTheWorkingFolder()
{
    // What escapes the run (memory run out, say) goes to the front end, the
    // scanner's last resort or the window's hook; the run's working folder
    // does not stay behind on the way.
    QFETCH(unsigned, threads);
    // Four files with the same content and size all reach the hashing stage.
    Fixture f;
    for (const char* name : {"a", "b", "c", "d"})
        f.tree.file(name, "same");
    f.run.setHashThreads(threads);
    // Once, at the third file: two are in the index by then.
    std::set<std::string> filesSeen;
    bool thrown = false;
    // The callback counts distinct "Processing file" operations and throws once, at the third. The
    // `thrown` flag stops it from throwing again for later reports.
    f.view.onReport = [&] {
        const std::string& operation = f.activity.CurrentOperation();
        if (!thrown && operation.starts_with("Processing file ") && filesSeen.insert(operation).second &&
            filesSeen.size() == 3) {
            thrown = true;
            throw std::runtime_error("out of memory");
        }
    };
    // The exception must come out of `run` itself rather than being swallowed; only then can the
    // test check what stayed behind in the temporary folder.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.run.run({f.tree.root()}, ""));
    QVERIFY(thrown);
    // Even on this path, both the working folder and its placeholder are gone from the temporary
    // folder.
    QVERIFY2(f.tempLeftovers().empty(), "the working folder and its placeholder are released");
}

void TestSearchRun::emptyFolderListOnlyWarns()
{
    // With no folders given, the run starts but searches nothing and counts as failed. It logs one
    // Warning row and never shows the progress bars or creates a results root.
    Fixture f;
    const RunOutcome outcome = f.run.run({}, "jpg");
    QVERIFY(outcome.started);
    QVERIFY(!outcome.searched);
    QVERIFY(outcome.failed());
    QCOMPARE(withoutTime(f.view.rows),
             std::vector<std::string>{"2|No directory selected ; Please drag'n drop one or more directories to find "
                                      "duplicate files...||"});
    QVERIFY(f.view.visibility.empty()); // the progress bars never show
    QVERIFY(!f.results.hasRootNode());
}

void TestSearchRun::runWithoutDuplicates_data()
{
    // Files of a size no other file has are signed without being read or
    // entered into the index; the rows are those of files that were.
    QTest::addColumn<std::string>("second");
    QTest::addColumn<int>("indexFiles");
    QTest::addColumn<int>("unread");
    // "one" and "two" are both three bytes, so both are read and written to the index but form no
    // group. "three" is five bytes, so each file is alone of its size, and both are signed unread
    // with no index file.
    QTest::newRow("same size") << std::string("two") << 2 << 0;
    QTest::newRow("sizes differ") << std::string("three") << 0 << 2;
}

void TestSearchRun::runWithoutDuplicates()
{
    QFETCH(std::string, second);
    QFETCH(int, indexFiles);
    QFETCH(int, unread);
    Fixture f;
    f.tree.file("a/one.txt", "one");
    f.tree.file("b/two.txt", second);
    // `a` ends in a slash and `b` does not. Each "Working with" row repeats the path exactly as
    // given.
    const std::string a = f.tree.path("a/");
    const std::string b = f.tree.path("b");
    const RunOutcome outcome = f.run.run({a, b}, "");
    QVERIFY(outcome.started && outcome.searched);
    QVERIFY(!outcome.failed() && !outcome.stopped);
    // The same rows are expected for both data rows, so the skipped reading is visible only in the
    // engine counters checked at the end.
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
    // Shown once at the start and hidden once at the end.
    QCOMPARE(f.view.visibility, (std::vector<bool>{true, false}));
    QVERIFY(!f.run.state().SearchInProgress);
    QVERIFY(f.activity.CurrentOperation().empty());
    // The last text given to panel 1 is empty, so the run leaves no stale text behind.
    QCOMPARE(f.view.panelTexts.back(), std::make_pair(1, std::string()));
    QVERIFY2(f.tempLeftovers().empty(), "the working folder and its placeholder are released");
    QCOMPARE(f.run.engineState().IndexFileCount, indexFiles);
    QCOMPARE(f.run.engineState().UnreadSignedFiles, unread);
}

void TestSearchRun::noAcceptedFileMakesNoWorkingFolder()
{
    // The `jpg` filter rejects `text.txt`, and `empty.jpg` holds no bytes. No file is accepted, so
    // no working folder is made and there are no resources to report releasing.
    Fixture f;
    f.tree.file("empty.jpg", "");
    f.tree.file("text.txt", "not a picture");
    QVERIFY(f.run.run({f.tree.root()}, "jpg"));
    const std::vector<std::string> infos = f.view.infos();
    QVERIFY(std::find(infos.begin(), infos.end(), "Releasing resources...") == infos.end());
    QVERIFY(f.tempLeftovers().empty());
    QCOMPARE(f.run.engineState().IndexFileCount, 0);
}

void TestSearchRun::groupsMatchMd5sum()
{
    // The tree mixes three 200000-byte copies; three five-byte copies whose names hold a 0xFF
    // byte, a newline and shell characters; two same-size files with different content; a hard
    // link; a symbolic link; and a FIFO. Only the first two sets should form groups.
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
    // The hard link shares the file of `x/unique`, so the search must not take it for a duplicate.
    f.tree.hardlink("y/hardlink-of-unique", f.tree.path("x/unique"));
    // The symbolic link and the FIFO are not regular files to `find`, and the expected groups hold
    // neither, so the search must pass them over too.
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
    // The newline name is put back under the digest of "small", since its content equals that of
    // `x/small1`.
    expected[externalMd5(f.tree.path("x/small1"))].insert(f.tree.path("y/new\nline;&<"));
    QCOMPARE(f.groups(), expected);

    // Every group: the first file unchecked, the others checked.
    const SelectionListModel& list = f.results.list();
    // Rows are counted per signature. Two signatures each with one unchecked row means exactly two
    // groups in the list, each keeping exactly one file.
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
    // Two copies of 1536 bytes leave one copy to recover: 1536 / 1024 gives "1.5 Kb" in the log,
    // while the list shows the raw byte count.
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
    // Stop is requested once, when the size pass reports an operation starting "Checking Size".
    // The `StopRequested` check keeps later reports from requesting again.
    f.view.onReport = [&] {
        if (f.activity.CurrentOperation().starts_with("Checking Size") && !f.activity.StopRequested())
            f.activity.requestStop();
    };
    const RunOutcome outcome = f.run.run(folders, "");
    QVERIFY(outcome.stopped);
    QVERIFY(!outcome.failed());
    const std::vector<std::string> infos = f.view.infos();
    // The hash pass never began: no folder is worked with.
    QCOMPARE(std::count_if(infos.begin(), infos.end(), [](const std::string& i) { return i.starts_with("Working"); }),
             0);
    QVERIFY(std::find(infos.begin(), infos.end(), "No duplicate file found!") == infos.end());
    // The stop row is a Warning whose comment names the last operation, and Ready! still ends the
    // log.
    const auto stopped = std::find_if(f.view.rows.begin(), f.view.rows.end(),
                                      [](const LogRow& r) { return r.info == "Process stopped by the user"; });
    QVERIFY(stopped != f.view.rows.end());
    QCOMPARE(stopped->level, LogLevel::Warning);
    QVERIFY(stopped->comment.starts_with("Last operation: "));
    QCOMPARE(f.view.rows.back().info, std::string("Ready!"));
    QVERIFY(f.tempLeftovers().empty());
}

void TestSearchRun::stopAtTheFirstMoment_data()
{
    QTest::addColumn<bool>("beforeTheThread");
    // A front end begins the run on its own thread, then hands it to the
    // run's: Stop may come in between, or at the run's first step.
    QTest::newRow("once begun, before the run's thread takes it") << true;
    QTest::newRow("at the run's first step") << false;
}

void TestSearchRun::stopAtTheFirstMoment()
{
    QFETCH(bool, beforeTheThread);
    Fixture f;
    f.tree.file("a/1", "same");
    f.tree.file("a/2", "same");
    // A stop left over from an earlier run is not this one's.
    f.activity.setStopRequested(true);
    QVERIFY(f.run.begin());
    QVERIFY(!f.activity.StopRequested());
    // While the run is begun, a second `begin` is refused.
    QVERIFY(!f.run.begin()); // one run at a time
    if (beforeTheThread) {
        // Stopping between `begin` and `run` models a Stop that arrives before the run's thread
        // takes over. The other data row stops at the first report from inside the run.
        f.activity.requestStop();
    } else {
        f.view.onReport = [&] {
            if (!f.activity.StopRequested())
                f.activity.requestStop();
        };
    }
    const RunOutcome outcome = f.run.run({f.tree.path("a/")}, "");
    QVERIFY(outcome.started && outcome.stopped);
    const std::vector<std::string> infos = f.view.infos();
    QCOMPARE(std::count_if(infos.begin(), infos.end(), [](const std::string& i) { return i.starts_with("Working"); }),
             0);
    // However early the stop comes, it is logged exactly once, nothing is hashed and nothing is
    // grouped.
    QCOMPARE(std::count(infos.begin(), infos.end(), "Process stopped by the user"), 1);
    QCOMPARE(infos.back(), std::string("Ready!"));
    QCOMPARE(f.results.tree().groupCount(), 0);
    QVERIFY(!f.run.state().SearchInProgress);
    QVERIFY(f.tempLeftovers().empty());
}

void TestSearchRun::nextRunStartsFromEmptyResults()
{
    Fixture f;
    f.tree.file("a", "same");
    f.tree.file("b", "same");
    // The same tree is searched twice. The second run must replace the first run's group, not add
    // to it, giving one group of two files.
    QVERIFY(f.run.run({f.tree.root()}, ""));
    QCOMPARE(f.results.tree().groupCount(), 1);
    const std::size_t rowsAfterFirst = f.view.rows.size();
    QVERIFY(f.run.run({f.tree.root()}, ""));
    QCOMPARE(f.results.tree().groupCount(), 1);
    QCOMPARE(f.results.list().rowCount(), 2);
    // The second run logs as many rows as the first, and they follow the first run's rows rather
    // than replacing them.
    QCOMPARE(f.view.rows.size(), 2 * rowsAfterFirst); // the log keeps the earlier rows
}

void TestSearchRun::unwritableTemporaryFolderIsReported()
{
    Fixture f;
    f.tree.file("a", "same");
    // The temporary folder's path is a regular file plus a slash, so nothing can be created under
    // it.
    TempFolderFileSystem broken(f.tree.file("not-a-folder", "x") + "/");
    SearchRun run(broken, f.activity, f.results);
    const RunOutcome outcome = run.run({f.tree.root()}, "");
    QVERIFY(outcome.started && !outcome.searched && outcome.failed());
    // The only row is the Warning about the temporary folder: the run fails before logging any
    // "Working with" row.
    QCOMPARE(f.view.rows.size(), 1u);
    QCOMPARE(f.view.rows[0].level, LogLevel::Warning);
    QVERIFY(f.view.rows[0].info.starts_with("WARNING: Can not create a file in the temporary folder"));
    QVERIFY(!run.state().SearchInProgress);
}

void TestSearchRun::indexFailureIsNotNoDuplicate()
{
    Fixture f;
    // "one" and "two" are the same size, so both must be written to the index. Every write fails,
    // and the run must report an error rather than "No duplicate file found!".
    f.tree.file("a", "one");
    f.tree.file("b", "two");
    FullIndexFileSystem full(f.temp.root());
    SearchRun run(full, f.activity, f.results);
    const RunOutcome outcome = run.run({f.tree.root()}, "");
    QVERIFY(outcome.searched && outcome.indexFailed && outcome.failed());
    QVERIFY(!outcome.foldersUnread && !outcome.stopped);
    const std::vector<std::string> rows = withoutTime(f.view.rows);
    QCOMPARE(rows.size(), 4u);
    QCOMPARE(rows[0], "1|Working with " + f.tree.root() + "...||");
    // The error row, at level 3, names the working folder as its file and carries the ENOSPC
    // message as its comment.
    QVERIFY2(rows[1].starts_with("3|Can not write the signature index|" + run.engineState().WorkingFolder),
             rows[1].c_str());
    QVERIFY(rows[1].ends_with("|" + errnoError(ENOSPC).message));
    QCOMPARE(rows[2], std::string("1|Recoverable size: 0 byte||"));
    QCOMPARE(rows[3], std::string("0|Ready!||"));
    // The working folder is removed even though no index file was ever made in it.
    QVERIFY2(f.tempLeftovers().empty(), "the working folder goes even with no index file in it");
}

void TestSearchRun::listedFolderThatCannotBeRead_data()
{
    QTest::addColumn<bool>("quick");
    QTest::newRow("full search") << false;
    QTest::newRow("quick search") << true;
}

void TestSearchRun::listedFolderThatCannotBeRead()
{
    // Unlike a subfolder met on the way, a folder the user listed and may not
    // read is said once, as an error: finding no duplicate does not mean
    // there is none.
    QFETCH(bool, quick);
    Fixture f;
    f.tree.file("a/one", "one");
    f.tree.file("denied/copy of one", "one");
    const std::string a = f.tree.path("a/");
    const std::string denied = f.tree.path("denied/");
    // Only the listing of `denied` is refused. `a` is read normally and its file finds no partner,
    // so the run must still report failure.
    DeniedFolderFileSystem fs(f.temp.root(), denied);
    SearchRun run(fs, f.activity, f.results);
    run.setQuickSearch(quick);
    const RunOutcome outcome = run.run({a, denied}, "");
    QVERIFY(outcome.searched && outcome.foldersUnread && outcome.failed());
    QVERIFY(!outcome.indexFailed && !outcome.stopped);
    std::vector<std::string> rows = withoutTime(f.view.rows);
    // The quick search opens with an extra row whose text varies, so only its start is checked
    // before the row is dropped.
    if (quick) {
        QVERIFY(rows.front().starts_with("1|Quick search: "));
        rows.erase(rows.begin());
    }
    std::vector<std::string> expected{
        "1|Working with " + a + "...||",
        "1|Working with " + denied + "...||",
        "3|Can not read this folder|" + denied + "|" + errnoError(EACCES).message,
        "1|Recoverable size: 0 byte||",
        "0|Ready!||",
    };
    // The full search indexed the file of a; the quick search passed it over
    // as alone of its size.
    if (!quick)
        expected.insert(expected.begin() + 3, "1|Releasing resources...||");
    // The unreadable listed folder yields one row at level 3, naming the folder and carrying the
    // EACCES message.
    QCOMPARE(rows, expected);
}

void TestSearchRun::staleWorkingFolders_data()
{
    QTest::addColumn<LeaveStaleFolder>("leave");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<Reclaim>("expected");
    // The comment of the Warning row, for a folder left alone.
    QTest::addColumn<std::string>("reason");
    // Each data row pairs a name with a setup callback and an expected handling. The reason
    // defaults to empty, used for rows with no Warning, and needsRoot defaults to false.
    const auto row = [](const char* name, LeaveStaleFolder leave, Reclaim expected, const std::string& reason = {},
                        bool needsRoot = false) { QTest::newRow(name) << leave << needsRoot << expected << reason; };
    row(
        "left by a killed run: its lock is free", [](StaleFolder& s) { s.leaveBehind(s.temp); }, Reclaim::Released);
    row(
        "its lock held by another process",
        [](StaleFolder& s) {
            // The lock is held by a child process through its own open of the lock file.
            auto otherProcess = std::make_shared<LockInOtherProcess>(s.leaveBehind(s.temp));
            QVERIFY(otherProcess->locked());
            s.held = otherProcess;
        },
        Reclaim::PassedOver);
    row(
        "its lock held through another open file description",
        [](StaleFolder& s) {
            // A second open in this process gets a separate open file description, and flock locks
            // belong to descriptions, so the run's own lock attempt conflicts with it. LOCK_NB
            // makes the test fail at once instead of blocking if the file is already locked.
            auto description = std::make_shared<UniqueFd>(open(s.leaveBehind(s.temp).c_str(), O_RDONLY | O_CLOEXEC));
            QCOMPARE(flock(description->get(), LOCK_EX | LOCK_NB), 0);
            s.held = description;
        },
        Reclaim::PassedOver);
    row(
        "of another user",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            // Handing files to another uid needs root; such rows are skipped for other users.
            QCOMPARE(chown(s.folder.c_str(), 54321, 54321), 0);
        },
        Reclaim::PassedOver, {}, true);
    row(
        "a name of another form",
        [](StaleFolder& s) {
            s.name = "~0123abcd.~MorvaneFilesFinder";
            s.leaveBehind(s.temp);
        },
        Reclaim::PassedOver);
    row(
        "a symbolic link under the name, to a folder left behind",
        [](StaleFolder& s) {
            s.leaveBehind(s.elsewhere);
            // Only the link lies in the temporary folder; the real folder and its content live in
            // `elsewhere`. The placeholder is still written in the temporary folder.
            s.temp.symlink(s.name, s.folder);
        },
        Reclaim::LeftAlone, "It is not a folder");
    row(
        "without a lock file", [](StaleFolder& s) { s.leaveBehind(s.temp, false); }, Reclaim::LeftAlone,
        "Its lock file can not be used: No such file or directory");
    // A folder of the user's that others may write to, renamed into the
    // temporary folder with a lock file planted: its content is the user's.
    row(
        "open to its group, holding the user's files",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            s.temp.file(s.name + "/letters/only-copy", "the user's");
            QCOMPARE(chmod(s.folder.c_str(), 0770), 0);
        },
        Reclaim::LeftAlone, "Its permissions are 0770, not 0700");
    row(
        "its lock file another user's",
        [](StaleFolder& s) { QCOMPARE(chown(s.leaveBehind(s.temp).c_str(), 54321, 54321), 0); }, Reclaim::LeftAlone,
        "Its lock file belongs to another user", true);
    row(
        "its lock file a symbolic link",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp, false);
            // The lock file's name points at the victim outside. The expected reason uses the C
            // library's text for ELOOP, so the wording matches the platform.
            s.temp.symlink(s.name + "/" + WorkingFolder::kLockName, s.victim);
        },
        Reclaim::LeftAlone, "Its lock file can not be used: " + std::string(std::strerror(ELOOP)));
    row(
        "its lock file a FIFO",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp, false);
            s.temp.fifo(s.name + "/" + WorkingFolder::kLockName);
        },
        Reclaim::LeftAlone, "Its lock file can not be used: Not a regular file");
    row(
        "a file beside the buckets",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            s.temp.file(s.name + "/notes.txt", "the user's");
        },
        Reclaim::LeftAlone, "It holds notes.txt, which is not a folder of the index");
    row(
        "a folder not named as a bucket",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            // Bucket names are uppercase, so a lowercase `a0` is not a bucket even though it holds
            // a well-formed index file name.
            s.temp.file(s.name + "/a0/A0B1C2D3E4F5A6B7C8D9E0F1A2B3C4D5", "the user's");
        },
        Reclaim::LeftAlone, "It holds a0, which is not a folder of the index");
    row(
        "a bucket that is a link to a folder",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            s.temp.symlink(s.name + "/B0", s.elsewhere.root());
        },
        Reclaim::LeftAlone, "It holds B0, which is not a folder of the index");
    row(
        "a link among the index files",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            s.temp.symlink(s.name + "/A0/link", s.victim);
        },
        Reclaim::LeftAlone, "It holds A0/link, which is not an index file");
    row(
        "a folder named as an index file",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            s.temp.file(s.name + "/3C/3C000000000000000000000000000000/kept", "the user's");
        },
        Reclaim::LeftAlone, "It holds 3C/3C000000000000000000000000000000, which is not an index file");
    row(
        "an index file in another signature's bucket",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            // An index file belongs in the bucket named after the first two characters of its
            // name, so `FF...` inside `3C` is refused.
            s.temp.file(s.name + "/3C/FF000000000000000000000000000000", "1 2 3 4 5\n/x");
        },
        Reclaim::LeftAlone, "It holds 3C/FF000000000000000000000000000000, which is not an index file");
    row(
        "a bucket of another user's",
        [](StaleFolder& s) {
            s.leaveBehind(s.temp);
            QCOMPARE(chown(s.in("3C").c_str(), 54321, 54321), 0);
        },
        Reclaim::LeftAlone, "Its folder 3C belongs to another user", true);
}

void TestSearchRun::staleWorkingFolders()
{
    QFETCH(LeaveStaleFolder, leave);
    QFETCH(bool, needsRoot);
    QFETCH(Reclaim, expected);
    QFETCH(std::string, reason);
    // Rows that give files to another user cannot be set up without root, so they are skipped.
    if (needsRoot && geteuid() != 0)
        QSKIP("only root can give a file to another user");
    Fixture f;
    TestTree elsewhere;
    f.tree.file("a", "same");
    f.tree.file("b", "same");
    // The victim file, outside the temporary folder, must keep its content whatever is done with
    // the stale folder.
    StaleFolder stale{f.temp, elsewhere, elsewhere.file("victim", "not the index's")};
    leave(stale);
    // A QVERIFY or QCOMPARE failing inside the callback returns only from the callback, so the
    // test checks the failure itself and stops here.
    if (QTest::currentTestFailed())
        return;
    // Taken before the run, the snapshot shows that a folder which is not released is left exactly
    // as it was.
    const std::map<std::string, std::string> before = snapshot(stale.folder);

    QVERIFY(f.run.run({f.tree.root()}, ""));
    // Releasing the outside lock only after the run means it was held for the whole reclaim.
    stale.held.reset();

    struct stat st
    {
    };
    const bool released = expected == Reclaim::Released;
    // The folder and its placeholder exist afterwards exactly when the folder was not released.
    QCOMPARE(lstat(stale.folder.c_str(), &st) == 0, !released);
    QCOMPARE(lstat(f.temp.path(stale.placeholder()).c_str(), &st) == 0, !released);
    if (!released)
        QVERIFY2(snapshot(stale.folder) == before, "nothing in it was touched");
    // When the name is a link, the link itself must survive, not only its target.
    QVERIFY2(lstat(f.temp.path(stale.name).c_str(), &st) == 0 || released, "the link itself stays");
    QCOMPARE(f.results.tree().groupCount(), 1);
    // Two four-byte copies give "4 bytes" recoverable. The reclaim row, if any, comes before every
    // row of the search, and passing over adds no row at all.
    std::vector<std::string> rows = {
        "1|Working with " + f.tree.root() + "...||",
        "1|Releasing resources...||",
        "1|Recoverable size: 4 bytes||",
        "0|Ready!||",
    };
    const std::string path = f.temp.path(stale.name) + "/";
    if (released)
        rows.insert(rows.begin(), "1|" + kReleasedRow + "|" + path + "|");
    else if (expected == Reclaim::LeftAlone)
        rows.insert(rows.begin(), "2|" + kLeftAloneRow + "|" + path + "|" + reason);
    QCOMPARE(withoutTime(f.view.rows), rows);
    std::string content;
    QVERIFY(readContent(stale.victim, content));
    QCOMPARE(content, std::string("not the index's"));
}

void TestSearchRun::runUnderWayIsNotDisturbedBySecondStart()
{
    Fixture f;
    f.tree.file("a/1", "same");
    f.tree.file("a/2", "same");
    f.tree.file("b/3", "same");
    bool secondAnswered = true;
    // A second run is attempted from a report while the first is in progress. After the first
    // refusal `secondAnswered` is false, so no further attempts are made.
    f.view.onReport = [&] {
        if (f.run.state().SearchInProgress && secondAnswered)
            secondAnswered = f.run.run({f.tree.path("b/")}, "txt").started;
    };
    QVERIFY(f.run.run({f.tree.path("a/"), f.tree.path("b/")}, ""));
    QVERIFY(!secondAnswered);
    QCOMPARE(f.results.tree().groupCount(), 1);
    // All three copies are grouped, from both folders, so the second call's `txt` filter and
    // single folder never affected the run under way.
    QCOMPARE(f.results.tree().group(0).files.size(), 3u);
}

QTEST_GUILESS_MAIN(TestSearchRun)
#include "TestSearchRun.moc"

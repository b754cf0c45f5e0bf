// SPDX-License-Identifier: MIT
// The acts beside deletion, on real files: two recorded files compared byte
// by byte, a checked file replaced with a hard link, a symbolic link or a
// clone of the copy kept without its name ever going missing, and moved
// into a folder without overwriting anything; none of them costs the
// content of a file that took the name in the middle of the act. Then the
// same through the confirmation list: each checked copy against the copy
// its group keeps.
#include "platform/posix/PosixEntryPath.h"
#include "platform/posix/PosixFileSystem.h"
#include "results/FileDeletion.h"
#include "tests/support/TestTree.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using mff::test::namesIn;
using mff::test::TestTree;

Q_DECLARE_METATYPE(mff::FileOutcome)
Q_DECLARE_METATYPE(mff::Replacement)
Q_DECLARE_METATYPE(mff::Disposal)

namespace {

std::string contentOf(const std::string& path)
{
    std::string content;
    return test::readContent(path, content) ? content : std::string("<none>");
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

struct stat lstatOf(const std::string& path)
{
    struct stat st
    {
    };
    lstat(path.c_str(), &st);
    return st;
}

// Another program saving a new version under the name: a new file renamed
// over it.
void newVersion(TestTree& tree, const std::string& path)
{
    const std::string fresh = tree.file("in/a/.save-tmp", "new version");
    rename(fresh.c_str(), path.c_str());
}

// Two copies of one content in two folders of the searched tree in/: a/f,
// checked, and b/f, the copy kept.
struct Scene
{
    explicit Scene(const std::string& base = {}) : tree(base.empty() ? TestTree() : TestTree(base)) {}
    TestTree tree;
    std::string content = test::patternBytes(700 * 1024, 7);
    std::string path = tree.file("in/a/f", content);
    std::string keptPath = tree.file("in/b/f", content);
    FileToAct file{path, test::stampOf(path), {}};
    FileToAct kept{keptPath, test::stampOf(keptPath), {}};
};

using Change = std::function<void(Scene&)>;

class SteppedFileSystem : public PosixFileSystem
{
public:
    std::function<void(ActStep)> atStep;

protected:
    void reachedStep(ActStep step) override
    {
        if (atStep)
            atStep(step);
    }
};

// A checked file's act, whichever it is, into the folder aside/ of the
// scene's tree for a move.
FileOutcome act(PosixFileSystem& fs, Scene& s, int action, SysError& error)
{
    if (action < 3)
        return fs.replaceFileIfUnchanged(s.file, s.kept, Replacement(action), nullptr, &error);
    return fs.moveFileIfUnchanged(s.file, s.tree.folder("aside"), &error);
}

const char* const kActionNames[] = {"hard link", "symbolic link", "clone", "move"};

// One group in the confirmation list: every path checked but the first
// `unchecked`, and the one at `protectedAt` (if any) protected.
struct ListedGroup
{
    ConfirmListModel confirm;
    explicit ListedGroup(const std::vector<std::string>& paths, std::size_t unchecked = 1,
                         std::size_t protectedAt = std::size_t(-1))
    {
        std::vector<ConfirmListModel::Row> rows;
        ConfirmListModel::GroupCopies copies;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            copies["S"].push_back({paths[i], test::stampOf(paths[i]), {}, i == protectedAt});
            if (i >= unchecked)
                rows.push_back(
                    {paths[i], {}, ConfirmListModel::ListedImage, "S", test::stampOf(paths[i]), {}, false, false});
        }
        confirm.setRows(std::move(rows), std::move(copies));
    }
    std::map<std::string, std::string> comments() const
    {
        std::map<std::string, std::string> out;
        for (const auto& row : confirm.rows())
            out[row.path] = row.comment;
        return out;
    }
};

} // namespace

class TestFileActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparesByteByByte_data();
    void comparesByteByByte();
    void replacementKeepsTheName_data();
    void replacementKeepsTheName();
    void onlyTheRecordedFileIsActedOn_data();
    void onlyTheRecordedFileIsActedOn();
    void moveKeepsThePathAndOverwritesNothing();
    void acrossFileSystems();
    void cloneOnAFileSystemThatSharesData();
    void checkedCopiesAgainstTheCopyKept_data();
    void checkedCopiesAgainstTheCopyKept();
};

void TestFileActions::comparesByteByByte_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("same");
    QTest::addColumn<FileOutcome>("file");
    QTest::addColumn<FileOutcome>("kept");
    const auto lastByte = [](Scene& s) {
        // The same size and times, one byte apart at the very end, as two
        // files sharing an MD5 may be anywhere.
        std::string other = s.content;
        other.back() = char(other.back() ^ 1);
        unlink(s.keptPath.c_str());
        s.tree.file("in/b/f", other);
        s.kept.stamp = test::stampOf(s.keptPath);
    };
    QTest::newRow("equal") << Change([](Scene&) {}) << true << FileOutcome::Unchanged << FileOutcome::Unchanged;
    QTest::newRow("the last byte differs")
        << Change(lastByte) << false << FileOutcome::Unchanged << FileOutcome::Unchanged;
    QTest::newRow("the kept copy rewritten with its times put back")
        << Change([](Scene& s) { test::rewriteKeepingTimes(s.keptPath, "X"); }) << false << FileOutcome::Unchanged
        << FileOutcome::Modified;
    QTest::newRow("the file rewritten with its times put back")
        << Change([](Scene& s) { test::rewriteKeepingTimes(s.path, "X"); }) << false << FileOutcome::Modified
        << FileOutcome::Failed;
    QTest::newRow("the kept copy's name now a link to the file") << Change([](Scene& s) {
        unlink(s.keptPath.c_str());
        ::symlink(s.path.c_str(), s.keptPath.c_str());
    }) << false << FileOutcome::Unchanged << FileOutcome::Replaced;
    QTest::newRow("the file's folder now a link") << Change([](Scene& s) {
        rename(s.tree.path("in/a").c_str(), s.tree.path("in/a.old").c_str());
        ::symlink("b", s.tree.path("in/a").c_str());
    }) << false << FileOutcome::LinkOnPath << FileOutcome::Failed;
}

void TestFileActions::comparesByteByByte()
{
    QFETCH(Change, change);
    QFETCH(bool, same);
    QFETCH(FileOutcome, file);
    QFETCH(FileOutcome, kept);
    Scene s;
    change(s);
    PosixFileSystem fs;
    SysError error;
    const ContentCheck check = fs.compareContents(s.file, s.kept, &error);
    QCOMPARE(check.same, same);
    QCOMPARE(check.file, file);
    QCOMPARE(check.kept, kept);
    QVERIFY2(error.message.empty(), error.message.c_str());
}

void TestFileActions::replacementKeepsTheName_data()
{
    QTest::addColumn<Replacement>("how");
    QTest::newRow("hard link") << Replacement::HardLink;
    QTest::newRow("symbolic link") << Replacement::SymbolicLink;
    QTest::newRow("clone") << Replacement::Clone;
}

void TestFileActions::replacementKeepsTheName()
{
    QFETCH(Replacement, how);
    Scene s;
    PosixFileSystem fs;
    SysError error;
    FileStamp keptNow;
    const FileOutcome outcome = fs.replaceFileIfUnchanged(s.file, s.kept, how, &keptNow, &error);
    // No private name left beside it, whatever came of it.
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{"f"});
    QCOMPARE(contentOf(how == Replacement::SymbolicLink ? realPath(s.path) : s.path), s.content);
    QCOMPARE(contentOf(s.keptPath), s.content);
    const struct stat at = lstatOf(s.path);
    if (how == Replacement::Clone && outcome != FileOutcome::Removed) {
        // This temporary folder's file system shares no data: the file stays.
        QVERIFY2(outcome == FileOutcome::NotOffered, error.message.c_str());
        QVERIFY(!error.message.empty());
        QCOMPARE(test::stampOf(s.path), s.file.stamp);
        return;
    }
    QVERIFY2(outcome == FileOutcome::Removed, error.message.c_str());
    if (how == Replacement::HardLink) {
        QCOMPARE(at.st_ino, lstatOf(s.keptPath).st_ino);
        QCOMPARE(at.st_nlink, nlink_t(2));
        // The next file of the group is checked against the kept copy as
        // the link left it.
        QCOMPARE(keptNow, test::stampOf(s.keptPath));
    }
    if (how == Replacement::SymbolicLink) {
        QVERIFY(S_ISLNK(at.st_mode));
        char target[PATH_MAX];
        const ssize_t n = readlink(s.path.c_str(), target, sizeof target);
        QCOMPARE(std::string(target, std::size_t(std::max<ssize_t>(n, 0))), realPath(s.keptPath));
        QCOMPARE(keptNow, s.kept.stamp);
    }
}

void TestFileActions::onlyTheRecordedFileIsActedOn_data()
{
    // A change before the act, or another program's at the moment the name
    // was checked, for each act.
    QTest::addColumn<int>("action");
    QTest::addColumn<Change>("before");
    QTest::addColumn<Change>("atCheck");
    QTest::addColumn<FileOutcome>("expected");
    QTest::addColumn<std::string>("atTheName");
    const Change nothing = [](Scene&) {};
    for (const int action : {0, 1, 3}) {
        const std::string name = kActionNames[action];
        QTest::newRow((name + ": a new version saved after the check").c_str())
            << action << nothing << Change([](Scene& s) { newVersion(s.tree, s.path); }) << FileOutcome::Replaced
            << std::string("new version");
        QTest::newRow((name + ": rewritten since the search").c_str())
            << action << Change([](Scene& s) { test::rewriteKeepingTimes(s.path, "X"); }) << nothing
            << FileOutcome::Modified << std::string("<changed>");
        QTest::newRow((name + ": gone").c_str()) << action << Change([](Scene& s) { unlink(s.path.c_str()); })
                                                 << nothing << FileOutcome::Missing << std::string("<none>");
    }
    QTest::newRow("hard link: the kept copy swapped since the search")
        << 0 << Change([](Scene& s) { newVersion(s.tree, s.keptPath); }) << nothing << FileOutcome::Failed
        << std::string("<same>");
}

void TestFileActions::onlyTheRecordedFileIsActedOn()
{
    QFETCH(int, action);
    QFETCH(Change, before);
    QFETCH(Change, atCheck);
    QFETCH(FileOutcome, expected);
    QFETCH(std::string, atTheName);
    Scene s;
    before(s);
    std::string was = contentOf(s.path);
    SteppedFileSystem fs;
    fs.atStep = [&](ActStep step) {
        if (step == ActStep::Checked)
            atCheck(s);
    };
    SysError error;
    QCOMPARE(act(fs, s, action, error), expected);
    if (atTheName == "<changed>" || atTheName == "<same>")
        atTheName = was;
    QCOMPARE(contentOf(s.path), atTheName);
    if (atTheName != "<none>")
        QVERIFY(S_ISREG(lstatOf(s.path).st_mode));
    std::set<std::string> left = namesIn(s.tree.path("in/a"));
    left.erase(".save-tmp");
    QCOMPARE(left, atTheName == "<none>" ? std::set<std::string>{} : std::set<std::string>{"f"});
    QCOMPARE(namesIn(s.tree.path("aside")), std::set<std::string>{});
}

void TestFileActions::moveKeepsThePathAndOverwritesNothing()
{
    Scene s;
    PosixFileSystem fs;
    SysError error;
    const std::string aside = s.tree.folder("aside") + "/";
    s.file.listed = ListedFolder{s.tree.path("in/"), test::stampOf(s.tree.path("in")).identity};
    // Something of that name is there already: both stay as they are.
    s.tree.file("aside/a/f", "was there");
    QCOMPARE(fs.moveFileIfUnchanged(s.file, aside, &error), FileOutcome::TargetTaken);
    QCOMPARE(contentOf(s.path), s.content);
    QCOMPARE(contentOf(s.tree.path("aside/a/f")), std::string("was there"));
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{"f"});
    unlink(s.tree.path("aside/a/f").c_str());
    rmdir(s.tree.path("aside/a").c_str());
    // The folders on the way are made; the file itself moves.
    QVERIFY2(fs.moveFileIfUnchanged(s.file, aside, &error) == FileOutcome::Removed, error.message.c_str());
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{});
    QCOMPARE(test::stampOf(s.tree.path("aside/a/f")).identity, s.file.stamp.identity);
    // Without a listed folder, the whole path is kept below the folder.
    Scene t;
    QVERIFY(fs.moveFileIfUnchanged(t.file, aside, &error) == FileOutcome::Removed);
    QCOMPARE(contentOf(aside + t.path.substr(1)), t.content);
    // A folder on the way that is a link is never followed.
    Scene u;
    u.file.listed = ListedFolder{u.tree.path("in/"), test::stampOf(u.tree.path("in")).identity};
    u.tree.symlink("aside/a", u.tree.folder("elsewhere"));
    QCOMPARE(fs.moveFileIfUnchanged(u.file, u.tree.path("aside"), &error), FileOutcome::Failed);
    QCOMPARE(contentOf(u.path), u.content);
    QCOMPARE(namesIn(u.tree.path("elsewhere")), std::set<std::string>{});
}

void TestFileActions::acrossFileSystems()
{
    // The checked file in the memory file system, the kept copy and the
    // folder to move to in the usual temporary folder.
    Scene s(test::memoryTempFolder());
    TestTree other;
    if (lstatOf(s.tree.root()).st_dev == lstatOf(other.root()).st_dev)
        QSKIP("needs the temporary folder and /dev/shm on two file systems");
    s.keptPath = other.file("kept", s.content);
    s.kept = FileToAct{s.keptPath, test::stampOf(s.keptPath), {}};
    PosixFileSystem fs;
    SysError error;
    QCOMPARE(fs.replaceFileIfUnchanged(s.file, s.kept, Replacement::HardLink, nullptr, &error),
             FileOutcome::OtherFileSystem);
    QCOMPARE(test::stampOf(s.path), s.file.stamp);
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{"f"});
    // A move copies, syncs and compares, then the original goes; the copy
    // keeps the mode and times.
    QVERIFY(chmod(s.path.c_str(), 0640) == 0);
    test::shiftModified(s.path, -3600);
    const struct stat was = lstatOf(s.path);
    s.file.stamp = test::stampOf(s.path);
    s.file.listed = ListedFolder{s.tree.path("in/"), test::stampOf(s.tree.path("in")).identity};
    const std::string aside = other.folder("aside") + "/";
    QVERIFY2(fs.moveFileIfUnchanged(s.file, aside, &error) == FileOutcome::Removed, error.message.c_str());
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{});
    QCOMPARE(namesIn(aside + "a"), std::set<std::string>{"f"});
    const struct stat moved = lstatOf(aside + "a/f");
    QCOMPARE(contentOf(aside + "a/f"), s.content);
    QCOMPARE(moved.st_mode, was.st_mode);
    QCOMPARE(moved.st_mtim.tv_sec, was.st_mtim.tv_sec);
    QCOMPARE(moved.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

void TestFileActions::cloneOnAFileSystemThatSharesData()
{
    // XFS with reflinks on a loop device, when this machine can make one.
    if (geteuid() != 0 || access("/sbin/mkfs.xfs", X_OK) != 0 || access("/sbin/losetup", X_OK) != 0)
        QSKIP("needs root, mkfs.xfs and losetup");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const std::string image = work.path().toStdString() + "/xfs.img";
    const std::string mountPoint = work.path().toStdString() + "/mnt";
    QVERIFY(mkdir(mountPoint.c_str(), 0755) == 0);
    {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0 && ftruncate(fd, 320LL * 1024 * 1024) == 0 && close(fd) == 0);
    }
    if (std::system(("/sbin/mkfs.xfs -q -m reflink=1 " + image + " >/dev/null 2>&1").c_str()) != 0)
        QSKIP("mkfs.xfs could not make the file system");
    if (std::system(("mount -o loop " + image + " " + mountPoint + " >/dev/null 2>&1").c_str()) != 0)
        QSKIP("no loop device can be mounted here");
    // Never leave the mount behind, whatever fails below.
    const auto unmount = qScopeGuard([&] { umount2(mountPoint.c_str(), MNT_DETACH); });
    Scene s(mountPoint);
    // The file keeps its own owner, mode and times, not the kept copy's.
    QVERIFY(chown(s.path.c_str(), 65534, 65534) == 0 && chmod(s.path.c_str(), 0604) == 0);
    test::shiftModified(s.path, -86400);
    const struct stat was = lstatOf(s.path);
    s.file.stamp = test::stampOf(s.path);
    PosixFileSystem fs;
    SysError error;
    const FileOutcome outcome = fs.replaceFileIfUnchanged(s.file, s.kept, Replacement::Clone, nullptr, &error);
    QVERIFY2(outcome == FileOutcome::Removed, error.message.c_str());
    const struct stat now = lstatOf(s.path);
    QVERIFY(now.st_ino != was.st_ino && now.st_ino != lstatOf(s.keptPath).st_ino);
    QCOMPARE(contentOf(s.path), s.content);
    QCOMPARE(now.st_uid, uid_t(65534));
    QCOMPARE(now.st_gid, gid_t(65534));
    QCOMPARE(now.st_mode, was.st_mode);
    QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    QCOMPARE(namesIn(s.tree.path("in/a")), std::set<std::string>{"f"});
}

void TestFileActions::checkedCopiesAgainstTheCopyKept_data()
{
    QTest::addColumn<Disposal>("disposal");
    QTest::newRow("delete") << Disposal::Delete;
    QTest::newRow("hard link") << Disposal::HardLink;
    QTest::newRow("symbolic link") << Disposal::SymbolicLink;
    QTest::newRow("clone") << Disposal::Clone;
    QTest::newRow("move to a folder") << Disposal::MoveToFolder;
}

void TestFileActions::checkedCopiesAgainstTheCopyKept()
{
    QFETCH(Disposal, disposal);
    PosixFileSystem fs;
    const auto actOn = [&](ListedGroup& group, const std::string& folder, bool dryRun = false) {
        std::vector<std::string> acted;
        actOnListedFiles(group.confirm, fs, DisposalChoice{disposal, folder, dryRun}, {},
                         [&](const ConfirmListModel::Row& row) { acted.push_back(row.path); });
        return acted;
    };
    // k is kept; a shares its content, b only its MD5 (same size, other
    // bytes), and c changed since the search.
    TestTree tree;
    const std::string content = test::patternBytes(300 * 1024, 3);
    std::string other = content;
    other[150 * 1024] = 'x';
    const std::string k = tree.file("k/f", content), a = tree.file("a/f", content), b = tree.file("b/f", other),
                      c = tree.file("c/f", content);
    const std::string aside = tree.folder("aside") + "/";
    ListedGroup group({k, a, b, c});
    ListedGroup dry({k, a, b, c});
    test::rewriteKeepingTimes(c, "changed");
    // A dry run checks and compares, and changes nothing.
    QCOMPARE(actOn(dry, aside, true), std::vector<std::string>{a});
    QCOMPARE(contentOf(a), content);
    QCOMPARE(dry.comments(), (std::map<std::string, std::string>{{b, kDiffersComment}, {c, kModifiedComment}}));

    const std::vector<std::string> acted = actOn(group, aside);
    QCOMPARE(contentOf(k), content);
    QCOMPARE(contentOf(b), other);
    QCOMPARE(contentOf(c).substr(0, 7), std::string("changed"));
    std::map<std::string, std::string> comments{{b, kDiffersComment}, {c, kModifiedComment}};
    if (disposal == Disposal::Clone && acted.empty()) {
        // This temporary folder shares no data between files.
        comments[a] = kNoCloneComment;
        QCOMPARE(group.comments(), comments);
        QCOMPARE(contentOf(a), content);
        return;
    }
    QCOMPARE(acted, std::vector<std::string>{a});
    QCOMPARE(group.comments(), comments);
    if (disposal == Disposal::Delete)
        QVERIFY(lstatOf(a).st_ino == 0);
    if (disposal == Disposal::HardLink)
        QCOMPARE(lstatOf(a).st_ino, lstatOf(k).st_ino);
    if (disposal == Disposal::SymbolicLink)
        QCOMPARE(realPath(a), realPath(k));
    if (disposal == Disposal::MoveToFolder)
        QCOMPARE(contentOf(aside + a.substr(1)), content);

    // With the kept copy changed since the search, another checked copy that
    // still is as found is kept in its place, and the last one stays.
    TestTree second;
    const std::string k2 = second.file("k", content), a2 = second.file("a", content), d2 = second.file("d", content);
    ListedGroup changedKept({k2, a2, d2});
    test::rewriteKeepingTimes(k2, "changed");
    const std::vector<std::string> actedThen = actOn(changedKept, second.folder("aside") + "/");
    QCOMPARE(actedThen, std::vector<std::string>{a2});
    QCOMPARE(changedKept.comments(), (std::map<std::string, std::string>{{d2, kNoCopyLeftComment}}));
    QCOMPARE(contentOf(d2), content);

    // A protected copy is the copy kept before the first unchecked one.
    TestTree third;
    const std::string u3 = third.file("u", content), p3 = third.file("p", content), a3 = third.file("a", content);
    ListedGroup withProtected({u3, p3, a3}, 2, 1);
    QCOMPARE(actOn(withProtected, third.folder("aside") + "/"), std::vector<std::string>{a3});
    if (disposal == Disposal::HardLink)
        QCOMPARE(lstatOf(a3).st_ino, lstatOf(p3).st_ino);
    if (disposal == Disposal::SymbolicLink)
        QCOMPARE(realPath(a3), realPath(p3));
}

QTEST_GUILESS_MAIN(TestFileActions)
#include "TestFileActions.moc"

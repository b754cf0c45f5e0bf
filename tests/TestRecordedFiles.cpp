// SPDX-License-Identifier: MIT
// Acting on a file the search recorded, long after the search: the file is
// reached from the folder the user listed, still the folder searched,
// without following a link below it, and removed or moved to the trash only
// while it is still the file that was found, also when another program
// gives its name to a new file in the middle of the act.
#include "platform/posix/PosixEntryPath.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixSafeRename.h"
#include "platform/posix/PosixTrash.h"
#include "tests/support/TestTree.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using mff::test::namesIn;
using mff::test::TestTree;

// Registers the outcome type with Qt's meta-type system, so the data functions can make it a
// column and the tests can fetch it with QFETCH.
Q_DECLARE_METATYPE(mff::FileOutcome)

namespace {

// Uses lstat, so a name that is a link counts as present even when its target is gone. A link is
// never followed to decide.
bool exists(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0;
}

std::string contentOf(const std::string& path)
{
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return "<none>";
    char buffer[256];
    // Reads in 256-byte chunks until read returns 0 at the end or -1 on an error. A failed read
    // just ends the loop with what was gathered so far.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, std::size_t(n));
    close(fd);
    return content;
}

bool writeFile(const std::string& path, const std::string& content)
{
    // O_EXCL makes this fail when the name already exists, so it never writes into a file it did
    // not make itself.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    // Counts as written only when one write call took every byte. The result is also false when
    // close fails.
    const bool written = write(fd, content.data(), content.size()) == ssize_t(content.size());
    return close(fd) == 0 && written;
}

// Leaves the name with a different file that has the recorded size and modification time. "ABCDEF"
// has the same six bytes' length as "abcdef", so only the file's identity tells them apart.
void replaceWithOther(TestTree& tree, const std::string& path)
{
    // Another file of the same size and time takes the name.
    const FileStamp was = test::stampOf(path);
    const std::string other = tree.file("fresh", "ABCDEF");
    // UTIME_OMIT leaves the access time alone. The nanosecond stamp is split into seconds and
    // nanoseconds; for example, 1500000000123 becomes {1500, 123}.
    struct timespec times[2] = {{0, UTIME_OMIT}, {was.modifiedNs / 1000000000LL, was.modifiedNs % 1000000000LL}};
    utimensat(AT_FDCWD, other.c_str(), times, 0);
    rename(other.c_str(), path.c_str());
}

// The searched tree is in/, with in/sub/f the recorded file; outside/ holds
// a file of the same relative name that a link could lead to.
struct Scene
{
    TestTree tree;
    // Members are set up in declaration order, so the tree exists before the file is written, and
    // the stamp below is taken of the file as written.
    std::string file = tree.file("in/sub/f", "abcdef");
    std::string outside = tree.file("outside/sub/f", "precious");
    FileStamp stamp = test::stampOf(file);
    // Depends on XDG_DATA_HOME, which initTestCase points at a temporary folder before any test
    // runs.
    std::string trash = std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/";
};

using Change = std::function<void(Scene&)>;

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Resolves every link and every "." or ".." in the path. The result is an empty string when
    // the path cannot be resolved.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

FileIdentity identityOf(const std::string& path)
{
    struct stat st
    {
    };
    // stat follows links, so for a link this gives the identity of the folder it leads to. That
    // identity is what a listed folder is checked against.
    stat(path.c_str(), &st);
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// The Path line of an info file, unescaped only as far as the tests need.
std::string infoPathOf(const std::string& infoFile)
{
    const std::string info = contentOf(infoFile);
    // The search includes the leading newline, so it matches only a Path key at the start of a
    // line, never the first line of the file.
    const std::size_t start = info.find("\nPath=");
    if (start == std::string::npos)
        return "<none>";
    const std::size_t end = info.find('\n', start + 1);
    // The offset of 6 skips "\nPath=". For example, in "[Trash Info]\nPath=/a/f\n…" start is 12,
    // and the value runs from 18 up to the next newline. With no newline after it, end is npos and
    // the rest of the file is taken.
    return info.substr(start + 6, end - start - 6);
}

// Real files, with another program's change put between the steps of an act.
class SteppedFileSystem : public PosixFileSystem
{
public:
    // Called with each step that an act reports. When it is left empty, the act runs with no
    // interference.
    std::function<void(ActStep)> atStep;

protected:
    // The act calls this between its steps. This gives a test the chance to change the tree
    // exactly where another program could.
    void reachedStep(ActStep step) override
    {
        if (atStep)
            atStep(step);
    }
};

// The user named home/Pictures, a link to real/Pictures, where the search
// found sub/f; real/Other has the same layout and other content.
struct LinkedScene
{
    TestTree tree;
    // home/Pictures and linked/Pictures both lead to real/Pictures. real/Other has the same
    // layout, so a redirected link would find a sub/f there too.
    std::string file = tree.file("real/Pictures/sub/f", "abcdef");
    std::string other = tree.file("real/Other/sub/f", "precious");
    std::string link = tree.symlink("home/Pictures", tree.path("real/Pictures"));
    std::string parentLink = tree.symlink("linked", tree.path("real"));
    FileStamp stamp = test::stampOf(file);
    // The identity of the folder the link led to when the search ran. A later act must find this
    // same folder behind the named path.
    FileIdentity listedIdentity = identityOf(tree.path("real/Pictures"));
};

using LinkedChange = std::function<void(LinkedScene&)>;

} // namespace

class TestRecordedFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void actsOnlyOnTheFileFound_data();
    void actsOnlyOnTheFileFound();
    void unknownStampKeepsTheOldChecks();
    void listedFolderNamedThroughALink_data();
    void listedFolderNamedThroughALink();
    void aNameSwappedWhileActedOn_data();
    void aNameSwappedWhileActedOn();
    void renamesNeverReplace();
    void trashFollowsTheFreedesktopRules();
    void homeFolderWithoutHOME();
    void trashOnAnotherVolume();
    void trashBelowABindMount_data();
    void trashBelowABindMount();

private:
    // Removed byte by byte: the trash holds names that are not UTF-8.
    TestTree m_dataHome;
};

// Runs once before every other test, so no act here can reach the user's own trash.
void TestRecordedFiles::initTestCase()
{
    // The trash of these tests, never the user's.
    QVERIFY(m_dataHome.isValid());
    // Scene, the linked test and the trash tests all read this variable to find the trash they
    // check.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dataHome.root()));
}

void TestRecordedFiles::actsOnlyOnTheFileFound_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<FileOutcome>("expected");
    // Pairs each row's name with the change made after the search and the outcome the act must
    // report.
    const std::vector<std::pair<const char*, std::pair<Change, FileOutcome>>> cases = {
        {"unchanged: acted upon", {[](Scene&) {}, FileOutcome::Removed}},
        {"its folder swapped for a link to another tree",
         {[](Scene& s) {
              // The real folder is moved aside before the link takes its name, so in/sub/f now
              // leads to outside/sub/f.
              rename(s.tree.path("in/sub").c_str(), s.tree.path("in/sub.old").c_str());
              ::symlink(s.tree.path("outside/sub").c_str(), s.tree.path("in/sub").c_str());
          },
          FileOutcome::LinkOnPath}},
        {"a higher folder swapped for a relative link",
         {[](Scene& s) {
              // The relative target "outside" resolves from the link's own folder, which is the
              // tree's root.
              rename(s.tree.path("in").c_str(), s.tree.path("in.old").c_str());
              ::symlink("outside", s.tree.path("in").c_str());
          },
          FileOutcome::LinkOnPath}},
        {"replaced by another file of the same size and time",
         {[](Scene& s) { replaceWithOther(s.tree, s.file); }, FileOutcome::Replaced}},
        {"rewritten in place, same size",
         {[](Scene& s) {
              // Same length as the recorded content. The modification time is moved as well, so
              // the time alone can show the change.
              s.tree.file("in/sub/f", "ABCDEF");
              test::shiftModified(s.file, 2);
          },
          FileOutcome::Modified}},
        {"touched", {[](Scene& s) { test::shiftModified(s.file, 1); }, FileOutcome::Modified}},
        {"rewritten in place with its times put back",
         {[](Scene& s) { test::rewriteKeepingTimes(s.file, "ABCDEF"); }, FileOutcome::Modified}},
        {"grown",
         {[](Scene& s) {
              // Seven bytes where six were recorded, with the old modification time put back, so
              // only the size differs. The stamp is read before the time is restored, to confirm
              // the size really changed.
              s.tree.file("in/sub/f", "abcdefg");
              const FileStamp now = test::stampOf(s.file);
              struct timespec times[2] = {{0, UTIME_OMIT},
                                          {s.stamp.modifiedNs / 1000000000LL, s.stamp.modifiedNs % 1000000000LL}};
              utimensat(AT_FDCWD, s.file.c_str(), times, 0);
              QVERIFY(now.size != s.stamp.size);
          },
          FileOutcome::Modified}},
        {"its name now a link to the outside file",
         {[](Scene& s) {
              // Only the last component of the path is a link here. The name no longer holds the
              // file, so the outcome is Replaced, not LinkOnPath.
              unlink(s.file.c_str());
              ::symlink(s.outside.c_str(), s.file.c_str());
          },
          FileOutcome::Replaced}},
        {"its name now a folder",
         {[](Scene& s) {
              unlink(s.file.c_str());
              mkdir(s.file.c_str(), 0755);
          },
          FileOutcome::Replaced}},
        {"gone", {[](Scene& s) { unlink(s.file.c_str()); }, FileOutcome::Missing}},
        {"its folder gone",
         {[](Scene& s) {
              unlink(s.file.c_str());
              rmdir(s.tree.path("in/sub").c_str());
          },
          FileOutcome::Missing}},
        {"its folder now a file",
         {[](Scene& s) {
              unlink(s.file.c_str());
              rmdir(s.tree.path("in/sub").c_str());
              s.tree.file("in/sub", "x");
          },
          FileOutcome::Missing}},
    };
    for (const auto& [name, c] : cases) {
        QTest::newRow(name) << c.first << c.second;
    }
}

void TestRecordedFiles::actsOnlyOnTheFileFound()
{
    QFETCH(Change, change);
    QFETCH(FileOutcome, expected);
    PosixFileSystem fs;
    // Each case runs twice, once removing and once trashing, each time on a fresh scene.
    for (const bool toTrash : {false, true}) {
        Scene s;
        change(s);
        // Taken after the change, so a refused act can be checked to have left the name exactly as
        // it found it.
        const bool wasThere = exists(s.file);
        const std::string contentBefore = contentOf(s.file);
        SysError error;
        // A check predicts the act: Unchanged where the act then removes the file, and the act's
        // own outcome otherwise.
        QCOMPARE(fs.checkFile(s.file, s.stamp, {}, &error),
                 expected == FileOutcome::Removed ? FileOutcome::Unchanged : expected);
        const FileOutcome outcome = toTrash ? fs.trashFileIfUnchanged(s.file, s.stamp, {}, &error)
                                            : fs.removeFileIfUnchanged(s.file, s.stamp, {}, &error);
        QCOMPARE(outcome, expected);
        // A refusal is an outcome, not an error, so every case must leave the message empty.
        QVERIFY2(error.message.empty(), error.message.c_str());
        // Nothing outside the searched tree is touched, ever.
        QCOMPARE(contentOf(s.outside), std::string("precious"));
        if (expected == FileOutcome::Removed) {
            QVERIFY(!exists(s.file));
        } else {
            QCOMPARE(exists(s.file), wasThere);
            QCOMPARE(contentOf(s.file), contentBefore);
        }
        if (toTrash) {
            // An info file only for what went to the trash.
            const std::string trashed = s.trash + "files/f";
            QCOMPARE(exists(trashed), expected == FileOutcome::Removed);
            QCOMPARE(exists(s.trash + "info/f.trashinfo"), expected == FileOutcome::Removed);
            // The trashed file and its info file are removed, so the next iteration's file can
            // take the name f again instead of a numbered one.
            if (exists(trashed)) {
                QCOMPARE(contentOf(trashed), std::string("abcdef"));
                unlink(trashed.c_str());
                unlink((s.trash + "info/f.trashinfo").c_str());
            }
        }
    }
}

void TestRecordedFiles::unknownStampKeepsTheOldChecks()
{
    // Recorded by path alone: any entry other than a folder goes, a link
    // itself and never its target, and the path is still never followed.
    PosixFileSystem fs;
    TestTree tree;
    const std::string target = tree.file("keep/target", "content");
    const std::string link = tree.symlink("in/link", target);
    const std::string folder = tree.folder("in/folder");
    const std::string plain = tree.file("in/plain", "x");
    tree.symlink("in/linked", tree.path("keep"));
    // An empty stamp means nothing was recorded but the path. The link itself goes and its target
    // stays.
    QCOMPARE(fs.removeFileIfUnchanged(link, {}, {}, nullptr), FileOutcome::Removed);
    QVERIFY(!exists(link) && exists(target));
    // A folder is never removed by this act; its name reports Replaced.
    QCOMPARE(fs.removeFileIfUnchanged(folder, {}, {}, nullptr), FileOutcome::Replaced);
    QVERIFY(exists(folder));
    // in/linked is a link, so a path running through it is refused even with no stamp.
    QCOMPARE(fs.removeFileIfUnchanged(tree.path("in/linked/target"), {}, {}, nullptr), FileOutcome::LinkOnPath);
    QVERIFY(exists(target));
    QCOMPARE(fs.checkFile(plain, {}, {}, nullptr), FileOutcome::Unchanged);
    QCOMPARE(fs.removeFileIfUnchanged(plain, {}, {}, nullptr), FileOutcome::Removed);
    QCOMPARE(fs.checkFile(plain, {}, {}, nullptr), FileOutcome::Missing);
}

void TestRecordedFiles::listedFolderNamedThroughALink_data()
{
    QTest::addColumn<bool>("throughParent");
    QTest::addColumn<LinkedChange>("change");
    QTest::addColumn<FileOutcome>("expected");
    const std::vector<std::pair<const char*, std::pair<LinkedChange, FileOutcome>>> cases = {
        {"as found: acted upon", {[](LinkedScene&) {}, FileOutcome::Removed}},
        {"the link now leads to another folder",
         {[](LinkedScene& s) {
              // Both named routes are redirected: home/Pictures to real/Other, and linked to
              // elsewhere, whose Pictures leads to real/Other. The path still resolves to a sub/f,
              // just not the one found.
              unlink(s.link.c_str());
              ::symlink(s.tree.path("real/Other").c_str(), s.link.c_str());
              unlink(s.parentLink.c_str());
              s.tree.symlink("elsewhere/Pictures", s.tree.path("real/Other"));
              ::symlink(s.tree.path("elsewhere").c_str(), s.parentLink.c_str());
          },
          FileOutcome::ListedFolderChanged}},
        {"the folder it leads to replaced by a copy",
         {[](LinkedScene& s) {
              // The new folder holds identical content, but its identity differs from
              // listedIdentity, so the act refuses it.
              rename(s.tree.path("real/Pictures").c_str(), s.tree.path("real/Pictures.old").c_str());
              s.tree.file("real/Pictures/sub/f", "abcdef");
          },
          FileOutcome::ListedFolderChanged}},
        {"a folder below it swapped for a link",
         {[](LinkedScene& s) {
              // Here the named folder is still the one searched, so the link is met below it and
              // reported as LinkOnPath.
              rename(s.tree.path("real/Pictures/sub").c_str(), s.tree.path("real/Pictures/sub.old").c_str());
              ::symlink(s.tree.path("real/Other/sub").c_str(), s.tree.path("real/Pictures/sub").c_str());
          },
          FileOutcome::LinkOnPath}},
        {"the link gone",
         {[](LinkedScene& s) {
              unlink(s.link.c_str());
              unlink(s.parentLink.c_str());
          },
          FileOutcome::Missing}},
    };
    // Every case runs through both routes, which gives ten rows from five cases.
    for (const bool throughParent : {false, true})
        for (const auto& [name, c] : cases)
            QTest::addRow("%s, %s", throughParent ? "a parent named through a link" : "named through a link", name)
                << throughParent << c.first << c.second;
}

void TestRecordedFiles::listedFolderNamedThroughALink()
{
    // The user named a link, and it was one at search time: below it the
    // files are reached, as long as it leads to the folder searched.
    QFETCH(bool, throughParent);
    QFETCH(LinkedChange, change);
    QFETCH(FileOutcome, expected);
    PosixFileSystem fs;
    for (const bool toTrash : {false, true}) {
        LinkedScene s;
        const std::string named = throughParent ? s.tree.path("linked/Pictures/") : s.tree.path("home/Pictures/");
        // Pairs the name the user gave, ending in a slash, with the identity recorded at search
        // time.
        const ListedFolder listed{named, s.listedIdentity};
        const std::string path = named + "sub/f";
        // Resolved before the change, while the links still lead to the file found. This is the
        // path the trash's Path line must hold.
        const std::string canonical = realPath(s.file);
        change(s);
        SysError error;
        QCOMPARE(fs.checkFile(path, s.stamp, listed, &error),
                 expected == FileOutcome::Removed ? FileOutcome::Unchanged : expected);
        const FileOutcome outcome = toTrash ? fs.trashFileIfUnchanged(path, s.stamp, listed, &error)
                                            : fs.removeFileIfUnchanged(path, s.stamp, listed, &error);
        QCOMPARE(outcome, expected);
        QVERIFY2(error.message.empty(), error.message.c_str());
        QCOMPARE(contentOf(s.other), std::string("precious"));
        QCOMPARE(exists(s.file), expected != FileOutcome::Removed);
        const std::string trash = std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/";
        QCOMPARE(exists(trash + "files/f"), toTrash && expected == FileOutcome::Removed);
        if (exists(trash + "files/f")) {
            // Where the file was, as the system names it.
            QCOMPARE(infoPathOf(trash + "info/f.trashinfo"), trashInfoPath(canonical));
            unlink((trash + "files/f").c_str());
            unlink((trash + "info/f.trashinfo").c_str());
        }
    }
}

void TestRecordedFiles::aNameSwappedWhileActedOn_data()
{
    // What another program does once the name was checked, and once it was
    // moved (aside, or into the trash).
    QTest::addColumn<std::function<void(Scene&)>>("afterCheck");
    QTest::addColumn<std::function<void(Scene&)>>("afterMove");
    QTest::addColumn<FileOutcome>("expected");
    QTest::addColumn<std::string>("atTheName");
    const auto nothing = [](Scene&) {};
    // Writes a temporary file in the same folder and renames it over the name, in the manner a
    // syncing program replaces a file.
    const auto newVersion = [](Scene& s) {
        const std::string fresh = s.tree.file("in/sub/.sync-tmp", "new version");
        rename(fresh.c_str(), s.file.c_str());
    };
    // Runs after the move, when the name is free again, and gives it to a new file holding
    // "third".
    const auto takeNameAgain = [](Scene& s) { s.tree.file("in/sub/f", "third"); };
    QTest::newRow("a new version renamed over the name after the check")
        << std::function<void(Scene&)>(newVersion) << std::function<void(Scene&)>(nothing) << FileOutcome::Replaced
        << std::string("new version");
    // The name was taken twice. The new version renamed over it is moved aside and kept, and the
    // act reports SetAside.
    QTest::newRow("and the name taken again after the move")
        << std::function<void(Scene&)>(newVersion) << std::function<void(Scene&)>(takeNameAgain)
        << FileOutcome::SetAside << std::string("third");
    QTest::newRow("a new file given the name after the move")
        << std::function<void(Scene&)>(nothing) << std::function<void(Scene&)>(takeNameAgain) << FileOutcome::Removed
        << std::string("third");
}

void TestRecordedFiles::aNameSwappedWhileActedOn()
{
    // Nothing but the recorded file ever goes; whatever else had the name
    // keeps it or, when the name was taken twice, is kept under another.
    QFETCH(std::function<void(Scene&)>, afterCheck);
    QFETCH(std::function<void(Scene&)>, afterMove);
    QFETCH(FileOutcome, expected);
    QFETCH(std::string, atTheName);
    for (const bool toTrash : {false, true}) {
        Scene s;
        SteppedFileSystem fs;
        // The Checked step runs afterCheck, and every other reported step runs afterMove.
        fs.atStep = [&](ActStep step) { (step == ActStep::Checked ? afterCheck : afterMove)(s); };
        SysError error;
        const FileOutcome outcome = toTrash ? fs.trashFileIfUnchanged(s.file, s.stamp, {}, &error)
                                            : fs.removeFileIfUnchanged(s.file, s.stamp, {}, &error);
        QCOMPARE(outcome, expected);
        QCOMPARE(contentOf(s.file), atTheName);
        std::set<std::string> names = namesIn(s.tree.path("in/sub"));
        // The name must still be there. Whatever remains in the set after erasing it was left
        // behind by the act.
        QVERIFY(names.erase("f"));
        const std::set<std::string> trashed = namesIn(s.trash + "files");
        const std::set<std::string> infos = namesIn(s.trash + "info");
        if (expected == FileOutcome::SetAside) {
            // The new version, kept where the error says.
            const std::string keptAt = toTrash ? error.message : s.tree.path("in/sub/") + error.message;
            QCOMPARE(contentOf(keptAt), std::string("new version"));
            if (toTrash) {
                QCOMPARE(trashed, std::set<std::string>{"f"});
                QCOMPARE(keptAt, s.trash + "files/f");
                QVERIFY(contentOf(s.trash + "info/f.trashinfo").find("\nPath=" + trashInfoPath(realPath(s.file))) !=
                        std::string::npos);
            } else {
                QCOMPARE(names, std::set<std::string>{error.message});
                // An aside name starts with the file's name followed by a fixed marker.
                QVERIFY(error.message.rfind("f.~MorvaneFilesFinder-", 0) == 0);
            }
        } else {
            QVERIFY2(error.message.empty(), error.message.c_str());
            // No name left behind, and only the recorded file in the trash.
            QCOMPARE(names, std::set<std::string>{});
            // Exactly one trashed file, and only when the act trashed and removed. Each trashed
            // file needs its own info file.
            QCOMPARE(trashed.size(), std::size_t(toTrash && expected == FileOutcome::Removed));
            QCOMPARE(infos.size(), trashed.size());
            if (!trashed.empty())
                QCOMPARE(contentOf(s.trash + "files/f"), std::string("abcdef"));
        }
        // Clears the trash so the next iteration starts empty.
        for (const std::string& name : trashed)
            unlink((s.trash + "files/" + name).c_str());
        for (const std::string& name : infos)
            unlink((s.trash + "info/" + name).c_str());
    }
}

void TestRecordedFiles::renamesNeverReplace()
{
    // The same with the kernel's flag and in the two steps taken where a
    // file system does not offer it (NFS among others).
    for (const NoReplace how : {NoReplace::Kernel, NoReplace::TwoSteps}) {
        TestTree tree;
        tree.file("a", "A");
        tree.file("b", "B");
        const int folder = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        // Closes the descriptor on every exit, including an early return from a failed check.
        const auto closeFolder = qScopeGuard([folder] { close(folder); });
        std::string aside;
        // Moves "a" to a fresh name in the same folder and reports that name through aside.
        QCOMPARE(moveAside(folder, "a", aside, how), 0);
        QVERIFY(aside.rfind("a.~MorvaneFilesFinder-", 0) == 0);
        QCOMPARE(contentOf(tree.path(aside)), std::string("A"));
        // "b" exists, so the rename fails with EEXIST and leaves both files as they were.
        QCOMPARE(renameToFreeName(folder, aside, folder, "b", how), -1);
        QCOMPARE(errno, EEXIST);
        QCOMPARE(renameToFreeName(folder, aside, folder, "a", how), 0);
        QCOMPARE(namesIn(tree.root()), (std::set<std::string>{"a", "b"}));
        std::string stranded;
        // A failed move leaves stranded empty, since no file was left under a temporary name.
        QCOMPARE(moveToFreeName(folder, "a", folder, "b", stranded, how), -1);
        QCOMPARE(errno, EEXIST);
        QVERIFY(stranded.empty());
        QCOMPARE(moveToFreeName(folder, "a", folder, "c", stranded, how), 0);
        QCOMPARE(namesIn(tree.root()), (std::set<std::string>{"b", "c"}));
        QCOMPARE(contentOf(tree.path("b")), std::string("B"));
        QCOMPARE(contentOf(tree.path("c")), std::string("A"));
    }
}

void TestRecordedFiles::trashFollowsTheFreedesktopRules()
{
    PosixFileSystem fs;
    TestTree tree;
    // Holds a byte that is not UTF-8, a newline, punctuation, a space and a percent sign, so every
    // kind of escaping in Path is exercised.
    const char odd[] = "odd\xFF\n;&< 100%.txt";
    // sizeof counts the terminating NUL, which is not part of the name.
    const std::string name(odd, sizeof odd - 1);
    const std::string first = tree.file("a/" + name, "first");
    const std::string second = tree.file("b/" + name, "second");
    const FileStamp firstStamp = test::stampOf(first);
    const std::string trash = std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/";
    // One second back, as DeletionDate keeps whole seconds only.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    SysError error;
    QCOMPARE(fs.trashFileIfUnchanged(first, firstStamp, {}, &error), FileOutcome::Removed);
    // The second file has the same name, so the trash must give it a new one instead of replacing
    // the first.
    QCOMPARE(fs.trashFileIfUnchanged(second, test::stampOf(second), {}, &error), FileOutcome::Removed);
    QVERIFY(!exists(first) && !exists(second));
    // A folder written with "..", as a list given to the scanner may hold,
    // is named in Path as the system names it.
    const std::string third = tree.file("a/third", "third");
    // The path holds ".." and "." segments; the trash's Path line must not.
    QCOMPARE(fs.trashFileIfUnchanged(tree.path("b/../a/./third"), test::stampOf(third), {}, &error),
             FileOutcome::Removed);
    QCOMPARE(infoPathOf(trash + "info/third.trashinfo"), trashInfoPath(realPath(tree.path("a")) + "/third"));

    // Renamed, not copied: the same file, under its own name, then a second
    // name for the second file of that name. The rename moves the change
    // time on.
    FileStamp trashed = test::stampOf(trash + "files/" + name);
    // The rename into the trash moves the change time on. Once that is copied over, the stamp must
    // match, which proves it is the same file moved, not a copy.
    trashed.changedNs = firstStamp.changedNs;
    QCOMPARE(trashed, firstStamp);
    QCOMPARE(contentOf(trash + "files/" + name + ".2"), std::string("second"));
    const QString info = QString::fromStdString(contentOf(trash + "info/" + name + ".trashinfo"));
    const QString escapedFolder = QString::fromStdString(trashInfoPath(realPath(tree.path("a")) + "/"));
    QVERIFY2(escapedFolder.startsWith(QLatin1Char('/')), qPrintable(escapedFolder));
    // The info file must be exactly these three lines in this order, with a date that carries no
    // time zone.
    const QRegularExpression layout(
        QStringLiteral("^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                       "\\d\\d:\\d\\d)\n$"));
    const QRegularExpressionMatch match = layout.match(info);
    QVERIFY2(match.hasMatch(), qPrintable(info));
    // Each byte outside the plain set is written as %XX: the 0xFF byte as %FF, the newline as %0A,
    // the space as %20 and the percent sign as %25.
    QCOMPARE(match.captured(1), escapedFolder + QStringLiteral("odd%FF%0A%3B%26%3C%20100%25.txt"));
    const QDateTime deleted = QDateTime::fromString(match.captured(2), Qt::ISODate);
    QVERIFY(deleted >= before.addSecs(-1) && deleted <= QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(infoPathOf(trash + "info/" + name + ".2.trashinfo"), trashInfoPath(realPath(tree.path("b")) + "/" + name));
    for (const char* folder : {"files", "info"}) {
        struct stat st
        {
        };
        // Both trash folders are made readable by their owner only.
        QVERIFY(lstat((trash + folder).c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
    }
}

void TestRecordedFiles::homeFolderWithoutHOME()
{
    // Else the home trash would be looked for at the root of the system.
    const QByteArray saved = qgetenv("HOME");
    // Puts HOME back even when a check fails part way.
    const auto restore = qScopeGuard([&] { qputenv("HOME", saved); });
    // The password database's home folder for the effective user, which is the value expected
    // whenever HOME cannot be used.
    const passwd* user = getpwuid(geteuid());
    QVERIFY(user && user->pw_dir);
    const std::string fromDatabase = user->pw_dir;
    qunsetenv("HOME");
    QCOMPARE(homeFolder(), fromDatabase);
    // A relative HOME is ignored just like a missing one; only an absolute path is taken.
    qputenv("HOME", "relative/home");
    QCOMPARE(homeFolder(), fromDatabase);
    qputenv("HOME", "/somewhere/else");
    QCOMPARE(homeFolder(), std::string("/somewhere/else"));
}

void TestRecordedFiles::trashOnAnotherVolume()
{
    // A file on another device than the home trash goes to its own volume's
    // trash, named relative to the volume's top folder; a per-user trash
    // folder that someone else made is never used.
    struct stat shm
    {
    }, home{};
    // Runs only where /dev/shm is writable and lies on another device than the home trash.
    if (stat("/dev/shm", &shm) != 0 || stat(qgetenv("XDG_DATA_HOME").constData(), &home) != 0 ||
        shm.st_dev == home.st_dev || access("/dev/shm", W_OK) != 0)
        QSKIP("needs /dev/shm writable on another device than the temporary folder");
    struct stat parent
    {
    };
    // When /dev is on the same device, /dev/shm is not the top of a volume and cannot hold that
    // volume's trash.
    if (stat("/dev", &parent) != 0 || parent.st_dev == shm.st_dev)
        QSKIP("/dev/shm is not the top of its volume");
    const std::string top = "/dev/shm/";
    // The per-user trash at the top of a volume, named after the effective user id.
    const std::string trashFolder = top + ".Trash-" + std::to_string(geteuid());
    // Recorded so the cleanup removes the trash folders only when this test made them.
    const bool trashExisted = exists(trashFolder);
    QTemporaryDir dir(QStringLiteral("/dev/shm/TestRecordedFiles-XXXXXX"));
    QVERIFY(dir.isValid());
    // The path below the volume's top. This is what the info file's Path must hold, rather than a
    // path from the system root.
    const std::string relative = dir.path().toStdString().substr(top.size()) + "/f";
    const std::string file = top + relative;
    QVERIFY(writeFile(file, "volume"));
    // Whatever happens below, what this test put there goes.
    const auto cleanUp = qScopeGuard([&] {
        unlink((trashFolder + "/files/f").c_str());
        unlink((trashFolder + "/info/f.trashinfo").c_str());
        if (!trashExisted) {
            rmdir((trashFolder + "/files").c_str());
            rmdir((trashFolder + "/info").c_str());
            rmdir(trashFolder.c_str());
        }
    });
    PosixFileSystem fs;
    SysError error;
    // Only root can hand a folder to another owner. Such a trash folder must be refused and the
    // file left in place.
    if (!trashExisted && geteuid() == 0) {
        QVERIFY(mkdir(trashFolder.c_str(), 0777) == 0 && chown(trashFolder.c_str(), 65534, 65534) == 0);
        QCOMPARE(fs.trashFileIfUnchanged(file, test::stampOf(file), {}, &error), FileOutcome::Failed);
        QCOMPARE(error.message, std::string("the trash folder of this volume belongs to another user"));
        QCOMPARE(contentOf(file), std::string("volume"));
        // The refused folder is removed so the act below can make its own.
        QVERIFY(rmdir(trashFolder.c_str()) == 0);
    }
    if (exists(trashFolder + "/files/f") || exists(trashFolder + "/info/f.trashinfo"))
        QSKIP("a file of this name is already in the volume's trash");
    const FileOutcome outcome = fs.trashFileIfUnchanged(file, test::stampOf(file), {}, &error);
    QVERIFY2(outcome == FileOutcome::Removed, error.message.c_str());
    QVERIFY(!exists(file));
    QCOMPARE(contentOf(trashFolder + "/files/f"), std::string("volume"));
    // The Path line holds the relative path, enclosed in newlines so that only the whole line
    // matches.
    QVERIFY(contentOf(trashFolder + "/info/f.trashinfo").find("\nPath=" + trashInfoPath(relative) + "\n") !=
            std::string::npos);
}

void TestRecordedFiles::trashBelowABindMount_data()
{
    // What the top of the mount holds before, and which trash it must take.
    QTest::addColumn<std::function<void(const std::string& top)>>("prepare");
    QTest::addColumn<std::string>("trashFolder");
    const std::string uid = std::to_string(geteuid());
    // With no .Trash at the top, the act makes the per-user .Trash-uid folder.
    QTest::newRow("no shared trash") << std::function<void(const std::string&)>([](const std::string&) {})
                                     << ".Trash-" + uid;
    // A shared .Trash with the sticky bit is used, with a folder per user inside it.
    QTest::newRow("a shared trash with the sticky bit")
        << std::function<void(const std::string&)>([](const std::string& top) {
               mkdir((top + ".Trash").c_str(), 0777);
               chmod((top + ".Trash").c_str(), 01777);
           })
        << ".Trash/" + uid;
    // Without the sticky bit, the shared folder is not used.
    QTest::newRow("a shared trash without it") << std::function<void(const std::string&)>([](const std::string& top) {
        mkdir((top + ".Trash").c_str(), 0777);
        chmod((top + ".Trash").c_str(), 0777);
    }) << ".Trash-" + uid;
    // .Trash is a link to a sticky folder. The link is not taken, and the per-user folder is used
    // instead.
    QTest::newRow("a link to a folder with the sticky bit")
        << std::function<void(const std::string&)>([](const std::string& top) {
               mkdir((top + "sticky").c_str(), 0777);
               chmod((top + "sticky").c_str(), 01777);
               ::symlink("sticky", (top + ".Trash").c_str());
           })
        << ".Trash-" + uid;
}

void TestRecordedFiles::trashBelowABindMount()
{
    // Below a bind mount of the home trash's own device a rename into the
    // home trash fails with "Invalid cross-device link": the file goes to
    // the trash at the top of its mount, named relative to it.
    QFETCH(std::function<void(const std::string&)>, prepare);
    QFETCH(std::string, trashFolder);
    TestTree tree;
    struct stat home
    {
    }, here{};
    // The bind mount must share the home trash's device, so that the rename into the home trash
    // fails only because it crosses a mount.
    if (stat(qgetenv("XDG_DATA_HOME").constData(), &home) != 0 || stat(tree.root().c_str(), &here) != 0 ||
        home.st_dev != here.st_dev)
        QSKIP("needs the test trees on the device of the test's home trash");
    tree.file("source/sub/f", "bound");
    const std::string top = tree.folder("mounted") + "/";
    // Bind mounts need privileges, so the test is skipped where the mount fails.
    if (mount(tree.path("source").c_str(), top.c_str(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP("needs to make bind mounts (root)");
    // MNT_DETACH unmounts even while the mount is still in use, and the guard does it on every
    // exit.
    const auto unmount = qScopeGuard([&] { umount2(top.c_str(), MNT_DETACH); });
    prepare(top);
    const std::string file = top + "sub/f";
    PosixFileSystem fs;
    SysError error;
    const FileOutcome outcome = fs.trashFileIfUnchanged(file, test::stampOf(file), {}, &error);
    QVERIFY2(outcome == FileOutcome::Removed, error.message.c_str());
    QVERIFY(!exists(file));
    QCOMPARE(contentOf(top + trashFolder + "/files/f"), std::string("bound"));
    // Named relative to the mount's top, not to the source folder it is bound from.
    QCOMPARE(infoPathOf(top + trashFolder + "/info/f.trashinfo"), std::string("sub/f"));
    // Nothing reached the home trash, so the file was not copied there either.
    QVERIFY(!exists(std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/files/f"));
}

// Builds a QCoreApplication with no GUI and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestRecordedFiles)
#include "TestRecordedFiles.moc"

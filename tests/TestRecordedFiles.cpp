// SPDX-License-Identifier: MIT
// Acting on a file the search recorded, long after the search: the file is
// reached without following a link anywhere along its path, and removed or
// moved to the trash only while it is still the file that was found.
#include "engine/PosixFileSystem.h"
#include "engine/PosixTrash.h"
#include "tests/support/TestTree.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;
using mff::test::TestTree;

Q_DECLARE_METATYPE(mff::FileOutcome)

namespace {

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
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, std::size_t(n));
    close(fd);
    return content;
}

bool writeFile(const std::string& path, const std::string& content)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool written = write(fd, content.data(), content.size()) == ssize_t(content.size());
    return close(fd) == 0 && written;
}

void replaceWithOther(TestTree& tree, const std::string& path)
{
    // Another file of the same size and time takes the name.
    const FileStamp was = test::stampOf(path);
    const std::string other = tree.file("fresh", "ABCDEF");
    struct timespec times[2] = {{0, UTIME_OMIT}, {was.modifiedNs / 1000000000LL, was.modifiedNs % 1000000000LL}};
    utimensat(AT_FDCWD, other.c_str(), times, 0);
    rename(other.c_str(), path.c_str());
}

// The searched tree is in/, with in/sub/f the recorded file; outside/ holds
// a file of the same relative name that a link could lead to.
struct Scene
{
    TestTree tree;
    std::string file = tree.file("in/sub/f", "abcdef");
    std::string outside = tree.file("outside/sub/f", "precious");
    FileStamp stamp = test::stampOf(file);
    std::string trash = std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/";
};

using Change = std::function<void(Scene&)>;

} // namespace

class TestRecordedFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void actsOnlyOnTheFileFound_data();
    void actsOnlyOnTheFileFound();
    void unknownStampKeepsTheOldChecks();
    void trashFollowsTheSpecification();
    void trashOnAnotherVolume();

private:
    // Removed byte by byte: the trash holds names that are not UTF-8.
    TestTree m_dataHome;
};

void TestRecordedFiles::initTestCase()
{
    // The trash of these tests, never the user's.
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dataHome.root()));
}

void TestRecordedFiles::actsOnlyOnTheFileFound_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<FileOutcome>("expected");
    const std::vector<std::pair<const char*, std::pair<Change, FileOutcome>>> cases = {
        {"unchanged: acted upon", {[](Scene&) {}, FileOutcome::Removed}},
        {"its folder swapped for a link to another tree",
         {[](Scene& s) {
              rename(s.tree.path("in/sub").c_str(), s.tree.path("in/sub.old").c_str());
              ::symlink(s.tree.path("outside/sub").c_str(), s.tree.path("in/sub").c_str());
          },
          FileOutcome::LinkOnPath}},
        {"a higher folder swapped for a relative link",
         {[](Scene& s) {
              rename(s.tree.path("in").c_str(), s.tree.path("in.old").c_str());
              ::symlink("outside", s.tree.path("in").c_str());
          },
          FileOutcome::LinkOnPath}},
        {"replaced by another file of the same size and time",
         {[](Scene& s) { replaceWithOther(s.tree, s.file); }, FileOutcome::Replaced}},
        {"rewritten in place, same size",
         {[](Scene& s) {
              s.tree.file("in/sub/f", "ABCDEF");
              test::shiftModified(s.file, 2);
          },
          FileOutcome::Modified}},
        {"touched", {[](Scene& s) { test::shiftModified(s.file, 1); }, FileOutcome::Modified}},
        {"grown",
         {[](Scene& s) {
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
    for (const bool toTrash : {false, true}) {
        Scene s;
        change(s);
        const bool wasThere = exists(s.file);
        const std::string contentBefore = contentOf(s.file);
        SysError error;
        QCOMPARE(fs.checkFile(s.file, s.stamp, &error),
                 expected == FileOutcome::Removed ? FileOutcome::Unchanged : expected);
        const FileOutcome outcome = toTrash ? fs.trashFileIfUnchanged(s.file, s.stamp, &error)
                                            : fs.removeFileIfUnchanged(s.file, s.stamp, &error);
        QCOMPARE(outcome, expected);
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
    QCOMPARE(fs.removeFileIfUnchanged(link, {}, nullptr), FileOutcome::Removed);
    QVERIFY(!exists(link) && exists(target));
    QCOMPARE(fs.removeFileIfUnchanged(folder, {}, nullptr), FileOutcome::Replaced);
    QVERIFY(exists(folder));
    QCOMPARE(fs.removeFileIfUnchanged(tree.path("in/linked/target"), {}, nullptr), FileOutcome::LinkOnPath);
    QVERIFY(exists(target));
    QCOMPARE(fs.checkFile(plain, {}, nullptr), FileOutcome::Unchanged);
    QCOMPARE(fs.removeFileIfUnchanged(plain, {}, nullptr), FileOutcome::Removed);
    QCOMPARE(fs.checkFile(plain, {}, nullptr), FileOutcome::Missing);
}

void TestRecordedFiles::trashFollowsTheSpecification()
{
    PosixFileSystem fs;
    TestTree tree;
    const char odd[] = "odd\xFF\n;&< 100%.txt";
    const std::string name(odd, sizeof odd - 1);
    const std::string first = tree.file("a/" + name, "first");
    const std::string second = tree.file("b/" + name, "second");
    const FileStamp firstStamp = test::stampOf(first);
    const std::string trash = std::string(qgetenv("XDG_DATA_HOME").constData()) + "/Trash/";
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    SysError error;
    QCOMPARE(fs.trashFileIfUnchanged(first, firstStamp, &error), FileOutcome::Removed);
    QCOMPARE(fs.trashFileIfUnchanged(second, test::stampOf(second), &error), FileOutcome::Removed);
    QVERIFY(!exists(first) && !exists(second));

    // Renamed, not copied: the same file, under its own name, then a second
    // name for the second file of that name. The rename moved its change
    // time, nothing else.
    const FileStamp trashed = test::stampOf(trash + "files/" + name);
    QVERIFY(trashed.identity == firstStamp.identity);
    QCOMPARE(trashed.size, firstStamp.size);
    QCOMPARE(trashed.modifiedNs, firstStamp.modifiedNs);
    QCOMPARE(contentOf(trash + "files/" + name + ".2"), std::string("second"));
    const QString info = QString::fromStdString(contentOf(trash + "info/" + name + ".trashinfo"));
    const QString escapedFolder = QString::fromStdString(trashInfoPath(tree.root() + "a/"));
    QVERIFY2(escapedFolder.startsWith(QLatin1Char('/')), qPrintable(escapedFolder));
    const QRegularExpression layout(
        QStringLiteral("^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                       "\\d\\d:\\d\\d)\n$"));
    const QRegularExpressionMatch match = layout.match(info);
    QVERIFY2(match.hasMatch(), qPrintable(info));
    QCOMPARE(match.captured(1), escapedFolder + QStringLiteral("odd%FF%0A%3B%26%3C%20100%25.txt"));
    const QDateTime deleted = QDateTime::fromString(match.captured(2), Qt::ISODate);
    QVERIFY(deleted >= before.addSecs(-1) && deleted <= QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(contentOf(trash + "info/" + name + ".2.trashinfo").find("Path=" + trashInfoPath(second) + "\n") !=
                 std::string::npos,
             true);
    for (const char* folder : {"files", "info"}) {
        struct stat st
        {
        };
        QVERIFY(lstat((trash + folder).c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
    }
}

void TestRecordedFiles::trashOnAnotherVolume()
{
    // A file on another device than the home trash goes to its own volume's
    // trash, named relative to the volume's top folder; a per-user trash
    // folder that someone else made is never used.
    struct stat shm
    {
    }, home{};
    if (stat("/dev/shm", &shm) != 0 || stat(qgetenv("XDG_DATA_HOME").constData(), &home) != 0 ||
        shm.st_dev == home.st_dev || access("/dev/shm", W_OK) != 0)
        QSKIP("needs /dev/shm writable on another device than the temporary folder");
    struct stat parent
    {
    };
    if (stat("/dev", &parent) != 0 || parent.st_dev == shm.st_dev)
        QSKIP("/dev/shm is not the top of its volume");
    const std::string top = "/dev/shm/";
    const std::string trashFolder = top + ".Trash-" + std::to_string(geteuid());
    const bool trashExisted = exists(trashFolder);
    QTemporaryDir dir(QStringLiteral("/dev/shm/TestRecordedFiles-XXXXXX"));
    QVERIFY(dir.isValid());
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
    if (!trashExisted && geteuid() == 0) {
        QVERIFY(mkdir(trashFolder.c_str(), 0777) == 0 && chown(trashFolder.c_str(), 65534, 65534) == 0);
        QCOMPARE(fs.trashFileIfUnchanged(file, test::stampOf(file), &error), FileOutcome::Failed);
        QCOMPARE(error.message, std::string("the trash folder of this volume belongs to another user"));
        QCOMPARE(contentOf(file), std::string("volume"));
        QVERIFY(rmdir(trashFolder.c_str()) == 0);
    }
    if (exists(trashFolder + "/files/f") || exists(trashFolder + "/info/f.trashinfo"))
        QSKIP("a file of this name is already in the volume's trash");
    const FileOutcome outcome = fs.trashFileIfUnchanged(file, test::stampOf(file), &error);
    QVERIFY2(outcome == FileOutcome::Removed, error.message.c_str());
    QVERIFY(!exists(file));
    QCOMPARE(contentOf(trashFolder + "/files/f"), std::string("volume"));
    QVERIFY(contentOf(trashFolder + "/info/f.trashinfo").find("\nPath=" + trashInfoPath(relative) + "\n") !=
            std::string::npos);
}

QTEST_GUILESS_MAIN(TestRecordedFiles)
#include "TestRecordedFiles.moc"

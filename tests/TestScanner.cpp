// SPDX-License-Identifier: MIT
// The morvane-scan program as a user runs it: its CSV and XML against groups
// computed by md5sum alone and the same bytes from the quick search, its JSON
// report read back by Qt, Python and jq, the
// folder arguments, usage errors and exit codes, the log rows on standard
// error, stopping by signal, a report file that would land in a searched
// folder, and the working folder of a killed run.
#include "engine/index/WorkingFolder.h"
#include "tests/support/TestTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using mff::test::TestTree;

namespace {

const QString kScanner = QStringLiteral(MFF_SCAN_BINARY);

struct Scan
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

QStringList toArguments(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& a : arguments)
        list << QString::fromStdString(a);
    return list;
}

// Starts a program with its temporary folder set, and where given its
// working folder and one variable more in its environment.
void startProgram(QProcess& process, const QString& program, const QStringList& arguments, const std::string& temp,
                  const std::string& workingFolder = {}, const std::pair<QString, QString>& variable = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp));
    if (!variable.first.isEmpty())
        env.insert(variable.first, variable.second);
    process.setProcessEnvironment(env);
    if (!workingFolder.empty())
        process.setWorkingDirectory(QString::fromStdString(workingFolder));
    process.start(program, arguments);
}

// Waits for a started program to end, and adds what it wrote last to what
// scan holds. One that never ends is killed and counts as crashed, never as
// an exit status of 0.
Scan finishProgram(QProcess& process, Scan scan = {})
{
    process.waitForFinished(120000);
    const bool hung = process.state() != QProcess::NotRunning;
    if (hung) {
        process.kill();
        process.waitForFinished();
    }
    scan.crashed = hung || process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit;
    scan.exitCode = process.exitCode();
    scan.out += process.readAllStandardOutput();
    scan.err += process.readAllStandardError();
    return scan;
}

Scan runProgram(const QString& program, const QStringList& arguments, const std::string& temp,
                const std::string& workingFolder = {}, const std::pair<QString, QString>& variable = {})
{
    QProcess process;
    startProgram(process, program, arguments, temp, workingFolder, variable);
    return finishProgram(process);
}

Scan runScan(const std::vector<std::string>& arguments, const std::string& temp, const std::string& workingFolder = {})
{
    return runProgram(kScanner, toArguments(arguments), temp, workingFolder);
}

// The same with the hash-thread cap set in the environment.
Scan runScanWithThreadCap(const std::vector<std::string>& arguments, const std::string& temp, const QString& cap)
{
    return runProgram(kScanner, toArguments(arguments), temp, {}, {QStringLiteral("MFF_THREADS"), cap});
}

// A scanner built with the sanitizers cannot be starved of descriptors: UBSan
// opens a pipe to make sure memory is readable before it checks an object's
// type, and with none left it reports the start of a worker thread as a call
// on an object of the wrong type and halts. The plain build runs these cases.
bool sanitizerNeedsDescriptors()
{
#ifdef MFF_SANITIZED_SCANNER
    return true;
#else
    return false;
#endif
}

// The limits of descriptors some runs are given count every descriptor the
// scanner holds, inherited ones too, and ctest leaves its log file open to
// the tests it starts: only the standard streams go on to the scanner.
void keepOnlyStandardStreamsForChildren()
{
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        const int flags = fd > 2 ? fcntl(fd, F_GETFD) : -1;
        if (flags != -1)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

using Identity = std::pair<dev_t, ino_t>;
using IdentityGroups = std::map<std::string, std::set<Identity>>;

bool identityOf(const std::string& path, Identity& identity)
{
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

// Every regular non-empty file below root with md5sum's digest, names as raw
// bytes (md5sum -z does not escape them).
std::map<std::string, std::string> md5sumOfTree(const std::string& root)
{
    QProcess process;
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f -size +0 -print0 | xargs -0 -r md5sum -z"),
                   QStringLiteral("sh"), QString::fromStdString(root)});
    process.waitForFinished(-1);
    std::map<std::string, std::string> digests;
    for (const QByteArray& entry : process.readAllStandardOutput().split('\0')) {
        if (entry.size() < 35)
            continue;
        digests[entry.mid(34).toStdString()] = entry.left(32).toUpper().toStdString();
    }
    return digests;
}

// Groups of identical content by file identity: a hard-linked file is one
// file whichever of its names the scanner reports.
IdentityGroups expectedGroups(const std::map<std::string, std::string>& digests)
{
    IdentityGroups all;
    for (const auto& [path, digest] : digests) {
        Identity id;
        if (identityOf(path, id))
            all[digest].insert(id);
    }
    IdentityGroups groups;
    for (const auto& [digest, ids] : all)
        if (ids.size() > 1)
            groups[digest] = ids;
    return groups;
}

struct CsvLine
{
    std::string signature;
    std::string path;
};

std::vector<CsvLine> parseCsv(const QByteArray& bytes, bool* wellFormed)
{
    std::vector<CsvLine> lines;
    *wellFormed = bytes.isEmpty() || bytes.endsWith("\r\n");
    QByteArray rest = bytes;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf("\r\n");
        const QByteArray line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QByteArray() : rest.mid(end + 2);
        if (line.size() < 34 || line.at(32) != ';') {
            *wellFormed = false;
            continue;
        }
        lines.push_back({line.left(32).toStdString(), line.mid(33).toStdString()});
    }
    return lines;
}

// The paths a report names.
std::set<std::string> reportedPaths(const std::vector<CsvLine>& lines)
{
    std::set<std::string> paths;
    for (const CsvLine& line : lines)
        paths.insert(line.path);
    return paths;
}

QStringList stderrLines(const QByteArray& err)
{
    QStringList lines = QString::fromUtf8(err).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The info column of every log row, in order.
QStringList rowInfos(const QByteArray& err)
{
    QStringList infos;
    for (const QString& line : stderrLines(err)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5)
            infos << fields[2];
    }
    return infos;
}

QStringList workingWithRows(const QByteArray& err)
{
    QStringList rows;
    for (const QString& info : rowInfos(err))
        if (info.startsWith(QStringLiteral("Working with ")))
            rows << info;
    return rows;
}

// Entries of the temporary folder, placeholders included.
QStringList leftInTemp(const std::string& temp)
{
    QStringList left;
    for (const std::string& name : mff::test::listingOrder(temp))
        left << QString::fromStdString(name);
    left.sort();
    return left;
}

// Starts the scanner, waits for a log row containing `trigger` on standard
// error, then sends the signals. Returns what the scanner did.
Scan scanWithSignals(const std::vector<std::string>& arguments, const std::string& temp, const QByteArray& trigger,
                     const std::vector<int>& signals)
{
    QProcess process;
    startProgram(process, kScanner, toArguments(arguments), temp);
    Scan scan;
    bool sent = false;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        scan.err += process.readAllStandardError();
        scan.out += process.readAllStandardOutput();
        if (!sent && scan.err.contains(trigger)) {
            for (int signal : signals) {
                ::kill(static_cast<pid_t>(process.processId()), signal);
                QTest::qWait(20);
            }
            sent = true;
        }
    }
    return finishProgram(process, scan);
}

// A file of the given size that takes no room on disk and reads as zeros.
bool sparseFile(TestTree& tree, const std::string& relative, off_t size)
{
    return truncate(tree.file(relative, "").c_str(), size) == 0;
}

// A small pair in a, then two large sparse files in b that keep the hash
// pass busy long enough to be stopped in the middle.
bool pairThenLargeFiles(TestTree& tree)
{
    tree.file("a/1", "same");
    tree.file("a/2", "same");
    return sparseFile(tree, "b/big1", off_t(1) << 30) && sparseFile(tree, "b/big2", off_t(1) << 30);
}

// The files a running process holds open, by path.
std::vector<std::string> openFilesOf(qint64 pid)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    std::vector<std::string> paths;
    for (const std::string& name : mff::test::listingOrder(folder)) {
        char target[PATH_MAX];
        const ssize_t n = readlink((folder + name).c_str(), target, sizeof target);
        if (n > 0)
            paths.emplace_back(target, static_cast<std::size_t>(n));
    }
    return paths;
}

// Holds a child process still with SIGSTOP, and waits until it is still:
// what the test then looks at cannot change under it. A test acts at a point
// of the run it has checked, whatever the machine's load, instead of at a
// moment. The process goes on when the hold ends.
class ProcessHold
{
public:
    explicit ProcessHold(qint64 pid) : m_pid(static_cast<pid_t>(pid)) {}
    ~ProcessHold() { release(); }
    ProcessHold(const ProcessHold&) = delete;
    ProcessHold& operator=(const ProcessHold&) = delete;

    // False when the process ended first.
    bool hold()
    {
        m_held = true;
        ::kill(m_pid, SIGSTOP);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const char state = processState();
            if (state == 'T' || state == 't')
                return true;
            if (state == 0 || state == 'Z' || state == 'X' || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    // Lets the held process run a short while at a time, held again in
    // between, until `reached` is true of it; false when it ended first.
    bool stepUntil(const std::function<bool()>& reached)
    {
        auto slice = std::chrono::microseconds(50);
        while (!reached()) {
            ::kill(m_pid, SIGCONT);
            std::this_thread::sleep_for(slice);
            if (!hold())
                return false;
            slice = std::min(slice * 2, std::chrono::microseconds(5000));
        }
        return true;
    }
    void release()
    {
        if (m_held)
            ::kill(m_pid, SIGCONT);
        m_held = false;
    }

private:
    // The state letter of /proc/PID/stat; 0 when the process is gone.
    char processState() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        // The command name in parentheses may hold anything, ')' included.
        const std::size_t end = line.rfind(')');
        return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
    }

    pid_t m_pid;
    bool m_held = false;
};

// The index files still in the working folders in temp: how far their
// release has come.
std::size_t indexFilesLeft(const std::string& temp)
{
    namespace fs = std::filesystem;
    std::size_t left = 0;
    for (const std::string& name : mff::test::listingOrder(temp)) {
        if (name.ends_with(".TMP"))
            continue;
        std::error_code error;
        for (fs::recursive_directory_iterator it(temp + name, error), end; !error && it != end; it.increment(error)) {
            const bool lock = it.depth() == 0 && it->path().filename() == mff::WorkingFolder::kLockName;
            if (!lock && it->is_regular_file(error))
                ++left;
        }
    }
    return left;
}

// Fills a test's tree.
using MakeTree = std::function<void(TestTree&)>;

// A file system mounted for one test, taken away again before the trees it
// joins are removed.
class TestMount
{
public:
    TestMount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
              const char* options)
        : m_target(target), m_mounted(::mount(source.c_str(), target.c_str(), type, flags, options) == 0)
    {}
    ~TestMount()
    {
        if (m_mounted)
            ::umount2(m_target.c_str(), MNT_DETACH);
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_target;
    bool m_mounted;
};

// A bind mount that shows the folder source at target as well.
std::shared_ptr<TestMount> bindMount(const std::string& source, const std::string& target)
{
    return std::make_shared<TestMount>(source, target, nullptr, MS_BIND, nullptr);
}

// The file that must come through untouched (none where the report goes
// outside), the output name given, and a mount on the way if any.
struct OutputPlace
{
    std::string kept;
    std::string output;
    std::shared_ptr<TestMount> mount = {};
};
// Makes the output's place in the searched tree or outside it.
using PlaceOutput = std::function<OutputPlace(TestTree& tree, TestTree& outside)>;

} // namespace

Q_DECLARE_METATYPE(MakeTree)
Q_DECLARE_METATYPE(PlaceOutput)

class TestScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsMatchMd5sum_data();
    void groupsMatchMd5sum();
    void nonUtf8FolderArgument();
    void folderArguments_data();
    void folderArguments();
    void usage_data();
    void usage();
    void typesNarrowTheSearch();
    void jsonReport();
    void keepRulesAndProtectedFolders_data();
    void keepRulesAndProtectedFolders();
    void outputFileHoldsTheSameBytes();
    void exportFailures_data();
    void exportFailures();
    void outputInsideASearchedFolder_data();
    void outputInsideASearchedFolder();
    void reportOnAFullDiskKeepsThePreviousOne();
    void reportReplacesOnlyARegularFile();
    void logRowsAreOneLineEach();
    void noWorkingFolderIsAFailure();
    void timingsForTheBenchmarkKit();
    void threadCountGivesTheSameOutput();
    void stopBySignal_data();
    void stopBySignal();
    void secondSignalDuringRelease();
    void signalsIgnoredAtStartStayIgnored();
    void killedRunIsReclaimedByTheNext();
    void folderPlantedByAnotherUserIsLeftAlone();
    void listedFolderOutOfReachIsAnError();
    void deepTreeUnderFewDescriptors();
    void quickSearchUnderFewDescriptors();
    void indexWrittenUnderFewDescriptors_data();
    void indexWrittenUnderFewDescriptors();
    void folderSwappedForALinkIsAnError();
    void applyAReport();
    void applyRefusesABadReport_data();
    void applyRefusesABadReport();
};

void TestScanner::groupsMatchMd5sum_data()
{
    QTest::addColumn<MakeTree>("make");
    // Two contents most rows share, of sizes that take one piece and two.
    const std::string a = mff::test::patternBytes(70000, 1);
    const std::string b = mff::test::patternBytes(1000, 2);
    QTest::newRow("plain tree with nested duplicates") << MakeTree([a, b](TestTree& tree) {
        tree.file("one/a1", a);
        tree.file("one/deeper/still/a2", a);
        tree.file("two/a3", a);
        tree.file("two/b1", b);
        tree.file("b2", b);
        tree.file("unique", mff::test::patternBytes(5000, 3));
        tree.file("same size, other bytes", mff::test::patternBytes(1000, 4));
    });
    QTest::newRow("odd names: newline, tab, ; & < >, non-UTF-8, dash, backslash") << MakeTree([a, b](TestTree& tree) {
        tree.file("new\nline", a);
        tree.file("tab\there", a);
        tree.file("semi;colon & <angle> \"q\" 'q'", a);
        tree.file("\xff\xfe latin-1 \xe9t\xe9", b);
        tree.file("-dash", b);
        tree.file("back\\slash", b);
        tree.file("caf\xc3\xa9/\xc3\xbcnicode", b);
        tree.file(" lead and trail ", mff::test::patternBytes(3, 5));
        tree.file("carriage\rreturn", mff::test::patternBytes(3, 5));
    });
    QTest::newRow("links, link loops, fifos and empty files") << MakeTree([a, b](TestTree& tree) {
        tree.file("data/a", a);
        tree.hardlink("data/a-hardlink", tree.path("data/a"));
        tree.symlink("data/a-symlink", tree.path("data/a"));
        tree.symlink("data/loop", "..");
        tree.symlink("data/folder-link", tree.path("sub"));
        tree.file("sub/a-copy", a);
        tree.file("sub/b", b);
        tree.hardlink("sub/b-hardlink", tree.path("sub/b"));
        tree.fifo("data/pipe");
        tree.file("data/empty1", "");
        tree.file("data/empty2", "");
        tree.symlink("data/dangling", tree.path("nowhere"));
    });
}

void TestScanner::groupsMatchMd5sum()
{
    QFETCH(MakeTree, make);
    TestTree tree;
    TestTree temp;
    make(tree);

    const std::map<std::string, std::string> digests = md5sumOfTree(tree.root());
    const IdentityGroups expected = expectedGroups(digests);
    QVERIFY(!expected.empty());

    const Scan csv = runScan({tree.root()}, temp.root());
    QVERIFY(!csv.crashed);
    QCOMPARE(csv.exitCode, 0);
    bool wellFormed = false;
    const std::vector<CsvLine> lines = parseCsv(csv.out, &wellFormed);
    QVERIFY(wellFormed);

    // Every reported path is a regular file with md5sum's digest, no file is
    // reported twice, and the groups are md5sum's.
    IdentityGroups reported;
    std::set<Identity> seen;
    std::vector<std::string> order;
    for (const CsvLine& line : lines) {
        const auto digest = digests.find(line.path);
        QVERIFY2(digest != digests.end(), line.path.c_str());
        QCOMPARE(line.signature, digest->second);
        Identity id;
        QVERIFY(identityOf(line.path, id));
        QVERIFY2(seen.insert(id).second, ("reported twice: " + line.path).c_str());
        reported[line.signature].insert(id);
        if (order.empty() || order.back() != line.signature)
            order.push_back(line.signature);
    }
    QCOMPARE(reported, expected);
    // The files of one group come on consecutive lines.
    QCOMPARE(order.size(), reported.size());
    QVERIFY(leftInTemp(temp.root()).isEmpty());

    // The XML holds the same groups in the same order, and is well-formed
    // whatever the names.
    const Scan xml = runScan({"--xml", tree.root()}, temp.root());
    QCOMPARE(xml.exitCode, 0);
    QXmlStreamReader reader(xml.out);
    std::vector<std::pair<QString, QStringList>> groups;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2)
                groups.push_back({reader.name().toString(), {}});
            else if (depth == 3)
                groups.back().second << reader.readElementText(), --depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(groups.size(), order.size());
    std::size_t line = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        QVERIFY(groups[g].first.endsWith(QString::fromStdString(order[g])));
        for (const QString& name : groups[g].second) {
            const std::string& path = lines[line++].path;
            if (QUtf8StringView(path).isValidUtf8())
                QCOMPARE(name, QString::fromStdString(path));
            else
                QVERIFY(name.contains(QChar::ReplacementCharacter));
        }
    }
    QCOMPARE(line, lines.size());

    // The quick search, by either name of its option, writes the same bytes
    // and says once what it passes over.
    const Scan quickCsv = runScan({"--quick", tree.root()}, temp.root());
    QCOMPARE(quickCsv.exitCode, 0);
    QCOMPARE(quickCsv.out, csv.out);
    QCOMPARE(rowInfos(quickCsv.err).filter(QStringLiteral("Quick search: passing over ")).size(), 1);
    QCOMPARE(rowInfos(csv.err).filter(QStringLiteral("Quick search")).size(), 0);
    const Scan quickXml = runScan({tree.root(), "-q", "--xml"}, temp.root());
    QCOMPARE(quickXml.exitCode, 0);
    QCOMPARE(quickXml.out, xml.out);
    QVERIFY(leftInTemp(temp.root()).isEmpty());
}

void TestScanner::nonUtf8FolderArgument()
{
    TestTree tree;
    TestTree temp;
    const std::string folder = tree.folder("\xff\xfe-bytes");
    tree.file("\xff\xfe-bytes/x", "same");
    tree.file("\xff\xfe-bytes/y", "same");
    // The shell hands the program the raw bytes, which a QString could not.
    const Scan scan =
        runProgram(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1$(printf '\\377\\376')-bytes\""), kScanner,
                    QString::fromStdString(tree.root())},
                   temp.root());
    QCOMPARE(scan.exitCode, 0);
    bool wellFormed = false;
    const std::vector<CsvLine> lines = parseCsv(scan.out, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(lines.size(), std::size_t(2));
    QCOMPARE(lines[0].path.substr(0, folder.size() + 1), folder + "/");
    QVERIFY(scan.err.contains(QByteArray("Working with ") + QByteArray::fromStdString(folder) + "/..."));
}

void TestScanner::folderArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("working");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("warning");
    // Folder names are relative to the tree; the scanner runs inside it.
    QTest::newRow("a folder, its subfolder and itself again are searched once")
        << QStringList{QStringLiteral("A"), QStringLiteral("A/sub"), QStringLiteral("A/")}
        << QStringList{QStringLiteral("A/")} << 0 << QString();
    QTest::newRow("a parent given after its subfolder replaces it")
        << QStringList{QStringLiteral("A/sub"), QStringLiteral("b"), QStringLiteral("A")}
        << QStringList{QStringLiteral("A/"), QStringLiteral("b/")} << 0 << QString();
    QTest::newRow("sorted ignoring letter case, case kept")
        << QStringList{QStringLiteral("b"), QStringLiteral("A")}
        << QStringList{QStringLiteral("A/"), QStringLiteral("b/")} << 0 << QString();
    QTest::newRow("dot components and repeated separators taken out")
        << QStringList{QStringLiteral("./b/./"), QStringLiteral("A//sub")}
        << QStringList{QStringLiteral("A/sub/"), QStringLiteral("b/")} << 0 << QString();
    QTest::newRow("a missing folder is skipped with a warning")
        << QStringList{QStringLiteral("missing"), QStringLiteral("b")} << QStringList{QStringLiteral("b/")} << 0
        << QStringLiteral("morvane-scan: missing: No such file or directory, skipped");
    QTest::newRow("a file is not a folder")
        << QStringList{QStringLiteral("b/file"), QStringLiteral("b")} << QStringList{QStringLiteral("b/")} << 0
        << QStringLiteral("morvane-scan: b/file: Not a directory, skipped");
    QTest::newRow("none of the folders exists: usage error")
        << QStringList{QStringLiteral("missing"), QStringLiteral("b/file")} << QStringList{} << 2
        << QStringLiteral("morvane-scan: none of the folders given exists");
    QTest::newRow("a folder named like an option, after --") << QStringList{QStringLiteral("--"), QStringLiteral("-x")}
                                                             << QStringList{QStringLiteral("-x/")} << 0 << QString();
}

void TestScanner::folderArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, working);
    QFETCH(int, exitCode);
    QFETCH(QString, warning);
    TestTree tree;
    TestTree temp;
    tree.file("A/sub/f", "x");
    tree.file("b/file", "y");
    tree.file("-x/f", "z");
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const Scan scan = runScan(args, temp.root(), tree.root());
    QCOMPARE(scan.exitCode, exitCode);
    QStringList expected;
    for (const QString& w : working)
        expected << QStringLiteral("Working with ") + QString::fromStdString(tree.root()) + w + QStringLiteral("...");
    QCOMPARE(workingWithRows(scan.err), expected);
    if (!warning.isEmpty())
        QVERIFY2(stderrLines(scan.err).contains(warning), scan.err.constData());
}

void TestScanner::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString tryHelp = QStringLiteral("Try 'morvane-scan --help' for more information.");
    QTest::newRow("no folder") << QStringList{} << 2 << QString() << QStringLiteral("morvane-scan: no folder given");
    QTest::newRow("only options, no folder") << QStringList{QStringLiteral("--xml")} << 2 << QString() << tryHelp;
    QTest::newRow("unknown long option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral(".")} << 2
                                         << QString() << QStringLiteral("morvane-scan: unknown option '--frobnicate'");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-z"), QStringLiteral(".")} << 2 << QString()
                                          << QStringLiteral("morvane-scan: unknown option '-z'");
    QTest::newRow("--types without its text")
        << QStringList{QStringLiteral("."), QStringLiteral("--types")} << 2 << QString()
        << QStringLiteral("morvane-scan: option '--types' needs a value");
    QTest::newRow("a value given to --xml")
        << QStringList{QStringLiteral("--xml=yes"), QStringLiteral(".")} << 2 << QString()
        << QStringLiteral("morvane-scan: option '--xml' takes no value");
    QTest::newRow("an empty output name")
        << QStringList{QStringLiteral("--output="), QStringLiteral(".")} << 2 << QString() << tryHelp;
    QTest::newRow("an unknown format") << QStringList{QStringLiteral("--format"), QStringLiteral("yaml"),
                                                      QStringLiteral(".")}
                                       << 2 << QString()
                                       << QStringLiteral("morvane-scan: option '--format' needs csv, xml or json");
    QTest::newRow("no thread") << QStringList{QStringLiteral("--threads=0"), QStringLiteral(".")} << 2 << QString()
                               << QStringLiteral("morvane-scan: option '--threads' needs a whole number from 1 up");
    QTest::newRow("a thread count that is not a number")
        << QStringList{QStringLiteral("--threads"), QStringLiteral("two"), QStringLiteral(".")} << 2 << QString()
        << QStringLiteral("morvane-scan: option '--threads' needs a whole number from 1 up");
    QTest::newRow("an unknown keep rule")
        << QStringList{QStringLiteral("--keep"), QStringLiteral("largest"), QStringLiteral(".")} << 2 << QString()
        << QStringLiteral("morvane-scan: option '--keep' needs first, oldest, newest, shortest-path, longest-path, "
                          "least-deep or deepest");
    QTest::newRow("a protected folder that is not searched")
        << QStringList{QStringLiteral("--protect"), QStringLiteral("/"), QStringLiteral(".")} << 2 << QString()
        << QStringLiteral("morvane-scan: the folder to protect / is not one of the searched folders");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("Usage: morvane-scan [OPTION]... FOLDER...") << QString();
    QTest::newRow("-h among folders that do not exist")
        << QStringList{QStringLiteral("missing"), QStringLiteral("-h")} << 0
        << QStringLiteral("Usage: morvane-scan [OPTION]... FOLDER...") << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("morvane-scan (Morvane Files Finder) " MFF_VERSION) << QString();
}

void TestScanner::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TestTree temp;
    const Scan scan = runProgram(kScanner, arguments, temp.root(), temp.root());
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, exitCode);
    if (out.isEmpty())
        QVERIFY(scan.out.isEmpty());
    else
        QVERIFY2(QString::fromUtf8(scan.out).split(QLatin1Char('\n')).contains(out), scan.out.constData());
    if (!err.isEmpty())
        QVERIFY2(stderrLines(scan.err).contains(err), scan.err.constData());
    if (exitCode == 2)
        QVERIFY(workingWithRows(scan.err).isEmpty());
}

void TestScanner::typesNarrowTheSearch()
{
    TestTree tree;
    TestTree temp;
    tree.file("a.TXT", "text");
    tree.file("b.txt", "text");
    tree.file("c.jpg", "picture");
    tree.file("d.Jpg", "picture");
    tree.file("e.png", "image");
    tree.file("f.png", "image");
    tree.file("noext", "text");
    const Scan scan = runScan({"--types", " txt ; JPG ;", tree.root()}, temp.root());
    QCOMPARE(scan.exitCode, 0);
    bool wellFormed = false;
    const std::set<std::string> paths = reportedPaths(parseCsv(scan.out, &wellFormed));
    QVERIFY(wellFormed);
    QCOMPARE(paths,
             (std::set<std::string>{tree.path("a.TXT"), tree.path("b.txt"), tree.path("c.jpg"), tree.path("d.Jpg")}));
}

namespace {

// A program that reads the report on its standard input; its exit code, or
// -1 when it is not installed. temp ends with the separator; out receives
// what the program wrote.
int readReportWith(const QString& program, const QStringList& arguments, const QByteArray& report,
                   const std::string& temp, QByteArray* out = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    const std::string input = temp + "report.json";
    {
        std::ofstream file(input, std::ios::binary);
        file.write(report.constData(), report.size());
    }
    QProcess process;
    process.setStandardInputFile(QString::fromStdString(input));
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (out)
        *out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    if (!err.isEmpty())
        qWarning("%s: %s", qPrintable(program), err.constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

QByteArray pathOfMember(const QJsonObject& member)
{
    if (member.contains(QStringLiteral("path")))
        return member.value(QStringLiteral("path")).toString().toUtf8();
    return QByteArray::fromBase64(member.value(QStringLiteral("path_bytes")).toString().toLatin1());
}

} // namespace

void TestScanner::jsonReport()
{
    TestTree tree;
    TestTree temp;
    const std::string first = tree.file("A/one", "same");
    const std::string odd = tree.file("B/say \"hi\" back\\slash\nline", "same");
    const std::string notUtf8 = tree.file("B/caf\xE9", "same");
    const std::string x = tree.file("C/x", "other");
    const std::string y = tree.file("C/y", "other");
    tree.file("C/single", "unique");
    const Scan scan = runScan({"--json", tree.path("C"), tree.path("A"), tree.path("B")}, temp.root());
    QCOMPARE(scan.exitCode, 0);
    QJsonParseError parseError;
    const QJsonObject report = QJsonDocument::fromJson(scan.out, &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));

    QCOMPARE(report.value(QStringLiteral("version")).toInteger(), 1);
    QCOMPARE(report.value(QStringLiteral("keep_rule")).toString(), QStringLiteral("first"));
    QList<QByteArray> folders;
    for (const QJsonValue& folder : report.value(QStringLiteral("folders")).toArray()) {
        folders << pathOfMember(folder.toObject());
        QCOMPARE(folder.toObject().value(QStringLiteral("protected")), QJsonValue(false));
    }
    const QByteArray root = QByteArray::fromStdString(tree.root());
    QCOMPARE(folders, (QList<QByteArray>{root + "A/", root + "B/", root + "C/"}));

    // Groups in the order found, the first file found kept; each file's
    // stamp is what the file system says of it.
    const std::vector<std::vector<std::string>> expected = {{first, odd, notUtf8}, {x, y}};
    const QJsonArray groups = report.value(QStringLiteral("groups")).toArray();
    QCOMPARE(groups.size(), qsizetype(expected.size()));
    QByteArray allPaths;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QJsonObject group = groups[g].toObject();
        const QByteArray content = g == 0 ? "same" : "other";
        QCOMPARE(group.value(QStringLiteral("signature")).toString().toLatin1(),
                 QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
        QCOMPARE(group.value(QStringLiteral("size")).toInteger(), content.size());
        const QJsonArray files = group.value(QStringLiteral("files")).toArray();
        std::set<std::string> paths;
        for (qsizetype f = 0; f < files.size(); ++f) {
            const QJsonObject file = files[f].toObject();
            const std::string path = pathOfMember(file).toStdString();
            allPaths += QByteArray::fromStdString(path) + '\0';
            paths.insert(path);
            QCOMPARE(file.value(QStringLiteral("keep")).toBool(), f == 0);
            QCOMPARE(file.value(QStringLiteral("protected")), QJsonValue(false));
            struct stat st
            {
            };
            QVERIFY(lstat(path.c_str(), &st) == 0);
            QCOMPARE(file.value(QStringLiteral("device")).toInteger(), qint64(st.st_dev));
            QCOMPARE(file.value(QStringLiteral("inode")).toInteger(), qint64(st.st_ino));
            QCOMPARE(file.value(QStringLiteral("size")).toInteger(), qint64(st.st_size));
            QCOMPARE(file.value(QStringLiteral("mtime_ns")).toInteger(),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
            QCOMPARE(file.value(QStringLiteral("ctime_ns")).toInteger(),
                     qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
        }
        QCOMPARE(paths, std::set<std::string>(expected[std::size_t(g)].begin(), expected[std::size_t(g)].end()));
    }
    // The listed folders are sorted, so A's file is the first found.
    QCOMPARE(pathOfMember(groups[0].toObject().value(QStringLiteral("files")).toArray()[0].toObject()),
             QByteArray::fromStdString(first));

    // The general form writes the same document.
    const Scan general = runScan({"--format", "json", tree.path("A"), tree.path("B"), tree.path("C")}, temp.root());
    QCOMPARE(general.exitCode, 0);
    QCOMPARE(general.out, scan.out);

    // Python's strict reader takes the document and gets every path's exact
    // bytes back; jq reads it too.
    QByteArray pythonPaths;
    const int python = readReportWith(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import base64, json, sys\n"
                        "for g in json.load(sys.stdin)['groups']:\n"
                        "    for f in g['files']:\n"
                        "        b = base64.b64decode(f['path_bytes'], validate=True) if 'path_bytes' in f "
                        "else f['path'].encode('utf-8')\n"
                        "        sys.stdout.buffer.write(b + b'\\0')\n")},
        scan.out, temp.root(), &pythonPaths);
    if (python == -1)
        qInfo("python3 not installed: the report not read by Python");
    else {
        QCOMPARE(python, 0);
        QCOMPARE(pythonPaths, allPaths);
    }
    const int jq = readReportWith(QStringLiteral("jq"),
                                  {QStringLiteral("-e"), QStringLiteral(".version == 1 and (.groups | length) == 2")},
                                  scan.out, temp.root());
    if (jq == -1)
        qInfo("jq not installed: the report not read by jq");
    else
        QCOMPARE(jq, 0);
}

void TestScanner::keepRulesAndProtectedFolders_data()
{
    QTest::addColumn<QStringList>("options");
    // The files kept, relative to the tree, per group in the order found.
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("bProtected");

    // A/deep/er/two and B/x/four have the same oldest time and A is found
    // first; A/one and B/three are equally shallow. The second group has no
    // tie.
    QTest::newRow("oldest") << QStringList{QStringLiteral("--keep=oldest")}
                            << QStringList{QStringLiteral("A/deep/er/two"), QStringLiteral("B/q/p10")} << false;
    QTest::newRow("newest") << QStringList{QStringLiteral("--keep"), QStringLiteral("newest")}
                            << QStringList{QStringLiteral("B/three"), QStringLiteral("B/p1")} << false;
    QTest::newRow("shortest path") << QStringList{QStringLiteral("--keep=shortest-path")}
                                   << QStringList{QStringLiteral("A/one"), QStringLiteral("B/p1")} << false;
    QTest::newRow("longest path") << QStringList{QStringLiteral("--keep=longest-path")}
                                  << QStringList{QStringLiteral("A/deep/er/two"), QStringLiteral("B/q/p10")} << false;
    QTest::newRow("least deep, a tie") << QStringList{QStringLiteral("--keep=least-deep")}
                                       << QStringList{QStringLiteral("A/one"), QStringLiteral("B/p1")} << false;
    QTest::newRow("deepest") << QStringList{QStringLiteral("--keep=deepest")}
                             << QStringList{QStringLiteral("A/deep/er/two"), QStringLiteral("B/q/p10")} << false;
    // A protected folder keeps its copies whatever the rule, and only them.
    for (const char* rule : {"first", "oldest", "deepest"})
        QTest::addRow("B protected, %s", rule) << QStringList{QStringLiteral("--keep"), QString::fromLatin1(rule),
                                                              QStringLiteral("--protect"), QStringLiteral("./B/")}
                                               << QStringList{QStringLiteral("B/three"), QStringLiteral("B/x/four"),
                                                              QStringLiteral("B/p1"), QStringLiteral("B/q/p10")}
                                               << true;
}

void TestScanner::keepRulesAndProtectedFolders()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, kept);
    QFETCH(bool, bProtected);
    TestTree tree;
    TestTree temp;
    for (const char* name : {"A/one", "A/deep/er/two", "B/three", "B/x/four"})
        tree.file(name, "same");
    // A group wholly inside B.
    tree.file("B/p1", "pair");
    tree.file("B/q/p10", "pair");
    const auto setModified = [&tree](const char* name, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        QVERIFY(utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0) == 0);
    };
    setModified("A/one", 1600000000);
    setModified("A/deep/er/two", 1500000000);
    setModified("B/three", 1700000000);
    setModified("B/x/four", 1500000000);
    setModified("B/p1", 1700000000);
    setModified("B/q/p10", 1600000000);

    std::vector<std::string> arguments = {"--format", "json"};
    for (const QString& option : options)
        arguments.push_back(option.toStdString());
    arguments.push_back(tree.path("A"));
    arguments.push_back(tree.path("B"));
    // Run from the tree, so that a protected folder may be named as typed.
    const Scan scan = runScan(arguments, temp.root(), tree.root());
    QCOMPARE(scan.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(scan.out).object();
    for (const QJsonValue& folder : report.value(QStringLiteral("folders")).toArray()) {
        const bool isB = pathOfMember(folder.toObject()).endsWith("/B/");
        QCOMPARE(folder.toObject().value(QStringLiteral("protected")).toBool(), isB && bProtected);
    }
    QStringList keptFound;
    for (const QJsonValue& group : report.value(QStringLiteral("groups")).toArray()) {
        for (const QJsonValue& value : group.toObject().value(QStringLiteral("files")).toArray()) {
            const QJsonObject file = value.toObject();
            const QString relative = QString::fromUtf8(pathOfMember(file).mid(qsizetype(tree.root().size())));
            QCOMPARE(file.value(QStringLiteral("protected")).toBool(),
                     bProtected && relative.startsWith(QStringLiteral("B/")));
            if (file.value(QStringLiteral("keep")).toBool())
                keptFound << relative;
        }
    }
    // Within a folder the walk takes the entries in the order the folder
    // lists them.
    keptFound.sort();
    kept.sort();
    QCOMPARE(keptFound, kept);
    QCOMPARE(report.value(QStringLiteral("keep_rule")).toString(),
             options.size() > 1 ? options[1] : options[0].section(QLatin1Char('='), 1));
}

void TestScanner::outputFileHoldsTheSameBytes()
{
    TestTree tree;
    TestTree temp;
    tree.file("x/1", "same & <same>");
    tree.file("y/2", "same & <same>");
    for (const char* format : {"--xml", "--json", "--types="}) {
        const std::string output = temp.path("out");
        const Scan toFile = runScan({format, "--output", output, tree.root()}, temp.root());
        const Scan toStdout = runScan({format, tree.root()}, temp.root());
        QCOMPARE(toFile.exitCode, 0);
        QVERIFY(toFile.out.isEmpty());
        QFile file(QString::fromStdString(output));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), toStdout.out);
        QVERIFY(!toStdout.out.isEmpty());
    }
}

void TestScanner::exportFailures_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("searched");
    QTest::addColumn<QString>("info");
    QTest::newRow("CSV into a folder that does not exist: refused before the search")
        << QString() << QStringLiteral("missing/out.csv") << false << QStringLiteral("Can not export to CSV file");
    QTest::newRow("XML below a regular file: refused before the search")
        << QStringLiteral("--xml") << QStringLiteral("plain/out.xml") << false
        << QStringLiteral("Can not export to XML file");
    QTest::newRow("CSV to a full device: the writing fails after the search")
        << QString() << QStringLiteral("/dev/full") << true << QStringLiteral("Can not export to CSV file");
    QTest::newRow("JSON to a full device") << QStringLiteral("--json") << QStringLiteral("/dev/full") << true
                                           << QStringLiteral("Can not export to JSON file");
}

void TestScanner::exportFailures()
{
    QFETCH(QString, format);
    QFETCH(QString, destination);
    QFETCH(bool, searched);
    QFETCH(QString, info);
    TestTree tree;
    TestTree temp;
    tree.file("a", "same");
    tree.file("b", "same");
    temp.file("plain", "a regular file");
    const std::string target =
        destination.startsWith(QLatin1Char('/')) ? destination.toStdString() : temp.path(destination.toStdString());
    std::vector<std::string> args{"--output", target, tree.root()};
    if (!format.isEmpty())
        args.insert(args.begin(), format.toStdString());
    const Scan scan = runScan(args, temp.root());
    QCOMPARE(scan.exitCode, 1);
    const QString row = QLatin1Char('\t') + QStringLiteral("Error\t") + info + QLatin1Char('\t') +
                        QString::fromStdString(target) + QStringLiteral("\tPlease check the destination");
    bool found = false;
    for (const QString& line : stderrLines(scan.err))
        found = found || line.endsWith(row);
    QVERIFY2(found, scan.err.constData());
    QCOMPARE(workingWithRows(scan.err).isEmpty(), !searched);
    QVERIFY(leftInTemp(temp.root()) == QStringList{QStringLiteral("plain")});
}

void TestScanner::outputInsideASearchedFolder_data()
{
    QTest::addColumn<PlaceOutput>("place");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("an existing file inside the folder: refused") << PlaceOutput([](TestTree& tree, TestTree&) {
        const std::string kept = tree.file("report.csv", "an earlier report the search must not read");
        return OutputPlace{kept, kept};
    }) << 2;
    QTest::newRow("a new file inside, named through a link to the folder: refused")
        << PlaceOutput([](TestTree& tree, TestTree& outside) {
               return OutputPlace{tree.path("new.csv"), outside.symlink("to-tree", tree.root()) + "/new.csv"};
           })
        << 2;
    QTest::newRow("a link outside in the file's place, pointing inside: refused")
        << PlaceOutput([](TestTree& tree, TestTree& outside) {
               return OutputPlace{tree.path("new.csv"), outside.symlink("report.csv", tree.path("new.csv"))};
           })
        << 2;
    QTest::newRow("a hard link outside to a file inside: refused")
        << PlaceOutput([](TestTree& tree, TestTree& outside) {
               return OutputPlace{tree.path("a/1"), outside.hardlink("report.csv", tree.path("a/1"))};
           })
        << 2;
    QTest::newRow("an existing file inside, reached through a bind mount outside: refused")
        << PlaceOutput([](TestTree& tree, TestTree& outside) {
               return OutputPlace{tree.path("a/1"), outside.folder("view") + "/1",
                                  bindMount(tree.path("a"), outside.path("view"))};
           })
        << 2;
    QTest::newRow("a folder outside, shown inside by a bind mount: refused")
        << PlaceOutput([](TestTree& tree, TestTree& outside) {
               return OutputPlace{tree.path("shown/report.csv"), outside.folder("reports") + "/report.csv",
                                  bindMount(outside.path("reports"), tree.folder("shown"))};
           })
        << 2;
    QTest::newRow("a new file outside the folder: written") << PlaceOutput([](TestTree&, TestTree& outside) {
        return OutputPlace{{}, outside.path("report.csv")};
    }) << 0;
}

void TestScanner::outputInsideASearchedFolder()
{
    QFETCH(PlaceOutput, place);
    QFETCH(int, exitCode);
    TestTree tree;
    TestTree outside;
    TestTree temp;
    tree.file("a/1", "same");
    tree.file("a/2", "same");
    const auto [kept, output, mount] = place(tree, outside);
    if (mount && !mount->mounted())
        QSKIP("a bind mount needs root");
    QFile before(QString::fromStdString(kept));
    const bool existed = !kept.empty() && before.open(QIODevice::ReadOnly);
    const QByteArray content = existed ? before.readAll() : QByteArray();
    before.close();

    const Scan scan = runScan({"--output", output, tree.root()}, temp.root());
    QCOMPARE(scan.exitCode, exitCode);
    if (exitCode == 0) {
        QFile written(QString::fromStdString(output));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().count('\n'), 2);
        return;
    }
    QVERIFY2(scan.err.startsWith("morvane-scan: the output file " + QByteArray::fromStdString(output) + " "),
             scan.err.constData());
    QVERIFY(workingWithRows(scan.err).isEmpty());
    QVERIFY(scan.out.isEmpty());
    QFile after(QString::fromStdString(kept));
    QCOMPARE(after.open(QIODevice::ReadOnly), existed);
    if (existed)
        QCOMPARE(after.readAll(), content);
    QVERIFY(leftInTemp(temp.root()).isEmpty());
}

// The whole content of a file, empty when it cannot be read.
QByteArray contentOf(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t permissionsOf(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void TestScanner::reportOnAFullDiskKeepsThePreviousOne()
{
    TestTree tree;
    TestTree temp;
    TestTree outside;
    const std::string disk = outside.folder("disk");
    TestMount small("tmpfs", disk, "tmpfs", 0, "size=64k");
    if (!small.mounted())
        QSKIP("mounting a small file system needs root");
    // Three hundred copies: a report of some 28 KB, more than the disk has
    // left once it is nearly full.
    for (int i = 0; i < 300; ++i)
        tree.file(QStringLiteral("a-copy-with-a-rather-long-name-%1").arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                  "same");
    const std::string report = outside.file("disk/report.csv", "the previous report\r\n");
    QCOMPARE(chmod(report.c_str(), 0640), 0);
    const std::string filler = outside.file("disk/filler", std::string(44 * 1024, 'x'));

    const Scan full = runScan({"--output", report, tree.root()}, temp.root());
    QCOMPARE(full.exitCode, 1);
    QVERIFY2(stderrLines(full.err).filter(QStringLiteral("\tError\tCan not export to CSV file\t")).size() == 1,
             full.err.constData());
    QCOMPARE(contentOf(report), QByteArray("the previous report\r\n"));
    QCOMPARE(leftInTemp(disk), (QStringList{QStringLiteral("filler"), QStringLiteral("report.csv")}));

    // With room again, the new report takes the old one's place whole, with
    // its access rights.
    QCOMPARE(unlink(filler.c_str()), 0);
    const Scan roomy = runScan({"--output", report, tree.root()}, temp.root());
    QCOMPARE(roomy.exitCode, 0);
    QCOMPARE(contentOf(report).count('\n'), 300);
    QCOMPARE(permissionsOf(report), mode_t(0640));
    QCOMPARE(leftInTemp(disk), QStringList{QStringLiteral("report.csv")});
}

void TestScanner::reportReplacesOnlyARegularFile()
{
    TestTree tree;
    TestTree temp;
    TestTree outside;
    tree.file("a", "same");
    tree.file("b", "same");
    const Scan toStdout = runScan({tree.root()}, temp.root());
    QCOMPARE(toStdout.exitCode, 0);

    // A link in the report's place: the file it leads to is replaced, the
    // link stays.
    const std::string real = outside.file("real.csv", "the previous report");
    const std::string link = outside.symlink("link.csv", real);
    QCOMPARE(runScan({"--output", link, tree.root()}, temp.root()).exitCode, 0);
    QCOMPARE(contentOf(real), toStdout.out);
    struct stat st
    {
    };
    QVERIFY(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));

    // A FIFO is written through, never replaced. The reader is there first:
    // the scanner refuses a FIFO that nobody reads.
    const std::string fifo = outside.fifo("pipe");
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const Scan throughFifo = runScan({"--output", fifo, tree.root()}, temp.root());
    QByteArray received(4096, '\0');
    const ssize_t n = read(reader, received.data(), received.size());
    close(reader);
    QCOMPARE(throughFifo.exitCode, 0);
    QCOMPARE(received.left(n > 0 ? n : 0), toStdout.out);
    QVERIFY(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    // A reader that stops at the first end of data, as cat does: a check
    // that opened the FIFO and closed it again before the search ended it.
    QProcess cat;
    cat.start(QStringLiteral("cat"), {QString::fromStdString(fifo)});
    QVERIFY(cat.waitForStarted());
    // The reader must wait in its open before the scanner looks for it.
    const std::string waitChannel = "/proc/" + std::to_string(cat.processId()) + "/wchan";
    for (int waited = 0; waited < 5000 && contentOf(waitChannel) != "wait_for_partner"; ++waited)
        QThread::msleep(1);
    const Scan toCat = runScan({"--output", fifo, tree.root()}, temp.root());
    QVERIFY(cat.waitForFinished());
    QCOMPARE(toCat.exitCode, 0);
    QCOMPARE(cat.readAllStandardOutput(), toStdout.out);
    QCOMPARE(leftInTemp(outside.root()),
             (QStringList{QStringLiteral("link.csv"), QStringLiteral("pipe"), QStringLiteral("real.csv")}));
}

void TestScanner::logRowsAreOneLineEach()
{
    TestTree tree;
    TestTree temp;
    const std::string folder = tree.folder("two\nlines\tand a tab\\");
    tree.file("two\nlines\tand a tab\\/x", "same");
    tree.file("two\nlines\tand a tab\\/y", "same");
    const Scan scan = runScan({folder}, temp.root());
    QCOMPARE(scan.exitCode, 0);
    const QStringList lines = stderrLines(scan.err);
    QVERIFY(!lines.isEmpty());
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    const QStringList levels{QStringLiteral("Ready"), QStringLiteral("Information"), QStringLiteral("Warning"),
                             QStringLiteral("Error")};
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 5);
        QVERIFY2(time.match(fields[0]).hasMatch(), qPrintable(line));
        QVERIFY2(levels.contains(fields[1]), qPrintable(line));
    }
    QCOMPARE(rowInfos(scan.err), (QStringList{QStringLiteral("Working with ") + QString::fromStdString(tree.root()) +
                                                  QStringLiteral("two\\nlines\\tand a tab\\\\/..."),
                                              QStringLiteral("Releasing resources..."),
                                              QStringLiteral("Recoverable size: 4 bytes"), QStringLiteral("Ready!")}));
    QCOMPARE(lines.last().split(QLatin1Char('\t'))[1], QStringLiteral("Ready"));
}

void TestScanner::noWorkingFolderIsAFailure()
{
    TestTree tree;
    TestTree temp;
    tree.file("a", "same");
    tree.file("b", "same");
    // A temporary folder below a regular file takes no working folder: there
    // is no search, and an exit status of 0 would claim there are no
    // duplicates.
    const std::string notAFolder = temp.file("plain", "x");
    const Scan scan = runScan({tree.root()}, notAFolder + "/tmp");
    QCOMPARE(scan.exitCode, 1);
    const QStringList infos = rowInfos(scan.err);
    QVERIFY2(!infos.isEmpty() && infos.first().startsWith(QStringLiteral("WARNING: ")), scan.err.constData());
    QVERIFY(workingWithRows(scan.err).isEmpty());
    QVERIFY(scan.out.isEmpty());
}

void TestScanner::timingsForTheBenchmarkKit()
{
    TestTree tree;
    TestTree temp;
    tree.file("a/1", "same");
    tree.file("a/2", "same");
    // Of the same size, so that it is read and takes an index entry.
    tree.file("b/3", "diff");
    const Scan plain = runScan({tree.root()}, temp.root());
    const Scan timed = runScan({"--timings", tree.root()}, temp.root());
    QCOMPARE(timed.exitCode, 0);
    QCOMPARE(timed.out, plain.out);
    const QStringList lines = stderrLines(timed.err);
    const QRegularExpression line(QStringLiteral(
        "^morvane-scan: timings count_s=[0-9.]+ hash_s=[0-9.]+ read_s=[0-9.]+ index_s=[0-9.]+ hashing_s=-?[0-9.]+ "
        "release_s=[0-9.]+ total_s=[0-9.]+ files=3 signatures=2 duplicates=1$"));
    QVERIFY2(lines.filter(line).size() == 1, timed.err.constData());
}

void TestScanner::threadCountGivesTheSameOutput()
{
    TestTree tree;
    TestTree temp;
    const std::string a = mff::test::patternBytes(300000, 1);
    const std::string b = mff::test::patternBytes(1000, 2);
    for (int i = 0; i < 30; ++i)
        tree.file("many/f" + std::to_string(i), i % 4 == 0 ? a : mff::test::patternBytes(2000 + 10 * i, 10 + i));
    tree.file("new\nline;&<>", a);
    tree.file("\xff\xfe latin-1", b);
    tree.file("deep/er/b", b);
    tree.symlink("link-to-b", tree.path("deep/er/b"));
    tree.symlink("loop", ".");
    tree.hardlink("hard-b", tree.path("deep/er/b"));
    tree.fifo("pipe");
    // The time column aside, the rows are the same bytes.
    const auto rowsWithoutTime = [](const QByteArray& err) {
        QStringList rows;
        for (const QString& line : stderrLines(err))
            rows << line.section(QLatin1Char('\t'), 1);
        return rows;
    };
    for (const bool xml : {false, true}) {
        const auto arguments = [&](std::vector<std::string> options) {
            if (xml)
                options.push_back("--xml");
            options.push_back(tree.root());
            return options;
        };
        const Scan one = runScan(arguments({"--threads", "1"}), temp.root());
        QCOMPARE(one.exitCode, 0);
        QVERIFY(one.out.contains(QByteArray::fromStdString(tree.path("many/f28"))));
        for (const Scan& many : {runScan(arguments({"--threads=3"}), temp.root()),
                                 runScanWithThreadCap(arguments({}), temp.root(), QStringLiteral("2"))}) {
            QCOMPARE(many.exitCode, 0);
            QCOMPARE(many.out, one.out);
            QCOMPARE(rowsWithoutTime(many.err), rowsWithoutTime(one.err));
        }
    }
    // A cap in the environment that is not a count is refused before any
    // reading; the option, when given, is the one that counts.
    const Scan refused = runScanWithThreadCap({tree.root()}, temp.root(), QStringLiteral("all"));
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(
        stderrLines(refused.err).contains(QStringLiteral("morvane-scan: MFF_THREADS must be a whole number from 1 up")),
        refused.err.constData());
    QVERIFY(workingWithRows(refused.err).isEmpty());
    QCOMPARE(runScanWithThreadCap({"--threads", "2", tree.root()}, temp.root(), QStringLiteral("all")).exitCode, 0);
}

void TestScanner::stopBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C (SIGINT)") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("hang-up (SIGHUP)") << int(SIGHUP);
}

void TestScanner::stopBySignal()
{
    QFETCH(int, signal);
    TestTree tree;
    TestTree temp;
    QVERIFY(pairThenLargeFiles(tree));
    QVERIFY(sparseFile(tree, "c/big3", off_t(1) << 30));
    const Scan scan = scanWithSignals({tree.root() + "a", tree.root() + "b", tree.root() + "c"}, temp.root(),
                                      "Working with " + QByteArray::fromStdString(tree.root()) + "b/", {signal});
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, 130);
    const QStringList infos = rowInfos(scan.err);
    QVERIFY2(infos.contains(QStringLiteral("Stop button pressed...")), scan.err.constData());
    QVERIFY(infos.contains(QStringLiteral("Process stopped by the user")));
    QCOMPARE(infos.last(), QStringLiteral("Ready!"));
    // The results found before the stop are written.
    bool wellFormed = false;
    const std::set<std::string> paths = reportedPaths(parseCsv(scan.out, &wellFormed));
    QVERIFY(wellFormed);
    QVERIFY(paths.count(tree.path("a/1")) == 1 && paths.count(tree.path("a/2")) == 1);
    // Stopped in b: the run did not go on to compare all three large files,
    // which a whole run reports as one group of three.
    QVERIFY(paths.count(tree.path("b/big1")) + paths.count(tree.path("b/big2")) + paths.count(tree.path("c/big3")) < 3);
    // The folder the stop left is not worked with at all.
    QVERIFY(!infos.contains(QStringLiteral("Working with ") + QString::fromStdString(tree.root()) +
                            QStringLiteral("c/...")));
    QVERIFY(leftInTemp(temp.root()).isEmpty());
}

void TestScanner::secondSignalDuringRelease()
{
    TestTree tree;
    // The index of many signatures takes a while to release; tmpfs keeps the
    // whole run short where the machine has it.
    const std::string shm = QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm" : QDir::tempPath().toStdString();
    QTemporaryDir tempDir(QString::fromStdString(shm) + QStringLiteral("/mff-scan-XXXXXX"));
    QVERIFY(tempDir.isValid());
    const std::string temp = tempDir.path().toStdString() + "/";
    constexpr std::size_t kFiles = 8000;
    for (std::size_t i = 0; i < kFiles; ++i)
        tree.file('d' + std::to_string(i / 500) + "/f" + std::to_string(i), "content " + std::to_string(i));

    // The scanner is held still while each signal is sent, at a point of the
    // release checked from its working folder: the first once an index file
    // has gone, the two others once more have. Only when the release was
    // over before the test could hold the scanner in it does a run start
    // again.
    Scan scan;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QProcess process;
        startProgram(process, kScanner, {QString::fromStdString(tree.root())}, temp);
        QVERIFY(process.waitForStarted());
        const pid_t pid = static_cast<pid_t>(process.processId());
        scan = {};
        while (process.state() == QProcess::Running && !scan.err.contains("Releasing resources...")) {
            process.waitForReadyRead(50);
            scan.err += process.readAllStandardError();
        }
        ProcessHold hold(pid);
        std::size_t left = 0;
        const auto fewerLeftThan = [&](std::size_t before) {
            return [&left, &temp, before] {
                left = indexFilesLeft(temp);
                return left < before;
            };
        };
        caught = hold.hold() && hold.stepUntil(fewerLeftThan(kFiles)) && left > 0;
        if (caught) {
            ::kill(pid, SIGTERM);
            caught = hold.stepUntil(fewerLeftThan(left)) && left > 0;
        }
        if (caught) {
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGINT);
        }
        hold.release();
        scan = finishProgram(process, scan);
    }
    QVERIFY2(caught, "the release was over every time before the scanner could be held in it");
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, 130);
    // The signals cut nothing of the release short, and the run ends as any
    // run does. The main thread looks at the signals every 20 ms while the
    // release goes on on other threads: a stop seen before the release
    // ended is said with its row and the note, before "Ready!"; one that
    // came as the run ended has nothing left to stop and no row.
    const QStringList infos = rowInfos(scan.err);
    QCOMPARE(infos.last(), QStringLiteral("Ready!"));
    const bool noted = stderrLines(scan.err).contains(
        QStringLiteral("morvane-scan: stopping; the working folder is being released, please wait"));
    QVERIFY2(!noted || infos.contains(QStringLiteral("Stop button pressed...")), scan.err.right(2000).constData());
    QVERIFY(leftInTemp(temp).isEmpty());
}

void TestScanner::signalsIgnoredAtStartStayIgnored()
{
    // Started as nohup starts it, and as a script starts a job in the
    // background: a hang-up and Ctrl-C were ignored before the scanner ran.
    TestTree tree;
    TestTree temp;
    tree.file("a/1", "same");
    tree.file("a/2", "same");
    QVERIFY(sparseFile(tree, "b/big1", off_t(512) << 20) && sparseFile(tree, "b/big2", off_t(512) << 20));
    QProcess process;
    startProgram(process, QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("trap '' HUP INT && exec \"$0\" \"$@\""), kScanner,
                  QStringLiteral("--threads"), QStringLiteral("1"), QString::fromStdString(tree.root())},
                 temp.root());
    Scan scan;
    const QByteArray trigger = "Working with " + QByteArray::fromStdString(tree.root());
    while (process.state() != QProcess::NotRunning && !scan.err.contains(trigger)) {
        process.waitForReadyRead(50);
        scan.err += process.readAllStandardError();
    }
    {
        // Held while the signals are sent: they reach the scanner in its run.
        ProcessHold hold(process.processId());
        QVERIFY(hold.hold());
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGHUP), 0);
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    }
    scan = finishProgram(process, scan);
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(!rowInfos(scan.err).contains(QStringLiteral("Stop button pressed...")), scan.err.constData());
    bool wellFormed = false;
    const std::set<std::string> paths = reportedPaths(parseCsv(scan.out, &wellFormed));
    QVERIFY(wellFormed);
    QCOMPARE(paths,
             std::set<std::string>({tree.path("a/1"), tree.path("a/2"), tree.path("b/big1"), tree.path("b/big2")}));
}

void TestScanner::killedRunIsReclaimedByTheNext()
{
    TestTree tree;
    TestTree temp;
    QVERIFY(pairThenLargeFiles(tree));
    // Killed while it hashes b, with the pair of a already in its index.
    const Scan killed = scanWithSignals({tree.root() + "a", tree.root() + "b"}, temp.root(),
                                        "Working with " + QByteArray::fromStdString(tree.root()) + "b/", {SIGKILL});
    QVERIFY(killed.crashed);
    // The working folder, and the placeholder that reserved its name.
    const QStringList left = leftInTemp(temp.root());
    QCOMPARE(left.size(), 2);
    QVERIFY(left[0].endsWith(QStringLiteral(".TMP")));
    QVERIFY(left[1].endsWith(QStringLiteral(".~MorvaneFilesFinder")));
    QCOMPARE(left[0].left(9), left[1].left(9));

    const Scan next = runScan({tree.root() + "a"}, temp.root());
    QCOMPARE(next.exitCode, 0);
    const QString row = QStringLiteral("\tInformation\tReleased the working folder left by an interrupted search\t") +
                        QString::fromStdString(temp.root()) + left[1] + QStringLiteral("/\t");
    QVERIFY2(stderrLines(next.err).first().contains(row), next.err.constData());
    QVERIFY2(leftInTemp(temp.root()).isEmpty(), "nothing of either run stays");
}

void TestScanner::folderPlantedByAnotherUserIsLeftAlone()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to act as another user");
    TestTree tree;
    TestTree temp;
    TestTree shared;
    tree.file("a", "same");
    tree.file("b", "same");
    // A folder of the user's that another user may write to, as a folder
    // shared with a group is; and a temporary folder anyone may add to.
    const std::string project = shared.folder("project");
    shared.file("project/A0/notes", "the user's only copy");
    QCOMPARE(chmod(shared.root().c_str(), 0777), 0);
    QCOMPARE(chmod(project.c_str(), 0777), 0);
    QCOMPARE(chmod(temp.root().c_str(), 01777), 0);
    // The other user plants a lock file and renames the folder into the
    // temporary folder under a working folder's name.
    const std::string planted = temp.path("~0123ABCD.~MorvaneFilesFinder");
    const Scan plant = runProgram(QStringLiteral("setpriv"),
                                  {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("touch \"$1/lock\" && mv \"$1\" \"$2\""), QStringLiteral("sh"),
                                   QString::fromStdString(project), QString::fromStdString(planted)},
                                  temp.root());
    QVERIFY2(plant.exitCode == 0 && !plant.crashed, plant.err.constData());

    const Scan scan = runScan({tree.root()}, temp.root());
    QCOMPARE(scan.exitCode, 0);
    const QString row = QStringLiteral("\tWarning\tLeft alone: not a working folder left by an interrupted search\t") +
                        QString::fromStdString(planted) + QStringLiteral("/\tIts permissions are 0777, not 0700");
    QVERIFY2(stderrLines(scan.err).filter(row).size() == 1, scan.err.constData());
    std::ifstream kept(planted + "/A0/notes");
    std::string content;
    std::getline(kept, content);
    QCOMPARE(content, std::string("the user's only copy"));
}

void TestScanner::listedFolderOutOfReachIsAnError()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to act as another user");
    // A folder given whose parent the user may not enter cannot even be
    // looked at: it may exist, and the user named it. It was skipped with a
    // note, as a folder that does not exist, and the run succeeded.
    TestTree tree;
    TestTree temp;
    tree.file("open/a", "same");
    tree.file("open/b", "same");
    tree.file("closed/inner/c", "same");
    QCOMPARE(chmod(tree.root().c_str(), 0755), 0);
    QCOMPARE(chmod(tree.path("open").c_str(), 0755), 0);
    QCOMPARE(chmod(tree.path("closed").c_str(), 0700), 0);
    QCOMPARE(chmod(temp.root().c_str(), 01777), 0);
    const Scan scan =
        runProgram(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), kScanner, QStringLiteral("closed/inner"), QStringLiteral("open")},
                   temp.root(), tree.root());
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, 1);
    const QString row = QStringLiteral("\tError\tCan not read this folder\t") +
                        QString::fromStdString(tree.path("closed/inner/")) + QLatin1Char('\t') +
                        QString::fromUtf8(std::strerror(EACCES));
    QVERIFY2(stderrLines(scan.err).filter(row).size() == 1, scan.err.constData());
    bool wellFormed = false;
    const std::set<std::string> paths = reportedPaths(parseCsv(scan.out, &wellFormed));
    QVERIFY(wellFormed);
    QVERIFY2(paths == std::set<std::string>({tree.path("open/a"), tree.path("open/b")}), scan.err.constData());
}

void TestScanner::deepTreeUnderFewDescriptors()
{
    TestTree tree(mff::test::memoryTempFolder());
    TestTree temp;
    // A thousand levels under a limit of 256 descriptors; the bottom file's
    // path is longer than any path the system takes.
    const std::string top = tree.file("top", "same content");
    const std::string bottom = tree.deepFile("deep", 1000, "level", "bottom", "same content");
    QVERIFY(bottom.size() > PATH_MAX);
    const Scan scan = runProgram(QStringLiteral("sh"),
                                 {QStringLiteral("-c"), QStringLiteral("ulimit -n 256 && exec \"$0\" \"$@\""), kScanner,
                                  QString::fromStdString(tree.root())},
                                 temp.root());
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, 0);
    bool wellFormed = false;
    const std::set<std::string> paths = reportedPaths(parseCsv(scan.out, &wellFormed));
    QVERIFY(wellFormed);
    QVERIFY2(paths == std::set<std::string>({top, bottom}), scan.err.constData());
}

void TestScanner::quickSearchUnderFewDescriptors()
{
    if (sanitizerNeedsDescriptors())
        QSKIP("a sanitizer build needs descriptors of its own");
    // Many files of one size in many folders, one pair among them: with 16
    // descriptors, the first pieces held open ahead of the walk must leave
    // it enough to open every folder.
    TestTree tree;
    TestTree temp;
    for (int folder = 0; folder < 10; ++folder)
        for (int file = 0; file < 20; ++file)
            tree.file("d" + std::to_string(folder) + "/sub/f" + std::to_string(file),
                      mff::test::patternBytes(1000, static_cast<unsigned>(folder * 20 + file)));
    tree.file("d0/pair", mff::test::patternBytes(1000, 999));
    tree.file("d9/sub/pair", mff::test::patternBytes(1000, 999));
    const Scan full = runScan({tree.root()}, temp.root());
    QCOMPARE(full.exitCode, 0);
    QVERIFY(!full.out.isEmpty());
    for (const QString& threads : {QStringLiteral("1"), QStringLiteral("2")}) {
        const Scan quick = runProgram(QStringLiteral("sh"),
                                      {QStringLiteral("-c"), QStringLiteral("ulimit -n 16 && exec \"$0\" \"$@\""),
                                       kScanner, QStringLiteral("--quick"), QStringLiteral("--threads"), threads,
                                       QString::fromStdString(tree.root())},
                                      temp.root());
        QVERIFY(!quick.crashed);
        QCOMPARE(quick.exitCode, 0);
        QCOMPARE(quick.out, full.out);
        for (const QString& line : stderrLines(quick.err))
            QVERIFY2(line.contains(QStringLiteral("\tInformation\t")) || line.contains(QStringLiteral("\tReady\t")),
                     quick.err.constData());
    }
}

void TestScanner::indexWrittenUnderFewDescriptors_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<bool>("enough");
    // 8 is the least a run can do with: the three standard streams, the
    // index's working folder, the folder holding it, its lock, and the walk's
    // deepest folder, with one more that serves by turns the entry the walk
    // opens and the index file being written. Below 10 the files are read
    // one at a time whatever the threads asked for.
    for (const char* limit : {"8", "9", "10", "12", "16", "24"})
        for (const char* threads : {"1", "2", "4"})
            for (const bool quick : {false, true})
                QTest::addRow("%s, threads %s%s", limit, threads, quick ? ", quick" : "")
                    << QStringLiteral("ulimit -n ") + QString::fromLatin1(limit) << QString::fromLatin1(threads)
                    << quick << true;
    // Under less the run says what it could not do, and fails.
    for (const char* threads : {"1", "2"})
        QTest::addRow("7, threads %s", threads)
            << QStringLiteral("ulimit -n 7") << QString::fromLatin1(threads) << false << false;
    // A soft limit under the least, the hard one above it: the scanner
    // raises the soft one to the hard one, as the window does.
    QTest::addRow("soft 6, hard 64, threads 2")
        << QStringLiteral("ulimit -S -n 6 && ulimit -H -n 64") << QStringLiteral("2") << false << true;
}

void TestScanner::indexWrittenUnderFewDescriptors()
{
    if (sanitizerNeedsDescriptors())
        QSKIP("a sanitizer build needs descriptors of its own");
    // Files large enough that the workers lag the walk, so the files read
    // ahead and the folders open take all they may while an index file is
    // written: the index file must still find a descriptor.
    QFETCH(QString, limit);
    QFETCH(QString, threads);
    QFETCH(bool, quick);
    QFETCH(bool, enough);
    keepOnlyStandardStreamsForChildren();
    TestTree tree(mff::test::memoryTempFolder());
    TestTree temp;
    for (int folder = 0; folder < 12; ++folder)
        for (int file = 0; file < 8; ++file) {
            const std::string content = mff::test::patternBytes(70000, static_cast<unsigned>(folder * 8 + file));
            const std::string sub = "d" + std::to_string(folder) + "/s/";
            tree.file(sub + "f" + std::to_string(file), content);
            if (file % 2 == 0)
                tree.file("d" + std::to_string((folder + 5) % 12) + "/copy" + std::to_string(folder) + "_" +
                              std::to_string(file),
                          content);
        }
    const Scan full = runScan({tree.root()}, temp.root());
    QCOMPARE(full.exitCode, 0);
    QVERIFY(!full.out.isEmpty());
    QStringList arguments{QStringLiteral("-c"), limit + QStringLiteral(" && exec \"$0\" \"$@\""), kScanner,
                          QStringLiteral("--threads"), threads};
    if (quick)
        arguments << QStringLiteral("--quick");
    arguments << QString::fromStdString(tree.root());
    const Scan limited = runProgram(QStringLiteral("sh"), arguments, temp.root());
    QVERIFY(!limited.crashed);
    const QStringList lines = stderrLines(limited.err);
    if (enough) {
        QVERIFY2(limited.exitCode == 0, limited.err.constData());
        QCOMPARE(limited.out, full.out);
        // Within its share of descriptors, no part of the run ran short.
        for (const QString& line : lines)
            QVERIFY2(line.contains(QStringLiteral("\tInformation\t")) || line.contains(QStringLiteral("\tReady\t")),
                     limited.err.constData());
    } else {
        QCOMPARE(limited.exitCode, 1);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& line) { return line.contains(QStringLiteral("\tError\t")); }),
                 limited.err.constData());
    }
}

void TestScanner::folderSwappedForALinkIsAnError()
{
    TestTree tree(mff::test::memoryTempFolder());
    TestTree elsewhere(mff::test::memoryTempFolder());
    TestTree temp;
    // Two chains deeper than the folders the walk keeps open, each with
    // large files at its bottom, more than one worker holds ahead of the
    // files it reads. While the first one met is hashed, the entries of
    // "top" have been read ahead and let go; the other chain is then swapped
    // for a link to where it went. Each size is in both chains, so that
    // every file is read in full.
    for (const char* chain : {"c1", "c2"}) {
        const std::string big = tree.deepFile("top/" + std::string(chain), 80, "l", "big1", "");
        const std::string bottom = big.substr(0, big.rfind('/') + 1);
        for (int i = 1; i <= 16; ++i) {
            const std::string path = bottom + "big" + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(ftruncate(fd, off_t(32 + i) << 20), 0);
            ::close(fd);
        }
    }
    QProcess process;
    // One thread: the one worker holds twelve files ahead (its eight lanes
    // and a few waiting), fewer than the first chain has, so the walk is
    // still in it at the swap.
    startProgram(process, kScanner,
                 {QStringLiteral("--threads"), QStringLiteral("1"), QString::fromStdString(tree.root())}, temp.root());
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();
    std::string other;
    while (other.empty() && process.state() == QProcess::Running) {
        for (const std::string& path : openFilesOf(pid)) {
            const bool big = path.substr(path.rfind('/') + 1).starts_with("big");
            if (big && path.starts_with(tree.path("top/c1/")))
                other = "c2";
            else if (big && path.starts_with(tree.path("top/c2/")))
                other = "c1";
        }
        if (other.empty())
            QThread::msleep(1);
    }
    QVERIFY2(!other.empty(), "the scanner never opened a large file");
    bool swapped = false;
    {
        ProcessHold hold(pid);
        swapped = hold.hold() && rename(tree.path("top/" + other).c_str(), elsewhere.path(other).c_str()) == 0 &&
                  ::symlink(elsewhere.path(other).c_str(), tree.path("top/" + other).c_str()) == 0;
    }
    QVERIFY(swapped);
    const Scan scan = finishProgram(process);
    QVERIFY(!scan.crashed);
    // Never followed: the folder is passed over with an error row, and the
    // run does not end with the status of a complete search.
    QCOMPARE(scan.exitCode, 1);
    const QString row = QStringLiteral("\tError\tCan not read this folder\t") +
                        QString::fromStdString(tree.path("top/" + other + "/")) + QLatin1Char('\t') +
                        QString::fromUtf8(std::strerror(ENOTDIR));
    QVERIFY2(stderrLines(scan.err).filter(row).size() == 1, scan.err.constData());
    QVERIFY(scan.out.isEmpty());
    QVERIFY(leftInTemp(temp.root()).isEmpty());
}

QTEST_GUILESS_MAIN(TestScanner)
void TestScanner::applyAReport()
{
    // Search, then act on the report: only files still as reported, and
    // holding the bytes of their group's copy kept, are acted on. A name
    // that is not UTF-8 comes back from "path_bytes" as its bytes.
    TestTree tree;
    TestTree temp;
    const std::string kept = tree.file("A/one", "same");
    const std::string odd = tree.file("B/caf\xE9", "same");
    const std::string two = tree.file("B/two", "same");
    const std::string x = tree.file("C/x", "other");
    const std::string y = tree.file("C/y", "other");
    const std::string z = tree.file("C/z", "other");
    const std::string report = temp.root() + "report.json";
    QCOMPARE(runScan({"--json", "-o", report, tree.path("A"), tree.path("B"), tree.path("C")}, temp.root()).exitCode,
             0);
    // The tree no longer matches the report: y rewritten with its size and
    // times put back; z rewritten too, and its stamp in the report made
    // new, as if two files of one MD5 had been reported.
    mff::test::rewriteKeepingTimes(y, "OTHER");
    mff::test::rewriteKeepingTimes(z, "OTHER");
    {
        QFile file(QString::fromStdString(report));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray groups = root.value(QStringLiteral("groups")).toArray();
        for (qsizetype g = 0; g < groups.size(); ++g) {
            QJsonObject group = groups[g].toObject();
            QJsonArray files = group.value(QStringLiteral("files")).toArray();
            for (qsizetype f = 0; f < files.size(); ++f) {
                QJsonObject entry = files[f].toObject();
                if (pathOfMember(entry).toStdString() == z) {
                    entry.insert(QStringLiteral("ctime_ns"), qint64(mff::test::stampOf(z).changedNs));
                    files[f] = entry;
                }
            }
            group.insert(QStringLiteral("files"), files);
            groups[g] = group;
        }
        root.insert(QStringLiteral("groups"), groups);
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(root).toJson());
    }
    const auto lines = [](const QByteArray& text) {
        std::set<std::string> out;
        for (const QByteArray& line : text.split('\n'))
            if (!line.isEmpty())
                out.insert(line.toStdString());
        return out;
    };
    const std::string leftY =
        "morvane-scan: left alone: " + y + ": This file has changed since the search, so it is kept.";
    const std::string leftZ =
        "morvane-scan: left alone: " + z + ": This file differs from the copy kept, so it is kept.";

    Scan dry = runScan({"--apply", report, "--hard-link", "--dry-run"}, temp.root());
    QCOMPARE(dry.exitCode, 1);
    QCOMPARE(lines(dry.out), (std::set<std::string>{"Would replace with a hard link: " + odd,
                                                    "Would replace with a hard link: " + two}));
    QVERIFY(lines(dry.err).count(leftY) && lines(dry.err).count(leftZ));
    QVERIFY(mff::test::stampOf(two).identity != mff::test::stampOf(kept).identity);

    Scan done = runScan({"--apply", report, "--hard-link"}, temp.root());
    QCOMPARE(done.exitCode, 1);
    QCOMPARE(lines(done.out).size(), std::size_t(2));
    QVERIFY(lines(done.err).count(leftY) && lines(done.err).count(leftZ));
    QCOMPARE(mff::test::stampOf(two).identity, mff::test::stampOf(kept).identity);
    QCOMPARE(mff::test::stampOf(odd).identity, mff::test::stampOf(kept).identity);
    std::string content;
    QVERIFY(mff::test::readContent(y, content) && content.rfind("OTHER", 0) == 0);
    QVERIFY(mff::test::readContent(z, content) && content.rfind("OTHER", 0) == 0);

    // Acting again finds the linked files changed (their change time moved
    // on): nothing more is done.
    Scan again = runScan({"--apply", report, "--delete"}, temp.root());
    QCOMPARE(again.exitCode, 1);
    QVERIFY(again.out.isEmpty());
    QVERIFY(mff::test::readContent(two, content) && content == "same");
}

void TestScanner::applyRefusesABadReport_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    const QByteArray good = "{\"version\": 1, \"folders\": [], \"groups\": []}";
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << QStringList{QStringLiteral("--delete")}
                              << QStringLiteral("not a JSON document");
    QTest::newRow("another version") << QByteArray("{\"version\": 2, \"groups\": []}")
                                     << QStringList{QStringLiteral("--delete")}
                                     << QStringLiteral("not a report of version 1");
    QTest::newRow("a file without a path")
        << QByteArray("{\"version\": 1, \"groups\": [{\"signature\": \"S\", \"files\": [{\"keep\": false}]}]}")
        << QStringList{QStringLiteral("--delete")} << QStringLiteral("has no path");
    QTest::newRow("no act") << good << QStringList{} << QStringLiteral("--apply needs an act");
    QTest::newRow("two acts") << good << QStringList{QStringLiteral("--delete"), QStringLiteral("--clone")}
                              << QStringLiteral("choose one act: --delete or --clone");
    QTest::newRow("a folder to move to that is not there")
        << good << QStringList{QStringLiteral("--move-to"), QStringLiteral("/nonexistent/folder")}
        << QStringLiteral("the folder to move to");
    QTest::newRow("an option of the search") << good << QStringList{QStringLiteral("--delete"), QStringLiteral("--xml")}
                                             << QStringLiteral("'--xml' is not understood");
}

void TestScanner::applyRefusesABadReport()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    TestTree temp;
    const std::string report = temp.file("report.json", document.toStdString());
    const Scan scan = runProgram(
        kScanner, QStringList{QStringLiteral("--apply"), QString::fromStdString(report)} + arguments, temp.root());
    QCOMPARE(scan.exitCode, 2);
    QVERIFY2(scan.err.contains(err.toUtf8()), scan.err.constData());
    QVERIFY(scan.out.isEmpty());
}

#include "TestScanner.moc"

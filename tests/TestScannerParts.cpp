// SPDX-License-Identifier: MIT
// The scanner's parts on their own: the command-line parser, absolute folder
// paths, the escaping of log fields and the terminal's progress line.
#include "cli/LastResort.h"
#include "cli/ScanFolders.h"
#include "cli/ScanOptions.h"
#include "cli/StopSignals.h"
#include "cli/TerminalView.h"

#include <QTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace mff;

namespace {

// The read end of a pipe that the view writes to.
class Pipe
{
public:
    // Opens a pipe and makes only its read end non-blocking, so take() returns what is already
    // buffered instead of waiting for the view to write more.
    Pipe()
    {
        if (pipe(m_fds) != 0)
            m_fds[0] = m_fds[1] = -1;
        // The write end stays open inside this object, so a blocking read would hang once the pipe
        // is drained; with O_NONBLOCK the read fails instead and take() returns.
        fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    }
    // Both ends belong to this object; in each test the Pipe is declared before the view, so it is
    // destroyed after the view.
    ~Pipe()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int writeEnd() const { return m_fds[1]; }
    // Everything written since the last call.
    std::string take()
    {
        // Reads in 4096-byte pieces until read returns 0 or -1; -1 with nothing left to read is
        // how the loop ends on a drained non-blocking pipe.
        std::string out;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(m_fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    // As filled by pipe(): index 0 is the read end, index 1 the write end.
    int m_fds[2];
};

} // namespace

// A Qt Test class: each private slot is a test, and a slot ending in _data supplies the rows for
// the test of the same name.
class TestScannerParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void absolutePath_data();
    void absolutePath();
    void escaping_data();
    void escaping();
    void rowsWithoutProgressLine();
    void progressLineIsThrottledAndKeptBelowRows();
    void failureThatEscapesIsOneLineAndStatusOne_data();
    void failureThatEscapesIsOneLineAndStatusOne();
    void signalsAreCountedForEveryThread();
};

// An empty error means parsing succeeded; the other columns are checked only then, so error rows
// hold placeholder values. In "values attached", -tgif comes after --types=pdf and wins, giving
// gif.
void TestScannerParts::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("folders");
    // Builds a QStringList from C strings read as UTF-8.
    const auto L = [](std::initializer_list<const char*> items) {
        QStringList list;
        for (const char* item : items)
            list << QString::fromUtf8(item);
        return list;
    };
    const QString csv = QStringLiteral("csv");
    const QString xml = QStringLiteral("xml");
    const QString json = QStringLiteral("json");
    QTest::newRow("folders only") << L({"a", "b"}) << QString() << QString() << csv << QString() << L({"a", "b"});
    QTest::newRow("options between and after folders")
        << L({"a", "--xml", "b", "--types", "jpg;mov"}) << QString() << QStringLiteral("jpg;mov") << xml << QString()
        << L({"a", "b"});
    QTest::newRow("values attached") << L({"--types=pdf", "--output=o.csv", "-tgif", "-oout", "a"}) << QString()
                                     << QStringLiteral("gif") << csv << QStringLiteral("out") << L({"a"});
    QTest::newRow("short options with separate values")
        << L({"-t", "txt", "-x", "-o", "r.xml", "a"}) << QString() << QStringLiteral("txt") << xml
        << QStringLiteral("r.xml") << L({"a"});
    // After "--" every argument is a folder, even one that looks like an option or is a lone dash.
    QTest::newRow("-- ends the options") << L({"--", "--xml", "-"}) << QString() << QString() << csv << QString()
                                         << L({"--xml", "-"});
    QTest::newRow("a lone dash is a folder") << L({"-"}) << QString() << QString() << csv << QString() << L({"-"});
    QTest::newRow("an empty types text is allowed")
        << L({"--types", "", "a"}) << QString() << QString() << csv << QString() << L({"a"});
    QTest::newRow("--json") << L({"--json", "a"}) << QString() << QString() << json << QString() << L({"a"});
    QTest::newRow("--format names each format")
        << L({"--format", "json", "--format=xml", "a"}) << QString() << QString() << xml << QString() << L({"a"});
    // The format options overwrite one another in order: json, xml, json, then csv, so csv is
    // left.
    QTest::newRow("of --format, --xml and --json the last wins")
        << L({"--format=json", "-x", "--json", "--format", "csv", "a"}) << QString() << QString() << csv << QString()
        << L({"a"});
    QTest::newRow("--xml after --json") << L({"--json", "a", "--xml"}) << QString() << QString() << xml << QString()
                                        << L({"a"});
    QTest::newRow("an unknown format") << L({"--format", "yaml", "a"})
                                       << QStringLiteral("option '--format' needs csv, xml or json") << QString() << csv
                                       << QString() << QStringList();
    QTest::newRow("format names are lower case")
        << L({"--format=JSON", "a"}) << QStringLiteral("option '--format' needs csv, xml or json") << QString() << csv
        << QString() << QStringList();
    QTest::newRow("unknown option") << L({"--xmll", "a"}) << QStringLiteral("unknown option '--xmll'") << QString()
                                    << csv << QString() << QStringList();
    // "-xh" is taken as one unknown option, not as -x followed by -h.
    QTest::newRow("short flags are not bundled")
        << L({"-xh", "a"}) << QStringLiteral("unknown option '-xh'") << QString() << csv << QString() << QStringList();
    QTest::newRow("missing value") << L({"a", "-o"}) << QStringLiteral("option '-o' needs a value") << QString() << csv
                                   << QString() << QStringList();
    // A -o value that is present but empty is refused with its own message, unlike an empty
    // --types value.
    QTest::newRow("empty output name") << L({"-o", "", "a"}) << QStringLiteral("option '-o' needs a file name")
                                       << QString() << csv << QString() << QStringList();
}

// Converts the arguments to std::string, checks the error first, and stops there when an error was
// expected.
void TestScannerParts::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, types);
    QFETCH(QString, format);
    QFETCH(QString, output);
    QFETCH(QStringList, folders);
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const ParsedArguments parsed = parseScanArguments(args);
    QCOMPARE(QString::fromStdString(parsed.error), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(QString::fromStdString(parsed.options.fileTypes), types);
    // Indexing by the format's integer value assumes csv, xml and json have the values 0, 1 and 2.
    const char* const names[] = {"csv", "xml", "json"};
    QCOMPARE(QString::fromLatin1(names[static_cast<int>(parsed.options.format)]), format);
    QCOMPARE(QString::fromStdString(parsed.options.outputPath), output);
    QStringList got;
    for (const std::string& f : parsed.options.folders)
        got << QString::fromStdString(f);
    QCOMPARE(got, folders);
}

// The current folder is joined in front of a relative path; "." parts, doubled and trailing
// separators are dropped, but ".." is kept as it is. For example, "./a//./b/" under "/x" becomes
// "/x/a/b".
void TestScannerParts::absolutePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << QStringLiteral("pics") << QStringLiteral("/home/u") << QStringLiteral("/home/u/pics");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("/home/u") << QStringLiteral("/home/u");
    QTest::newRow("dots and doubled separators")
        << QStringLiteral("./a//./b/") << QStringLiteral("/x") << QStringLiteral("/x/a/b");
    QTest::newRow("absolute stays") << QStringLiteral("/srv/data/") << QStringLiteral("/x")
                                    << QStringLiteral("/srv/data");
    QTest::newRow("dot-dot is kept") << QStringLiteral("../y") << QStringLiteral("/x") << QStringLiteral("/x/../y");
    // The root keeps its single separator rather than being trimmed to an empty path.
    QTest::newRow("the root") << QStringLiteral("/") << QStringLiteral("/x") << QStringLiteral("/");
    QTest::newRow("no current folder: as typed") << QStringLiteral("a") << QString() << QStringLiteral("a");
    // Only parts that are exactly "." or ".." are treated specially; names that merely start with
    // dots stay.
    QTest::newRow("names with dots") << QStringLiteral("..a/.b") << QStringLiteral("/x") << QStringLiteral("/x/..a/.b");
}

void TestScannerParts::absolutePath()
{
    QFETCH(QString, path);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(absoluteFolderPath(path.toStdString(), current.toStdString())), expected);
}

// Newline, tab and CR become backslash escapes, and a backslash is doubled so that the input text
// backslash-n stays distinct from an escaped newline. Other control bytes, 0x7f among them, become
// lower-case \x escapes, and bytes of 0x80 and above pass unchanged.
void TestScannerParts::escaping_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("/a b/c;d&e<f>") << QByteArray("/a b/c;d&e<f>");
    QTest::newRow("newline, tab, CR") << QByteArray("a\nb\tc\rd") << QByteArray("a\\nb\\tc\\rd");
    QTest::newRow("backslash doubled") << QByteArray("a\\n") << QByteArray("a\\\\n");
    QTest::newRow("other controls as hex") << QByteArray("\x01x\x1b\x7f") << QByteArray("\\x01x\\x1b\\x7f");
    QTest::newRow("non-UTF-8 and UTF-8 bytes pass")
        << QByteArray("\xff\xfe caf\xc3\xa9") << QByteArray("\xff\xfe caf\xc3\xa9");
}

void TestScannerParts::escaping()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(QByteArray::fromStdString(escapeForLine(text.toStdString())), escaped);
}

// With false as the view's second argument, progress calls write nothing, even after refresh().
void TestScannerParts::rowsWithoutProgressLine()
{
    Pipe pipe;
    ManualClock clock;
    TerminalView view(pipe.writeEnd(), false, clock);
    view.setProgressVisible(true);
    view.setPanelText(2, "/some/file");
    view.setProgressPosition(ProgressBarId::Overall, 40);
    view.refresh();
    QCOMPARE(pipe.take(), std::string());
    // The row's fields are the time, level, message, path and a last field; they are joined by
    // tabs, so an empty last field still leaves a tab before the newline. The path's newline is
    // escaped.
    view.appendLogRow({"12:00:00", LogLevel::Warning, "Can not open this file", "/a\nb", ""});
    QCOMPARE(pipe.take(), std::string("12:00:00\tWarning\tCan not open this file\t/a\\nb\t\n"));
}

// The clock starts at 100000 and only moves when advance() is called, so throttling is checked
// tick by tick.
void TestScannerParts::progressLineIsThrottledAndKeptBelowRows()
{
    Pipe pipe;
    ManualClock clock(100000);
    TerminalView view(pipe.writeEnd(), true, clock);

    view.setProgressVisible(true);
    // Showing the line draws it at once, without waiting for refresh().
    QCOMPARE(pipe.take(), std::string("0%"));
    view.setPanelText(2, "/tree/a");
    view.setProgressPosition(ProgressBarId::Overall, 10);
    clock.advance(499);
    view.refresh();
    QCOMPARE(pipe.take(), std::string()); // within half a second of the last drawing
    clock.advance(1);
    view.refresh();
    // "\r  \r" blanks the two characters of the earlier "0%" before the new 12-character line is
    // written.
    QCOMPARE(pipe.take(), std::string("\r  \r10%  /tree/a"));

    // A row takes the line's place and the line comes back below it.
    view.appendLogRow({"12:00:01", LogLevel::Information, "Releasing resources...", "", ""});
    // The row first blanks the 12-character progress line, then the line is drawn again under the
    // row at once.
    QCOMPARE(pipe.take(),
             '\r' + std::string(12, ' ') + "\r12:00:01\tInformation\tReleasing resources...\t\t\n10%  /tree/a");
    // Setting panel text does not draw anything by itself.
    view.setPanelText(0, "Remaining time: 00/00/00 00:00:05");
    QCOMPARE(pipe.take(), std::string()); // not due yet: the last drawing was just now
    clock.advance(600);
    view.refresh();
    // Panel 0's text comes before panel 2's, with two spaces between; the 12 blanks clear the line
    // drawn after the row.
    QCOMPARE(pipe.take(), '\r' + std::string(12, ' ') + "\r10%  Remaining time: 00/00/00 00:00:05  /tree/a");

    // Hidden at the end of the run: the line is wiped.
    view.setProgressVisible(false);
    // 47 is the length of the last line drawn: 3 for "10%", 2 spaces, 33 for the time text, 2
    // spaces and 7 for "/tree/a".
    QCOMPARE(pipe.take(), "\r" + std::string(47, ' ') + "\r");
    view.setPanelText(2, "Ready!");
    clock.advance(1000);
    view.refresh();
    // Once the line is hidden, refresh() draws nothing even when a redraw is due.
    QCOMPARE(pipe.take(), std::string());
}

using Body = std::function<int()>;
// Registers the std::function type so it can be stored in a Qt Test data column.
Q_DECLARE_METATYPE(Body)

void TestScannerParts::failureThatEscapesIsOneLineAndStatusOne_data()
{
    QTest::addColumn<Body>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("written");
    // A status the body returns passes through unchanged, and nothing is written.
    QTest::newRow("no failure") << Body([] { return 130; }) << 130 << QString();
    // The expected text is built with escapeForLine, so the two-line message is checked as one
    // escaped line after the program name.
    QTest::newRow("a library's failure, over two lines")
        << Body([]() -> int { throw std::runtime_error("Md5Init failed\nin FIPS mode"); }) << 1
        << QStringLiteral("morvane-scan: ") + QString::fromStdString(escapeForLine("Md5Init failed\nin FIPS mode")) +
               QStringLiteral("\n");
    QTest::newRow("out of memory") << Body([]() -> int { throw std::bad_alloc(); }) << 1
                                   << QStringLiteral("morvane-scan: out of memory\n");
    QTest::newRow("not an exception") << Body([]() -> int { throw 7; }) << 1
                                      << QStringLiteral("morvane-scan: an unknown failure ended the search\n");
}

// Failure text goes to a temporary file, which is rewound and read back byte by byte before being
// compared.
void TestScannerParts::failureThatEscapesIsOneLineAndStatusOne()
{
    QFETCH(Body, body);
    QFETCH(int, status);
    QFETCH(QString, written);
    std::FILE* errors = std::tmpfile();
    QVERIFY(errors);
    QCOMPARE(runWithLastResort("morvane-scan", body, errors), status);
    std::rewind(errors);
    std::string text;
    for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors))
        text.push_back(static_cast<char>(c));
    std::fclose(errors);
    QCOMPARE(QString::fromStdString(text), written);
}

// While StopSignals exists, SIGINT and SIGTERM are counted instead of ending the test process.
void TestScannerParts::signalsAreCountedForEveryThread()
{
    StopSignals signals;
    QCOMPARE(signals.received(), 0);
    // The handler runs on the thread the signal reaches; the count is read
    // on another.
    std::thread([] { std::raise(SIGINT); }).join();
    // Joining the thread before reading makes sure the raise has finished when the count is
    // checked.
    QCOMPARE(signals.received(), 1);
    std::raise(SIGTERM);
    QCOMPARE(signals.received(), 2);
}

// Runs the tests without a GUI application; the .moc include is needed because a Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestScannerParts)
#include "TestScannerParts.moc"

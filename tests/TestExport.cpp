// SPDX-License-Identifier: MIT
// The CSV and XML files written from the duplicate tree: their exact bytes,
// the tag names, well-formed XML for any path, and failing targets.
#include "platform/posix/PosixFileSystem.h"
#include "results/DuplicateTreeModel.h"
#include "results/Export.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestTree.h"
#include "ui/ResultsCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QXmlStreamReader>
#include <cstdio>
#include <functional>

using namespace mff;
using mff::test::RecordingView;
using mff::test::ScriptedDialogs;
using mff::test::TestTree;

namespace {

const std::string kDigitSignature = "0123456789ABCDEF0123456789ABCDEF";
const std::string kLetterSignature = "D41D8CD98F00B204E9800998ECF8427E";

std::string readBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll().toStdString();
}

// Two groups: the first with a digit-first signature and odd paths, the
// second with three files.
void fillSmallTree(DuplicateTreeModel& tree)
{
    tree.createRoot();
    tree.addGroup(kDigitSignature, "/data/a;b.txt", "/data/R&D <old> caf\xC3\xA9.txt");
    const int second = tree.addGroup(kLetterSignature, "/x/1", "/x/2");
    tree.addFile(second, "/x/3");
}

// Makes the target of an export in a test's own tree.
using MakeTarget = std::function<std::string(TestTree&)>;

} // namespace

Q_DECLARE_METATYPE(MakeTarget)

class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvBytesOfASmallTree();
    void xmlBytesOfASmallTree();
    void emptyTree_data();
    void emptyTree();
    void makeXmlTagName_data();
    void makeXmlTagName();
    void xmlEscapedText_data();
    void xmlEscapedText();
    void xmlStaysWellFormedForAnyPath();
    void csvKeepsPathBytes();
    void unwritableTarget_data();
    void unwritableTarget();
    void exportingAgainReplacesTheFile();
    void writesToAnOpenStream();
    void saveDialogSettings_data();
    void saveDialogSettings();
    void saveDialogOpensWhereTheLastExportWent();
    void commandsWriteTheTreeNotTheList();
    void commandFailureIsOneErrorRow_data();
    void commandFailureIsOneErrorRow();
};

void TestExport::csvBytesOfASmallTree()
{
    TestTree dir;
    DuplicateTreeModel tree;
    fillSmallTree(tree);
    const std::string target = dir.path("out.csv");
    std::string error;
    QVERIFY(exportGroups(tree, ExportFormat::Csv, target, {}, &error));
    const std::string expected = kDigitSignature + ";/data/a;b.txt\r\n" + kDigitSignature +
                                 ";/data/R&D <old> caf\xC3\xA9.txt\r\n" + kLetterSignature + ";/x/1\r\n" +
                                 kLetterSignature + ";/x/2\r\n" + kLetterSignature + ";/x/3\r\n";
    QCOMPARE(readBytes(target), expected);
}

void TestExport::xmlBytesOfASmallTree()
{
    TestTree dir;
    DuplicateTreeModel tree;
    fillSmallTree(tree);
    const std::string target = dir.path("out.xml");
    QVERIFY(exportGroups(tree, ExportFormat::Xml, target, {}));
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<Morvane>\r\n"
                                 "\t<_" +
                                 kDigitSignature +
                                 ">\r\n"
                                 "\t\t<Filename>/data/a;b.txt</Filename>\r\n"
                                 "\t\t<Filename>/data/R&amp;D &lt;old&gt; caf\xC3\xA9.txt</Filename>\r\n"
                                 "\t</_" +
                                 kDigitSignature + ">\r\n\t<" + kLetterSignature +
                                 ">\r\n"
                                 "\t\t<Filename>/x/1</Filename>\r\n"
                                 "\t\t<Filename>/x/2</Filename>\r\n"
                                 "\t\t<Filename>/x/3</Filename>\r\n"
                                 "\t</" +
                                 kLetterSignature +
                                 ">\r\n"
                                 "</Morvane>\r\n";
    QCOMPARE(readBytes(target), expected);
}

void TestExport::emptyTree_data()
{
    QTest::addColumn<bool>("withRoot");
    QTest::newRow("a root without groups") << true;
    QTest::newRow("no root at all") << false;
}

void TestExport::emptyTree()
{
    QFETCH(bool, withRoot);
    TestTree dir;
    DuplicateTreeModel tree;
    if (withRoot)
        tree.createRoot();
    QVERIFY(exportGroups(tree, ExportFormat::Csv, dir.path("e.csv"), {}));
    QVERIFY(exportGroups(tree, ExportFormat::Xml, dir.path("e.xml"), {}));
    QCOMPARE(readBytes(dir.path("e.csv")), std::string());
    QCOMPARE(readBytes(dir.path("e.xml")),
             std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Morvane>\r\n</Morvane>\r\n"));
}

void TestExport::makeXmlTagName_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("blank and full stop become underscores") << QByteArray("a b.c") << QByteArray("a_b_c");
    QTest::newRow("lower-case xml gets two underscores") << QByteArray("xml1") << QByteArray("__xml1");
    QTest::newRow("upper-case XML gets two underscores") << QByteArray("XMLa") << QByteArray("__XMLa");
    QTest::newRow("mixed-case Xml stays") << QByteArray("Xml") << QByteArray("Xml");
    QTest::newRow("a digit first gets one underscore") << QByteArray("9z") << QByteArray("_9z");
    QTest::newRow("an underscore first gets another") << QByteArray("_a") << QByteArray("__a");
    QTest::newRow("a signature with a letter first stays")
        << QByteArray("ABCDEF0123456789ABCDEF0123456789") << QByteArray("ABCDEF0123456789ABCDEF0123456789");
    QTest::newRow("a signature with a digit first")
        << QByteArray("0BCDEF0123456789ABCDEF0123456789") << QByteArray("_0BCDEF0123456789ABCDEF0123456789");
    QTest::newRow("a two-byte character is one underscore") << QByteArray("caf\xC3\xA9") << QByteArray("caf_");
    QTest::newRow("each stray byte is one underscore") << QByteArray("a\xFF\xFE") << QByteArray("a__");
    QTest::newRow("an empty text still gives a name") << QByteArray() << QByteArray("_");
}

void TestExport::makeXmlTagName()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(MakeXmlTagName(text.toStdString())), expected);
}

void TestExport::xmlEscapedText_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ampersand first, so nothing is escaped twice") << QByteArray("a&lt;b") << QByteArray("a&amp;lt;b");
    QTest::newRow("angle brackets") << QByteArray("<x>") << QByteArray("&lt;x&gt;");
    QTest::newRow("quotes stay as they are") << QByteArray("'\"") << QByteArray("'\"");
    QTest::newRow("tab, LF and CR become references") << QByteArray("a\tb\nc\rd") << QByteArray("a&#9;b&#10;c&#13;d");
    QTest::newRow("other control characters are replaced") << QByteArray("a\x01\x1F"
                                                                         "b",
                                                                         4)
                                                           << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD"
                                                                         "b");
    QTest::newRow("a NUL byte is replaced") << QByteArray("a\0b", 3)
                                            << QByteArray("a\xEF\xBF\xBD"
                                                          "b");
    QTest::newRow("each invalid byte is replaced")
        << QByteArray("\xFF\xC3(") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD(");
    QTest::newRow("an overlong slash is replaced byte by byte")
        << QByteArray("\xC0\xAF") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("an encoded surrogate is replaced")
        << QByteArray("\xED\xA0\x80") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("U+FFFE is not an XML character") << QByteArray("\xEF\xBF\xBE") << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("a truncated sequence at the end")
        << QByteArray("a\xE2\x82") << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("valid characters of every length stay") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F")
                                                           << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F");
}

void TestExport::xmlEscapedText()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(mff::xmlEscapedText(path.toStdString())), expected);
}

void TestExport::xmlStaysWellFormedForAnyPath()
{
    // Every byte value once, plus line breaks and references that a naive
    // writer would break on; a parser must read the file to its end and give
    // back the names that were valid UTF-8 exactly.
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::vector<std::string> paths = {allBytes, "/line\nbreak\r\nand\rcarriage", "/t\tab", "/a]]>b",
                                            "/\xF4\x8F\xBF\xBF"};
    TestTree dir;
    DuplicateTreeModel tree;
    tree.addGroup("XML0", paths[0], paths[1]);
    for (std::size_t i = 2; i < paths.size(); ++i)
        tree.addFile(0, paths[i]);
    QVERIFY(exportGroups(tree, ExportFormat::Xml, dir.path("w.xml"), {}));

    QFile file(QString::fromStdString(dir.path("w.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QStringList names;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("Filename"))
            names << reader.readElementText();
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(names.size(), 5);
    for (std::size_t i = 1; i < paths.size(); ++i)
        QCOMPARE(names[static_cast<int>(i)], QString::fromStdString(paths[i]));
}

void TestExport::csvKeepsPathBytes()
{
    const std::string odd = std::string("/odd\xFF\x01;&<\t", 11);
    TestTree dir;
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, odd, "/b");
    QVERIFY(exportGroups(tree, ExportFormat::Csv, dir.path("o.csv"), {}));
    QCOMPARE(readBytes(dir.path("o.csv")), kLetterSignature + ";" + odd + "\r\n" + kLetterSignature + ";/b\r\n");
}

void TestExport::unwritableTarget_data()
{
    QTest::addColumn<MakeTarget>("makeTarget");
    QTest::newRow("a path below a regular file")
        << MakeTarget([](TestTree& dir) { return dir.file("plain", "x") + "/out.csv"; });
    QTest::newRow("a missing folder") << MakeTarget([](TestTree& dir) { return dir.path("no/such/folder/out.csv"); });
    QTest::newRow("a folder") << MakeTarget([](TestTree& dir) { return dir.folder("sub"); });
    QTest::newRow("a FIFO nobody reads, which must not hang")
        << MakeTarget([](TestTree& dir) { return dir.fifo("pipe"); });
}

void TestExport::unwritableTarget()
{
    QFETCH(MakeTarget, makeTarget);
    TestTree dir;
    const std::string target = makeTarget(dir);
    DuplicateTreeModel tree;
    fillSmallTree(tree);
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xml}) {
        std::string error;
        QVERIFY(!exportGroups(tree, format, target, {}, &error));
        QVERIFY(!error.empty());
    }
}

void TestExport::exportingAgainReplacesTheFile()
{
    TestTree dir;
    const std::string target = dir.file("again.csv", std::string(10000, 'z'));
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, "/a", "/b");
    QVERIFY(exportGroups(tree, ExportFormat::Csv, target, {}));
    QVERIFY(exportGroups(tree, ExportFormat::Csv, target, {}));
    QCOMPARE(readBytes(target), kLetterSignature + ";/a\r\n" + kLetterSignature + ";/b\r\n");
}

void TestExport::writesToAnOpenStream()
{
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, "/a", "/b");
    std::FILE* stream = std::tmpfile();
    QVERIFY(stream);
    QVERIFY(exportGroups(tree, ExportFormat::Csv, stream, {}));
    std::rewind(stream);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    QCOMPARE(std::string(buffer, n), kLetterSignature + ";/a\r\n" + kLetterSignature + ";/b\r\n");

    // A stream that refuses writes reports the failure.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full) {
        std::string error;
        QVERIFY(!exportGroups(tree, ExportFormat::Csv, full, {}, &error));
        QVERIFY(!error.empty());
        std::fclose(full);
    }
}

namespace {

// The window's side of the export commands: results recorded as a search
// would, and SaveDialog1 answered by the test.
struct CommandFixture
{
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    BusyState busy;
    PosixFileSystem fileSystem;
    ScriptedDialogs dialogs;
    QWidget window;
    ResultsCommands commands{&window, activity, results, busy, fileSystem, dialogs, [](const std::string&) {}};
};

// One of the window's export commands.
using Command = std::function<void(ResultsCommands&)>;

} // namespace

Q_DECLARE_METATYPE(Command)

void TestExport::saveDialogSettings_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    QTest::newRow("Export to CSV file") << Command(&ResultsCommands::ExporttoCSVfileClick) << QStringLiteral("csv")
                                        << QStringLiteral("Comma separated file (*.csv)");
    QTest::newRow("Export to XML file") << Command(&ResultsCommands::ExporttoXMLfileClick) << QStringLiteral("xml")
                                        << QStringLiteral("XML files (*.xml)");
}

void TestExport::saveDialogSettings()
{
    QFETCH(Command, command);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    CommandFixture f;
    f.results.RecordDuplicate(kLetterSignature, "/b", "/a", 1);
    QFileDialog* shown = nullptr;
    QString shownSuffix, directory;
    QStringList filters, proposed;
    QFileDialog::Options options;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool resizable = false;
    f.dialogs.saveAnswer = [&](QFileDialog& dialog) -> std::optional<std::string> {
        shown = &dialog;
        shownSuffix = dialog.defaultSuffix();
        filters = dialog.nameFilters();
        options = dialog.options();
        mode = dialog.acceptMode();
        directory = dialog.directory().absolutePath();
        resizable = dialog.isSizeGripEnabled();
        proposed = dialog.selectedFiles();
        // Cancel.
        return std::nullopt;
    };
    // A previous use must not leak into the next one.
    f.commands.SaveDialog1()->setDefaultSuffix(QStringLiteral("txt"));
    f.commands.SaveDialog1()->setOption(QFileDialog::DontConfirmOverwrite);
    command(f.commands);

    QCOMPARE(shown, f.commands.SaveDialog1());
    QCOMPARE(shown->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(shownSuffix, suffix);
    QCOMPARE(filters, QStringList(filter));
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QVERIFY(!options.testFlag(QFileDialog::DontConfirmOverwrite));
    QVERIFY(!options.testFlag(QFileDialog::ReadOnly));
    QVERIFY(resizable);
    // The first export of a session opens in the home folder, never where
    // the program happened to be started from.
    QCOMPARE(directory, QDir::homePath());
    // No file name proposed: at most the folder itself is selected.
    for (const QString& name : proposed)
        QVERIFY2(QFileInfo(name).isDir(), qPrintable(name));
    // Cancel: no file, no row.
    QVERIFY(f.view.rows.empty());
}

void TestExport::saveDialogOpensWhereTheLastExportWent()
{
    TestTree dir;
    const std::string folder = dir.folder("exports");
    CommandFixture f;
    f.results.RecordDuplicate(kLetterSignature, "/b", "/a", 1);
    QString directory;
    QStringList proposed;
    std::optional<std::string> answer;
    f.dialogs.saveAnswer = [&](QFileDialog& dialog) -> std::optional<std::string> {
        directory = dialog.directory().absolutePath();
        proposed = dialog.selectedFiles();
        if (answer) // the user types a name, as the dialog would keep it
            dialog.selectFile(QString::fromStdString(*answer));
        return answer;
    };

    answer = folder + "/first.csv";
    f.commands.ExporttoCSVfileClick();
    QCOMPARE(readBytes(*answer), kLetterSignature + ";/a\r\n" + kLetterSignature + ";/b\r\n");

    // The next export, in either format, opens where the last one went,
    // with no name proposed: neither the last one nor any other.
    answer.reset();
    f.commands.ExporttoXMLfileClick();
    QCOMPARE(directory, QString::fromStdString(folder));
    for (const QString& name : proposed)
        QVERIFY2(QFileInfo(name).isDir(), qPrintable(name));

    // A cancelled dialog leaves the folder as it was; a folder gone since
    // gives the home folder again.
    f.commands.ExporttoCSVfileClick();
    QCOMPARE(directory, QString::fromStdString(folder));
    QVERIFY(QFile::remove(QString::fromStdString(folder + "/first.csv")));
    QVERIFY(QDir(QString::fromStdString(folder)).removeRecursively());
    f.commands.ExporttoCSVfileClick();
    QCOMPARE(directory, QDir::homePath());
    // Each export that wrote its file said so; nothing else was logged.
    for (const LogRow& row : f.view.rows)
        QVERIFY2(row.level == LogLevel::Information && row.info.starts_with("Exported "), row.info.c_str());
}

void TestExport::commandsWriteTheTreeNotTheList()
{
    TestTree dir;
    CommandFixture f;
    f.results.RecordDuplicate(kDigitSignature, "/d/2", "/d/1", 5);
    f.results.RecordDuplicate(kLetterSignature, "/l/2", "/l/1", 6);
    f.results.RecordDuplicate(kDigitSignature, "/d/3", "/d/1", 5);
    // Neither the marks nor the order of the list play a part.
    f.commands.SelectnoneClick();
    f.commands.lvSelectionColumnClick(2);
    f.commands.lvSelectionColumnClick(2);
    std::string target = dir.path("out.csv");
    f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(target); };
    f.commands.ExporttoCSVfileClick();
    QCOMPARE(readBytes(target), kDigitSignature + ";/d/1\r\n" + kDigitSignature + ";/d/2\r\n" + kDigitSignature +
                                    ";/d/3\r\n" + kLetterSignature + ";/l/1\r\n" + kLetterSignature + ";/l/2\r\n");
    target = dir.path("out.xml");
    f.commands.ExporttoXMLfileClick();
    QVERIFY(readBytes(target).find("\t<_" + kDigitSignature + ">\r\n\t\t<Filename>/d/1</Filename>\r\n") !=
            std::string::npos);
    // Each says what it wrote, and where.
    QCOMPARE(f.view.rows.size(), 2u);
    QCOMPARE(f.view.rows[0].info, "Exported 2 groups to " + dir.path("out.csv"));
    QCOMPARE(f.view.rows[1].info, "Exported 2 groups to " + target);
    QCOMPARE(f.view.rows[1].level, LogLevel::Information);
    QCOMPARE(f.view.rows[1].file, std::string());
}

void TestExport::commandFailureIsOneErrorRow_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("info");
    QTest::newRow("CSV") << Command(&ResultsCommands::ExporttoCSVfileClick)
                         << QStringLiteral("Can not export to CSV file");
    QTest::newRow("XML") << Command(&ResultsCommands::ExporttoXMLfileClick)
                         << QStringLiteral("Can not export to XML file");
}

void TestExport::commandFailureIsOneErrorRow()
{
    QFETCH(Command, command);
    QFETCH(QString, info);
    TestTree dir;
    CommandFixture f;
    f.results.RecordDuplicate(kLetterSignature, "/b", "/a", 1);
    const std::string target = dir.file("plain", "x") + "/out";
    f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(target); };
    command(f.commands);
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, info.toStdString());
    QCOMPARE(row.file, target);
    QCOMPARE(row.comment, std::string("Please check the destination"));
}

QTEST_MAIN(TestExport)
#include "TestExport.moc"

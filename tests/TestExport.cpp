// SPDX-License-Identifier: MIT
// The CSV and XML files written from the duplicate tree: their exact bytes,
// the tag names, well-formed XML for any path, and failing targets; the JSON
// report: its fields and keep flags, and paths that come back byte for byte.
#include "platform/posix/PosixFileSystem.h"
#include "results/DuplicateTreeModel.h"
#include "results/Export.h"
#include "results/JsonReport.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestTree.h"
#include "ui/ResultsCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// Reads the whole file as raw bytes, so comparisons see exact CRLF line ends and bytes that are
// not UTF-8. A file that cannot be opened yields a marker text that no expected value equals, so
// the calling assertion fails instead of this helper.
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
    // The root is created here, but xmlStaysWellFormedForAnyPath and the JSON tests add groups
    // without one, and emptyTree runs both ways, so exports are exercised on both shapes of tree.
    tree.createRoot();
    // These paths hold a semicolon (the CSV separator), an ampersand, angle brackets and a
    // two-byte character. The expected CSV keeps all of them raw, while the expected XML escapes
    // only &, < and >.
    tree.addGroup(kDigitSignature, "/data/a;b.txt", "/data/R&D <old> caf\xC3\xA9.txt");
    // addGroup returns the new group's index, which addFile takes to append a third file to that
    // same group.
    const int second = tree.addGroup(kLetterSignature, "/x/1", "/x/2");
    tree.addFile(second, "/x/3");
}

// The JSON report of the tree, written to a file and parsed again; text
// receives the document's bytes. A null object when it does not parse.
QJsonObject jsonReportOf(const DuplicateTreeModel& tree, const JsonReportSource& source, std::string* text = nullptr)
{
    // The report goes into a scratch tree owned by this call, so its bytes are read back before
    // the function returns.
    TestTree dir;
    const std::string target = dir.path("report.json");
    std::string error;
    // The empty braces fill the fourth parameter as in every other call. A failed write is printed
    // and gives an empty object, which callers catch with isEmpty.
    if (!writeJsonReport(tree, source, target, {}, &error)) {
        qWarning("%s", error.c_str());
        return {};
    }
    const std::string bytes = readBytes(target);
    if (text)
        *text = bytes;
    QJsonParseError parseError;
    // A parse failure is only warned about: the null document's object() is empty, so a caller's
    // isEmpty check or a later field comparison fails.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        qWarning("%s at %d", qPrintable(parseError.errorString()), parseError.offset);
    return document.object();
}

// The exact bytes of a path of the report: its text, or its base64 bytes.
QByteArray pathBytesOf(const QJsonObject& member)
{
    // A text path is turned back into bytes by UTF-8 encoding. Otherwise path_bytes is
    // base64-decoded with AbortOnBase64DecodingErrors, so malformed base64 is rejected instead of
    // having its bad characters skipped.
    if (member.contains(QStringLiteral("path")))
        return member.value(QStringLiteral("path")).toString().toUtf8();
    return QByteArray::fromBase64(member.value(QStringLiteral("path_bytes")).toString().toLatin1(),
                                  QByteArray::AbortOnBase64DecodingErrors);
}

// Makes the target of an export in a test's own tree.
using MakeTarget = std::function<std::string(TestTree&)>;

} // namespace

// QTest columns and QFETCH need the column type registered as a metatype; this makes a MakeTarget
// usable as row data in unwritableTarget_data.
Q_DECLARE_METATYPE(MakeTarget)

class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs each private slot as a test in declaration order. A slot with a _data twin runs
    // once per row that the twin adds.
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
    void jsonReportOfTwoGroups();
    void jsonMarksAndUnknownStamps();
    void jsonPathsRoundTrip_data();
    void jsonPathsRoundTrip();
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
    // One line per file: signature, a semicolon, the path and CRLF. Groups come in the order they
    // were added, and files in their order within the group. No path is quoted, even the one that
    // contains the separator.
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
    // The error argument is left out here, so it is optional.
    QVERIFY(exportGroups(tree, ExportFormat::Xml, target, {}));
    // Layout pinned byte for byte: the declaration, one root element, one element per group named
    // by MakeXmlTagName of its signature (the digit-first one gains a leading underscore), one
    // Filename element per path, tab indentation and CRLF after every line.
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
    // The two rows cover a tree whose root exists but holds no groups, and a tree that was never
    // given a root.
    QTest::addColumn<bool>("withRoot");
    QTest::newRow("a root without groups") << true;
    QTest::newRow("no root at all") << false;
}

void TestExport::emptyTree()
{
    // Both shapes must give an empty CSV file, an XML file with only the declaration and an empty
    // root element, and a JSON report with version 1 and empty groups and folders arrays.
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
    // An empty source gives no folders, so the folders array must come out empty too.
    const QJsonObject report = jsonReportOf(tree, {});
    QCOMPARE(report.value(QStringLiteral("version")).toInt(), 1);
    QVERIFY(report.value(QStringLiteral("groups")).isArray());
    QVERIFY(report.value(QStringLiteral("groups")).toArray().isEmpty());
    QVERIFY(report.value(QStringLiteral("folders")).toArray().isEmpty());
}

void TestExport::makeXmlTagName_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    // Each byte that is not allowed in a name becomes one underscore. "a b.c" has two such bytes,
    // giving "a_b_c".
    QTest::newRow("blank and full stop become underscores") << QByteArray("a b.c") << QByteArray("a_b_c");
    // A name starting with "xml" or "XML" is prefixed with two underscores. The mixed-case "Xml"
    // in the row below is left as it stands.
    QTest::newRow("lower-case xml gets two underscores") << QByteArray("xml1") << QByteArray("__xml1");
    QTest::newRow("upper-case XML gets two underscores") << QByteArray("XMLa") << QByteArray("__XMLa");
    QTest::newRow("mixed-case Xml stays") << QByteArray("Xml") << QByteArray("Xml");
    // A leading digit gains one underscore. A leading underscore gains another, so "_a" becomes
    // "__a", which keeps it apart from a name that began with a letter.
    QTest::newRow("a digit first gets one underscore") << QByteArray("9z") << QByteArray("_9z");
    QTest::newRow("an underscore first gets another") << QByteArray("_a") << QByteArray("__a");
    QTest::newRow("a signature with a letter first stays")
        << QByteArray("ABCDEF0123456789ABCDEF0123456789") << QByteArray("ABCDEF0123456789ABCDEF0123456789");
    QTest::newRow("a signature with a digit first")
        << QByteArray("0BCDEF0123456789ABCDEF0123456789") << QByteArray("_0BCDEF0123456789ABCDEF0123456789");
    // A valid two-byte character counts as one unit and gives one underscore. The two stray bytes
    // in the next row give two.
    QTest::newRow("a two-byte character is one underscore") << QByteArray("caf\xC3\xA9") << QByteArray("caf_");
    QTest::newRow("each stray byte is one underscore") << QByteArray("a\xFF\xFE") << QByteArray("a__");
    // Even an empty input must produce a usable element name, here a single underscore.
    QTest::newRow("an empty text still gives a name") << QByteArray() << QByteArray("_");
}

void TestExport::makeXmlTagName()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // Converted through std::string because MakeXmlTagName takes and returns one.
    QCOMPARE(QByteArray::fromStdString(MakeXmlTagName(text.toStdString())), expected);
}

void TestExport::xmlEscapedText_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    // The input already looks like an entity, but it is not recognised as one. Its ampersand is
    // escaped like any other, so the parser gives back the exact original text.
    QTest::newRow("ampersand first, so nothing is escaped twice") << QByteArray("a&lt;b") << QByteArray("a&amp;lt;b");
    QTest::newRow("angle brackets") << QByteArray("<x>") << QByteArray("&lt;x&gt;");
    // Quotes need no escaping in element content, so they are written unchanged.
    QTest::newRow("quotes stay as they are") << QByteArray("'\"") << QByteArray("'\"");
    // Tab, LF and CR are written as numeric references so that a parser's line-end handling cannot
    // turn CR or CRLF into LF.
    QTest::newRow("tab, LF and CR become references") << QByteArray("a\tb\nc\rd") << QByteArray("a&#9;b&#10;c&#13;d");
    // Control bytes other than tab, LF and CR cannot appear in XML 1.0, even as references. Each
    // one becomes the same three-byte replacement sequence, so "a\x01\x1Fb" grows from 4 bytes to
    // 8.
    QTest::newRow("other control characters are replaced") << QByteArray("a\x01\x1F"
                                                                         "b",
                                                                         4)
                                                           << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD"
                                                                         "b");
    // The explicit length 3 keeps the NUL inside the QByteArray; without it the literal would stop
    // at "a".
    QTest::newRow("a NUL byte is replaced") << QByteArray("a\0b", 3)
                                            << QByteArray("a\xEF\xBF\xBD"
                                                          "b");
    // Both invalid bytes are replaced. The lone 0xFF gives one replacement, and 0xC3 gives another
    // because "(" is not a continuation byte; the "(" itself is kept.
    QTest::newRow("each invalid byte is replaced")
        << QByteArray("\xFF\xC3(") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD(");
    // An overlong form is not decoded as a character. Each of its two bytes is replaced on its
    // own, giving two replacements.
    QTest::newRow("an overlong slash is replaced byte by byte")
        << QByteArray("\xC0\xAF") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
    // Each of the three bytes of an encoded surrogate gives its own replacement, so 3 bytes become
    // 9.
    QTest::newRow("an encoded surrogate is replaced")
        << QByteArray("\xED\xA0\x80") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // This sequence is valid UTF-8, but the character is outside the XML character set, so it is
    // replaced as a whole by a single replacement.
    QTest::newRow("U+FFFE is not an XML character") << QByteArray("\xEF\xBF\xBE") << QByteArray("\xEF\xBF\xBD");
    // A sequence that ends before its last byte gives one replacement per byte present, here two.
    QTest::newRow("a truncated sequence at the end")
        << QByteArray("a\xE2\x82") << QByteArray("a\xEF\xBF\xBD\xEF\xBF\xBD");
    // Two-, three- and four-byte characters and DEL are all legal in XML, so this input must come
    // back unchanged.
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
    // A 256-byte string with every byte value once, including NUL, so this single path is both
    // invalid UTF-8 and full of control bytes.
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::vector<std::string> paths = {allBytes, "/line\nbreak\r\nand\rcarriage", "/t\tab", "/a]]>b",
                                            "/\xF4\x8F\xBF\xBF"};
    TestTree dir;
    DuplicateTreeModel tree;
    // The group is added without a root. Its signature starts with upper-case XML, so by the tag
    // rules it becomes "__XML0". Group index 0 is the group just added.
    tree.addGroup("XML0", paths[0], paths[1]);
    for (std::size_t i = 2; i < paths.size(); ++i)
        tree.addFile(0, paths[i]);
    QVERIFY(exportGroups(tree, ExportFormat::Xml, dir.path("w.xml"), {}));

    QFile file(QString::fromStdString(dir.path("w.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // atEnd also becomes true on an error, so the loop always finishes, and hasError afterwards
    // shows whether the whole file parsed.
    QXmlStreamReader reader(&file);
    QStringList names;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("Filename"))
            names << reader.readElementText();
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // All five Filename elements must be present, including the one built from every byte value.
    QCOMPARE(names.size(), 5);
    // The comparison starts at index 1. The all-bytes path had its bytes replaced, so only paths
    // that are valid UTF-8 can be compared exactly. The CR and CRLF in path 1 come back unchanged
    // because they were written as references.
    for (std::size_t i = 1; i < paths.size(); ++i)
        QCOMPARE(names[static_cast<int>(i)], QString::fromStdString(paths[i]));
}

void TestExport::csvKeepsPathBytes()
{
    // The length 11 covers the literal's ten characters plus its terminating NUL, so the path also
    // ends in a zero byte that the CSV must keep.
    const std::string odd = std::string("/odd\xFF\x01;&<\t", 11);
    TestTree dir;
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, odd, "/b");
    QVERIFY(exportGroups(tree, ExportFormat::Csv, dir.path("o.csv"), {}));
    // CSV does no escaping: the 0xFF, control, separator, markup and NUL bytes are all written
    // exactly as they are.
    QCOMPARE(readBytes(dir.path("o.csv")), kLetterSignature + ";" + odd + "\r\n" + kLetterSignature + ";/b\r\n");
}

void TestExport::jsonReportOfTwoGroups()
{
    // Times past 2^53 ns, as every time since 1970 + 104 days is: a reader
    // that goes through doubles would get them wrong.
    const FileStamp a{{2049, 11}, 5, 1765000000123456789, 1765000001987654321};
    // A negative mtime, before the epoch, must survive as a signed 64-bit integer.
    const FileStamp b{{2049, 12}, 5, -1000000000, 7};
    // The inode 3 * 2^32 does not fit in 32 bits. The size 1 << 20 is 1048576 and becomes the
    // group's size.
    const FileStamp c{{66, 4294967296ULL * 3}, 1 << 20, 1, 2};
    DuplicateTreeModel tree;
    tree.addGroup(kDigitSignature, "/data/a.txt", "/backup/a.txt", a, b);
    const int second = tree.addGroup(kLetterSignature, "/x/1", "/x/2", c, c);
    tree.addFile(second, "/x/3", c);
    JsonReportSource source;
    // unprotectedFolders marks every folder unprotected and keeps the given order, which is why
    // folders[1] is "/data/".
    source.folders = unprotectedFolders({"/backup/", "/data/", "/x/"});
    const QJsonObject report = jsonReportOf(tree, source);
    QVERIFY(!report.isEmpty());

    QCOMPARE(report.value(QStringLiteral("version")).toInteger(), 1);
    // Without marks the source's default rule is "first": only the first file of each group has
    // keep set, as the true, false, false of the second group shows.
    QCOMPARE(report.value(QStringLiteral("keep_rule")).toString(), QStringLiteral("first"));
    const QJsonArray folders = report.value(QStringLiteral("folders")).toArray();
    QCOMPARE(folders.size(), 3);
    QCOMPARE(folders[1].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/data/"));
    for (const QJsonValue& folder : folders)
        QCOMPARE(folder.toObject().value(QStringLiteral("protected")), QJsonValue(false));

    const QJsonArray groups = report.value(QStringLiteral("groups")).toArray();
    QCOMPARE(groups.size(), 2);
    const QJsonObject first = groups[0].toObject();
    QCOMPARE(first.value(QStringLiteral("signature")).toString(), QString::fromStdString(kDigitSignature));
    QCOMPARE(first.value(QStringLiteral("size")).toInteger(), 5);
    const QJsonArray firstFiles = first.value(QStringLiteral("files")).toArray();
    QCOMPARE(firstFiles.size(), 2);
    const QJsonObject kept = firstFiles[0].toObject();
    QCOMPARE(kept.value(QStringLiteral("path")).toString(), QStringLiteral("/data/a.txt"));
    QCOMPARE(kept.value(QStringLiteral("device")).toInteger(), 2049);
    QCOMPARE(kept.value(QStringLiteral("inode")).toInteger(), 11);
    QCOMPARE(kept.value(QStringLiteral("size")).toInteger(), 5);
    // toInteger compares the full 64-bit value. Going through a double would change the low digits
    // of these numbers.
    QCOMPARE(kept.value(QStringLiteral("mtime_ns")).toInteger(), a.modifiedNs);
    QCOMPARE(kept.value(QStringLiteral("ctime_ns")).toInteger(), a.changedNs);
    QCOMPARE(kept.value(QStringLiteral("protected")), QJsonValue(false));
    QCOMPARE(kept.value(QStringLiteral("keep")), QJsonValue(true));
    const QJsonObject other = firstFiles[1].toObject();
    QCOMPARE(other.value(QStringLiteral("path")).toString(), QStringLiteral("/backup/a.txt"));
    QCOMPARE(other.value(QStringLiteral("mtime_ns")).toInteger(), b.modifiedNs);
    QCOMPARE(other.value(QStringLiteral("keep")), QJsonValue(false));

    const QJsonObject secondGroup = groups[1].toObject();
    QCOMPARE(secondGroup.value(QStringLiteral("size")).toInteger(), 1 << 20);
    QList<bool> keeps;
    QStringList paths;
    // Every file of the second group shares the stamp c, so each must report the same large inode.
    for (const QJsonValue& file : secondGroup.value(QStringLiteral("files")).toArray()) {
        keeps << file.toObject().value(QStringLiteral("keep")).toBool();
        paths << file.toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(file.toObject().value(QStringLiteral("inode")).toInteger(), qint64(4294967296LL * 3));
    }
    QCOMPARE(keeps, (QList<bool>{true, false, false}));
    QCOMPARE(paths, (QStringList{QStringLiteral("/x/1"), QStringLiteral("/x/2"), QStringLiteral("/x/3")}));
}

void TestExport::jsonMarksAndUnknownStamps()
{
    // The marks and protected folders as a caller gives them, and a file the
    // search left without a stamp: nulls, never a made-up zero.
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, "/p/a", "/q/b");
    JsonReportSource source;
    // Folders are passed with their protected flags set by hand, and the report must copy those
    // flags as given.
    source.folders = {{"/p/", true}, {"/q/", false}};
    source.keepRule = "oldest";
    // The callback gets a group index and a file row. The assertions show the first FileMarks
    // field is keep, true for both files, and the second is protected, true only for row 0.
    source.marks = [](int, int fileRow) { return FileMarks{true, fileRow == 0}; };
    const QJsonObject report = jsonReportOf(tree, source);
    QCOMPARE(report.value(QStringLiteral("keep_rule")).toString(), QStringLiteral("oldest"));
    const QJsonArray folders = report.value(QStringLiteral("folders")).toArray();
    QCOMPARE(folders[0].toObject().value(QStringLiteral("protected")), QJsonValue(true));
    QCOMPARE(folders[1].toObject().value(QStringLiteral("protected")), QJsonValue(false));
    const QJsonObject group = report.value(QStringLiteral("groups")).toArray()[0].toObject();
    // No stamps were given to addGroup, so the group size, like each file's stamp fields below,
    // must be JSON null.
    QVERIFY(group.value(QStringLiteral("size")).isNull());
    const QJsonArray files = group.value(QStringLiteral("files")).toArray();
    QCOMPARE(files[0].toObject().value(QStringLiteral("protected")), QJsonValue(true));
    QCOMPARE(files[1].toObject().value(QStringLiteral("protected")), QJsonValue(false));
    for (const QJsonValue& file : files) {
        QCOMPARE(file.toObject().value(QStringLiteral("keep")), QJsonValue(true));
        for (const char* key : {"device", "inode", "size", "mtime_ns", "ctime_ns"})
            QVERIFY2(file.toObject().value(QLatin1String(key)).isNull(), key);
    }
}

void TestExport::jsonPathsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("asText");
    // asText is true exactly for paths that are valid UTF-8. These are written as a "path" string,
    // with JSON escapes for controls, quotes and backslashes.
    QTest::newRow("plain") << QByteArray("/a b/c;d&e<f>") << true;
    QTest::newRow("newline, tab, CR") << QByteArray("/a\nb\tc\rd") << true;
    QTest::newRow("quote and backslash") << QByteArray("/say \"hi\"\\n") << true;
    QTest::newRow("other controls and DEL") << QByteArray("/\x01\x1f\x7f") << true;
    QTest::newRow("UTF-8 letters, emoji, line separator")
        << QByteArray("/caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8") << true;
    // Paths that are not valid UTF-8 are written as base64 "path_bytes" instead. A path is sent
    // this way as a whole, even when most of it is readable, as the last row shows.
    QTest::newRow("a byte that is not UTF-8") << QByteArray("/\xFF\xFEx") << false;
    QTest::newRow("an overlong form") << QByteArray("/\xC0\xAF") << false;
    QTest::newRow("a surrogate") << QByteArray("/\xED\xA0\x80") << false;
    QTest::newRow("a sequence cut short at the end") << QByteArray("/caf\xC3") << false;
    QTest::newRow("not UTF-8 and a newline") << QByteArray("/\xE9t\xE9\n\"") << false;
}

void TestExport::jsonPathsRoundTrip()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, asText);
    const std::string bytes = path.toStdString();
    DuplicateTreeModel tree;
    tree.addGroup(kLetterSignature, bytes, "/b");
    JsonReportSource source;
    // The folder is made from the same bytes plus "/", so folder paths must follow the same
    // text-or-base64 choice as file paths.
    source.folders = unprotectedFolders({bytes + "/"});
    std::string text;
    const QJsonObject report = jsonReportOf(tree, source, &text);
    QVERIFY(!report.isEmpty());
    const QJsonObject file = report.value(QStringLiteral("groups"))
                                 .toArray()[0]
                                 .toObject()
                                 .value(QStringLiteral("files"))
                                 .toArray()[0]
                                 .toObject();
    QCOMPARE(file.contains(QStringLiteral("path")), asText);
    QCOMPARE(file.contains(QStringLiteral("path_bytes")), !asText);
    // Whichever form was written, decoding must give back the original bytes exactly.
    QCOMPARE(pathBytesOf(file), path);
    QCOMPARE(pathBytesOf(report.value(QStringLiteral("folders")).toArray()[0].toObject()), path + "/");

    // No control character is written raw: a strict reader refuses them in
    // strings, and the layout stays one file a line.
    DuplicateTreeModel plainTree;
    plainTree.addGroup(kLetterSignature, "/a", "/b");
    JsonReportSource plainSource;
    plainSource.folders = unprotectedFolders({"/a/"});
    std::string plainText;
    QVERIFY(!jsonReportOf(plainTree, plainSource, &plainText).isEmpty());
    const auto controls = [](const std::string& s) {
        std::string found;
        for (const char c : s)
            if (static_cast<unsigned char>(c) < 0x20)
                found += c;
        return found;
    };
    QCOMPARE(controls(text), controls(plainText));
}

void TestExport::unwritableTarget_data()
{
    QTest::addColumn<MakeTarget>("makeTarget");
    // dir.file creates a regular file, and nothing can be created below a regular file.
    QTest::newRow("a path below a regular file")
        << MakeTarget([](TestTree& dir) { return dir.file("plain", "x") + "/out.csv"; });
    QTest::newRow("a missing folder") << MakeTarget([](TestTree& dir) { return dir.path("no/such/folder/out.csv"); });
    QTest::newRow("a folder") << MakeTarget([](TestTree& dir) { return dir.folder("sub"); });
    // A plain blocking open for writing on a FIFO with no reader waits for one, so this row can
    // only finish if the writers refuse the target.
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
    // Both CSV and XML, and then the JSON report, must return false and leave a non-empty message
    // for the same target.
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xml}) {
        std::string error;
        QVERIFY(!exportGroups(tree, format, target, {}, &error));
        QVERIFY(!error.empty());
    }
    std::string error;
    QVERIFY(!writeJsonReport(tree, {}, target, {}, &error));
    QVERIFY(!error.empty());
}

void TestExport::exportingAgainReplacesTheFile()
{
    TestTree dir;
    // The file starts with 10000 bytes, far more than the 74 written. Any leftover 'z' would show
    // the file was not truncated, and exporting twice shows the second run also replaces rather
    // than appends.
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
    // exportGroups also accepts an open FILE*. tmpfile gives an unnamed file that is opened for
    // both reading and writing.
    std::FILE* stream = std::tmpfile();
    QVERIFY(stream);
    QVERIFY(exportGroups(tree, ExportFormat::Csv, stream, {}));
    // After the export the position is at the end, so the stream is rewound before reading. The
    // expected 2 × 37 = 74 bytes fit in the 256-byte buffer.
    std::rewind(stream);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    QCOMPARE(std::string(buffer, n), kLetterSignature + ";/a\r\n" + kLetterSignature + ";/b\r\n");

    // A stream that refuses writes reports the failure.
    std::FILE* full = std::fopen("/dev/full", "wb");
    // /dev/full fails every write with no space left. Where it cannot be opened, the check is
    // skipped.
    if (full) {
        std::string error;
        QVERIFY(!exportGroups(tree, ExportFormat::Csv, full, {}, &error));
        QVERIFY(!error.empty());
        // Cleared so that the JSON check sees only its own message.
        error.clear();
        QVERIFY(!writeJsonReport(tree, {}, full, {}, &error));
        QVERIFY(!error.empty());
        std::fclose(full);
    }
}

namespace {

// The window's side of the export commands: results recorded as a search
// would, and SaveDialog1 answered by the test.
struct CommandFixture
{
    // Members are initialised in declaration order, and activity and commands take references to
    // members declared before them, so this order must be kept.
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    BusyState busy;
    PosixFileSystem fileSystem;
    ScriptedDialogs dialogs;
    QWidget window;
    // The last argument is a callback taking a string, which these tests ignore.
    ResultsCommands commands{&window, activity, results, busy, fileSystem, dialogs, [](const std::string&) {}};
};

// One of the window's export commands.
using Command = std::function<void(ResultsCommands&)>;

} // namespace

// Registered so that a Command can be a QTest column; a pointer to a member function converts to
// it because the function takes ResultsCommands&.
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
    // The third argument comes first in its exported group, as commandsWriteTheTreeNotTheList
    // shows: "/d/1" is written before "/d/2".
    f.results.RecordDuplicate(kLetterSignature, "/b", "/a", 1);
    QFileDialog* shown = nullptr;
    QString shownSuffix, directory;
    QStringList filters, proposed;
    QFileDialog::Options options;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool resizable = false;
    // The command calls saveAnswer with the dialog it is about to use. This lambda records the
    // dialog's state at that moment, and returning no path acts as Cancel.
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

    // The shown dialog must be the same object that SaveDialog1 returns, not a new one.
    QCOMPARE(shown, f.commands.SaveDialog1());
    QCOMPARE(shown->objectName(), QStringLiteral("SaveDialog1"));
    QCOMPARE(shownSuffix, suffix);
    QCOMPARE(filters, QStringList(filter));
    QCOMPARE(mode, QFileDialog::AcceptSave);
    // Overwrite confirmation must be back on, and the dialog must not be read-only.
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

    // The first export goes into the scratch folder, and that folder becomes the starting point
    // for the next dialog.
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
    // Both the file and its folder are removed, so that the next dialog's remembered folder no
    // longer exists.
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
    // The third call adds "/d/3" to the group with the same signature, so the tree holds two
    // groups and five files, in an order unlike the list.
    f.results.RecordDuplicate(kDigitSignature, "/d/2", "/d/1", 5);
    f.results.RecordDuplicate(kLetterSignature, "/l/2", "/l/1", 6);
    f.results.RecordDuplicate(kDigitSignature, "/d/3", "/d/1", 5);
    // Neither the marks nor the order of the list play a part.
    f.commands.SelectnoneClick();
    f.commands.lvSelectionColumnClick(2);
    f.commands.lvSelectionColumnClick(2);
    std::string target = dir.path("out.csv");
    // target is captured by reference, so reassigning it later also changes where the XML export
    // goes.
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
    // The count is of groups, 2, not of the 5 files written.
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
    // A path below a regular file, as in unwritableTarget, so the export fails whichever format is
    // chosen.
    const std::string target = dir.file("plain", "x") + "/out";
    f.dialogs.saveAnswer = [&](QFileDialog&) { return std::optional<std::string>(target); };
    command(f.commands);
    // A failure must log exactly one Error row, carrying the format's message, the target path and
    // the advice text.
    QCOMPARE(f.view.rows.size(), 1u);
    const LogRow& row = f.view.rows.front();
    QCOMPARE(row.level, LogLevel::Error);
    QCOMPARE(row.info, info.toStdString());
    QCOMPARE(row.file, target);
    QCOMPARE(row.comment, std::string("Please check the destination"));
}

QTEST_MAIN(TestExport)
#include "TestExport.moc"

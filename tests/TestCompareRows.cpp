// SPDX-License-Identifier: MIT
// CompareRows and the sort state of lvSelection: the 64-bit reading, the
// Integer mode's larger-first order, the locale-aware Text mode, and each
// column's own alternation across clicks.
#include "platform/posix/PosixFileSystem.h"
#include "results/CompareRows.h"
#include "results/ResultsEditor.h"
#include "tests/support/RecordingView.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace mff;
using mff::test::RecordingView;

namespace {

// A bare ResultsEditor over the selection list with no view attached; the model tester checks
// every row move and reset that a sort emits.
struct Fixture
{
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    PosixFileSystem fs;
    ResultsEditor editor{activity, results, fs};
    QAbstractItemModelTester tester{&results.list(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    void add(const std::string& signature, const std::string& size, const std::string& path)
    {
        // Rows go straight into the list model: signature, size text, path, unchecked, and an
        // empty last field.
        results.list().appendRow({signature, size, path, false, {}});
    }
    // Column 0 reads the signature, 1 the size text, and any other index the path.
    QStringList column(int c) const
    {
        QStringList out;
        for (const auto& row : results.list().rows())
            out << QString::fromStdString(c == 0 ? row.signature : c == 1 ? row.sizeText : row.path);
        return out;
    }
};

// Builds an expected column from UTF-8 literals.
QStringList texts(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

} // namespace

class TestCompareRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readInt64_data();
    void readInt64();
    void integerMode_data();
    void integerMode();
    void textModeIsLocaleAwareAndCaseSensitive();
    void reverseFlagNegatesItsColumnOnly();
    void columnClicksAlternatePerColumn();
    void sortStateOutlivesANewRun();
    void sortKeepsEqualRowsInOrderAndSelectionFollows();
};

// readInt64 reads as far as it can and reports in whole whether the entire text was one number:
// leading blanks and a sign are accepted, a trailing blank is not, and "$", "x" and "0x" introduce
// hexadecimal.
void TestCompareRows::readInt64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("whole");
    QTest::newRow("plain digits") << QByteArray("1234") << qint64(1234) << true;
    QTest::newRow("leading blanks and a sign") << QByteArray("   -42") << qint64(-42) << true;
    QTest::newRow("a plus sign") << QByteArray("+7") << qint64(7) << true;
    QTest::newRow("an empty text counts 0") << QByteArray("") << qint64(0) << false;
    QTest::newRow("blanks only") << QByteArray("   ") << qint64(0) << false;
    QTest::newRow("a sign alone") << QByteArray("-") << qint64(0) << false;
    QTest::newRow("digits then letters keep the digits") << QByteArray("12abc") << qint64(12) << false;
    QTest::newRow("a trailing blank is not whole") << QByteArray("5 ") << qint64(5) << false;
    QTest::newRow("no digit first") << QByteArray("abc") << qint64(0) << false;
    QTest::newRow("a size above 4 GiB") << QByteArray("5000000000") << qint64(5000000000LL) << true;
    QTest::newRow("the largest value") << QByteArray("9223372036854775807") << qint64(INT64_MAX) << true;
    QTest::newRow("the smallest value") << QByteArray("-9223372036854775808") << qint64(INT64_MIN) << true;
    // Reading stops before the digit that would overflow: the value is the first 18 digits,
    // 922337203685477580, and whole is false.
    QTest::newRow("one past the largest is not whole")
        << QByteArray("9223372036854775808") << qint64(922337203685477580LL) << false;
    QTest::newRow("dollar hexadecimal") << QByteArray("$FF") << qint64(255) << true;
    QTest::newRow("x hexadecimal") << QByteArray("x1a") << qint64(26) << true;
    QTest::newRow("0x hexadecimal with a sign") << QByteArray("-0x10") << qint64(-16) << true;
    // Hexadecimal fills the 64 bits as unsigned, so sixteen F digits give -1 and still count as
    // whole.
    QTest::newRow("sixteen hexadecimal digits wrap") << QByteArray("$FFFFFFFFFFFFFFFF") << qint64(-1) << true;
    QTest::newRow("0x without digits") << QByteArray("0x") << qint64(0) << false;
}

void TestCompareRows::readInt64()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    QFETCH(bool, whole);
    const Int64Reading reading = mff::readInt64(text.toStdString());
    QCOMPARE(reading.value, value);
    QCOMPARE(reading.whole, whole);
}

// A negative result puts text1 first, so larger values lead; a text that is not whole still
// compares by its read value when the other is whole, and two texts that are not whole compare
// equal.
void TestCompareRows::integerMode_data()
{
    QTest::addColumn<QByteArray>("text1");
    QTest::addColumn<QByteArray>("text2");
    QTest::addColumn<int>("result");
    QTest::newRow("the larger value comes first") << QByteArray("10") << QByteArray("9") << -1;
    QTest::newRow("the smaller value comes after") << QByteArray("9") << QByteArray("10") << 1;
    QTest::newRow("equal values") << QByteArray("10") << QByteArray(" 10") << 0;
    QTest::newRow("empty against 100: 100 first") << QByteArray("") << QByteArray("100") << 1;
    QTest::newRow("two empty texts are equal") << QByteArray("") << QByteArray("") << 0;
    QTest::newRow("two texts that are not whole are equal") << QByteArray("7x") << QByteArray("3y") << 0;
    QTest::newRow("one whole text compares by value") << QByteArray("7x") << QByteArray("3") << -1;
    QTest::newRow("negative values") << QByteArray("-5") << QByteArray("-1") << 1;
    QTest::newRow("sizes beyond 32 bits") << QByteArray("4294967297") << QByteArray("4294967296") << -1;
}

void TestCompareRows::integerMode()
{
    QFETCH(QByteArray, text1);
    QFETCH(QByteArray, text2);
    QFETCH(int, result);
    // One reverse flag per column of the three-column list, none set to begin with.
    SortState state(3);
    state.SortMode = CompareMode::Integer;
    QCOMPARE(CompareRows(text1.toStdString(), text2.toStdString(), 0, state), result);
}

void TestCompareRows::textModeIsLocaleAwareAndCaseSensitive()
{
    // The locale is fixed to US English so the collation does not depend on the machine running
    // the test.
    SortState english(3, QLocale(QLocale::English, QLocale::UnitedStates));
    // A locale orders letters before case and accents: a byte order would
    // put "B" before "a" and "é" after "z".
    QVERIFY(CompareRows("a", "B", -1, english) < 0);
    QVERIFY(CompareRows("\xC3\xA9t\xC3\xA9", "zoo", -1, english) < 0);
    // Case-sensitive: differing only in case is not equal.
    QVERIFY(CompareRows("abc", "ABC", -1, english) != 0);
    QCOMPARE(CompareRows("abc", "abc", -1, english), 0);
    // The key sort gives the order of the pairwise comparison.
    const std::vector<std::string> words = {"zoo", "B", "\xC3\xA9t\xC3\xA9", "a", "A", "b"};
    std::vector<const std::string*> texts;
    for (const auto& w : words)
        texts.push_back(&w);
    // sortedOrder sorts by collation keys; checking each neighbouring pair with CompareRows shows
    // that the keys and the pairwise comparison agree on all six words.
    const std::vector<int> order = sortedOrder(texts, -1, english);
    for (std::size_t i = 1; i < order.size(); ++i)
        QVERIFY(CompareRows(words[std::size_t(order[i - 1])], words[std::size_t(order[i])], -1, english) <= 0);
}

// toggleReverse takes a list column while CompareRows takes that column less one: reversing list
// column 1 turns argument 0 to 1, argument 1 (list column 2) keeps -1, and argument -1 (list
// column 0) in Text mode is untouched.
void TestCompareRows::reverseFlagNegatesItsColumnOnly()
{
    SortState state(3);
    state.SortMode = CompareMode::Integer;
    state.toggleReverse(1);
    QCOMPARE(CompareRows("10", "9", 0, state), 1);
    QCOMPARE(CompareRows("10", "9", 1, state), -1);
    state.SortMode = CompareMode::Text;
    QCOMPARE(CompareRows("a", "b", -1, state), -1);
}

// Each column keeps its own direction: the first click on Size gives larger first, and the next
// one gives smaller first even though Path was clicked in between.
void TestCompareRows::columnClicksAlternatePerColumn()
{
    Fixture f;
    f.add("B", "5", "/p/2");
    f.add("A", "100", "/p/3");
    f.add("C", "20", "/p/1");
    const QStringList largestFirst = texts({"100", "20", "5"});
    const QStringList smallestFirst = texts({"5", "20", "100"});

    // sortSelection also picks the mode from the column: Size sorts as Integer, Path as Text.
    f.editor.sortSelection(1);
    QCOMPARE(f.column(1), largestFirst);
    QCOMPARE(f.editor.selectionSort().SortMode, CompareMode::Integer);
    // A click on "Path" in between does not change the alternation of "Size".
    f.editor.sortSelection(2);
    QCOMPARE(f.column(2), texts({"/p/1", "/p/2", "/p/3"}));
    QCOMPARE(f.editor.selectionSort().SortMode, CompareMode::Text);
    f.editor.sortSelection(1);
    QCOMPARE(f.column(1), smallestFirst);
    f.editor.sortSelection(1);
    QCOMPARE(f.column(1), largestFirst);
    // "MD5": ascending, then descending; "Path" continues its own alternation.
    f.editor.sortSelection(0);
    QCOMPARE(f.column(0), texts({"A", "B", "C"}));
    f.editor.sortSelection(0);
    QCOMPARE(f.column(0), texts({"C", "B", "A"}));
    f.editor.sortSelection(2);
    QCOMPARE(f.column(2), texts({"/p/3", "/p/2", "/p/1"}));
}

// The direction of each column lives in the editor, not in the list, so clearResults does not
// reset it and the second click on Path sorts descending.
void TestCompareRows::sortStateOutlivesANewRun()
{
    Fixture f;
    f.add("A", "1", "/a");
    f.add("B", "2", "/b");
    f.editor.sortSelection(2);
    // A new run empties the list; the next click continues the alternation.
    f.results.clearResults();
    f.add("A", "1", "/a");
    f.add("B", "2", "/b");
    f.editor.sortSelection(2);
    QCOMPARE(f.column(2), texts({"/b", "/a"}));
}

void TestCompareRows::sortKeepsEqualRowsInOrderAndSelectionFollows()
{
    // After a rebuild every size text is empty: all rows compare equal.
    Fixture f;
    f.add("S", "", "/1");
    f.add("S", "", "/2");
    f.add("S", "", "/3");
    // A persistent index on row 1 checks that the sorts carry model indexes along with their rows.
    const QPersistentModelIndex second = f.results.list().index(1, 2);
    f.editor.sortSelection(1);
    // Rows that compare equal keep their order, so the Size sort leaves the paths as they were
    // added.
    QCOMPARE(f.column(2), texts({"/1", "/2", "/3"}));
    // Two clicks on Path: the first sorts ascending, which changes nothing here, and the second
    // sorts descending.
    f.editor.sortSelection(2);
    f.editor.sortSelection(2);
    QCOMPARE(f.column(2), texts({"/3", "/2", "/1"}));
    // "/2" stays in the middle in both orders, so the persistent index still names it at row 1.
    QCOMPARE(second.row(), 1);
    QCOMPARE(second.data().toString(), QStringLiteral("/2"));
}

QTEST_GUILESS_MAIN(TestCompareRows)
#include "TestCompareRows.moc"

// SPDX-License-Identifier: MIT
// The file-types text and the extension test.
#include "engine/walk/FileTypeFilter.h"

#include <QTest>

using namespace mff;

// Checks the two functions row by row: each _data slot declares the columns and fills the rows,
// and its partner slot fetches one row per run.
class TestFileTypeFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void indexOf_data();
    void indexOf();
};

void TestFileTypeFilter::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("filter");
    QTest::newRow("the usual list") << QStringLiteral("pdf;bmp;zip;db;jpg")
                                    << QStringList{QStringLiteral(".PDF"), QStringLiteral(".BMP"),
                                                   QStringLiteral(".ZIP"), QStringLiteral(".DB"),
                                                   QStringLiteral(".JPG")};
    QTest::newRow("blanks around every part are dropped")
        << QStringLiteral("  pdf ;\tbmp  ") << QStringList{QStringLiteral(".PDF"), QStringLiteral(".BMP")};
    QTest::newRow("empty parts add nothing") << QStringLiteral(";;jpg; ;") << QStringList{QStringLiteral(".JPG")};
    QTest::newRow("only separators and blanks") << QStringLiteral(" ; ; ") << QStringList{};
    // A null QString turns into an empty std::string, which yields no entries at all.
    QTest::newRow("empty text") << QString() << QStringList{};
    // A dot is always put in front of each part, so a typed dot doubles: ".pdf" becomes "..PDF".
    QTest::newRow("a typed dot is kept") << QStringLiteral(".pdf") << QStringList{QStringLiteral("..PDF")};
    QTest::newRow("duplicates stay") << QStringLiteral("jpg;JPG")
                                     << QStringList{QStringLiteral(".JPG"), QStringLiteral(".JPG")};
    // "été" becomes ".éTé": only the ASCII t is upper-cased, and the accented letters stay as they
    // are.
    QTest::newRow("only ASCII letters change case")
        << QStringLiteral("\u00e9t\u00e9") << QStringList{QStringLiteral(".\u00e9T\u00e9")};
}

void TestFileTypeFilter::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, filter);
    QStringList got;
    // Each element the split returns is turned back into a QString, so QCOMPARE matches the whole
    // list, order included.
    for (const std::string& element : SplitFileTypes(";", text.toStdString()))
        got << QString::fromStdString(element);
    QCOMPARE(got, filter);
}

void TestFileTypeFilter::indexOf_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("position");
    QTest::newRow("lower case matches") << QStringLiteral(".pdf") << 0;
    QTest::newRow("mixed case matches") << QStringLiteral(".Bmp") << 1;
    // An empty extension gives -1 rather than matching an entry.
    QTest::newRow("no extension matches nothing") << QString() << -1;
    // The filter holds ".PDF", ".BMP" and ".*", and ".jpg" equals none of them, so -1.
    QTest::newRow("an asterisk is no wildcard") << QStringLiteral(".jpg") << -1;
}

void TestFileTypeFilter::indexOf()
{
    QFETCH(QString, extension);
    QFETCH(int, position);
    // The three parts sit at positions 0, 1 and 2, the numbers the rows expect.
    const ArrOfStr filter = SplitFileTypes(";", "pdf;bmp;*");
    QCOMPARE(IndexOfFileType(extension.toStdString(), filter), position);
}

QTEST_GUILESS_MAIN(TestFileTypeFilter)
#include "TestFileTypeFilter.moc"

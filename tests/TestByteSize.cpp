// SPDX-License-Identifier: MIT
// The recoverable size as the summary row writes it.
#include "engine/run/ByteSize.h"

#include <QTest>

using namespace mff;

// Table-driven checks of FormatByteSize, fed through long double.
class TestByteSize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data();
    void format();
};

// The singular "byte" is used for 0 alone; a figure of 1000 or more in its unit switches to three
// significant digits in E notation, as 1023 gives 1.02E3 bytes and 1048575 gives 1.02E3 Kb, while
// 10000 / 1024 = 9.765... rounds to 9.77 Kb.
void TestByteSize::format_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero is singular") << 0.0 << QStringLiteral("0 byte");
    QTest::newRow("one byte is plural") << 1.0 << QStringLiteral("1 bytes");
    QTest::newRow("512") << 512.0 << QStringLiteral("512 bytes");
    QTest::newRow("999 stays plain") << 999.0 << QStringLiteral("999 bytes");
    QTest::newRow("1000 goes scientific") << 1000.0 << QStringLiteral("1E3 bytes");
    QTest::newRow("1005 rounds half up") << 1005.0 << QStringLiteral("1.01E3 bytes");
    QTest::newRow("1023") << 1023.0 << QStringLiteral("1.02E3 bytes");
    QTest::newRow("1024 is one Kb") << 1024.0 << QStringLiteral("1 Kb");
    QTest::newRow("1536") << 1536.0 << QStringLiteral("1.5 Kb");
    QTest::newRow("10000") << 10000.0 << QStringLiteral("9.77 Kb");
    QTest::newRow("just below a Mb") << 1048575.0 << QStringLiteral("1.02E3 Kb");
    QTest::newRow("3.5 Gb") << 3.5 * 1073741824.0 << QStringLiteral("3.5 Gb");
    QTest::newRow("5 Tb") << 5497558138880.0 << QStringLiteral("5 Tb");
    QTest::newRow("a large Tb count") << 1099511627776.0 * 123456.0 << QStringLiteral("1.23E5 Tb");
}

void TestByteSize::format()
{
    QFETCH(double, bytes);
    QFETCH(QString, text);
    // Inputs come from double, so each row uses values a double holds exactly; 5 Tb is 5 × 2^40 =
    // 5497558138880.
    QCOMPARE(QString::fromStdString(FormatByteSize(static_cast<long double>(bytes))), text);
}

QTEST_GUILESS_MAIN(TestByteSize)
#include "TestByteSize.moc"

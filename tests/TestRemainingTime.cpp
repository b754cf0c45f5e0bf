// SPDX-License-Identifier: MIT
// The remaining-time estimate: its 250 ms gate and the breakdown into
// 360-day years, 30-day months, days, hours, minutes and seconds.
#include "engine/run/RemainingTime.h"

#include <QTest>

using namespace mff;

class TestRemainingTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void padWithZeros_data();
    void padWithZeros();
    void firstCallGivesNoEstimate();
    void gate_data();
    void gate();
    void breakdown_data();
    void breakdown();
};

// The rows show that the width is only a minimum: 123 stays whole, and -5 at width 2 comes out as
// "-5", not "-05".
void TestRemainingTime::padWithZeros_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("7") << 7 << 2 << QStringLiteral("07");
    QTest::newRow("0") << 0 << 2 << QStringLiteral("00");
    QTest::newRow("45") << 45 << 2 << QStringLiteral("45");
    QTest::newRow("123 is not cut") << 123 << 2 << QStringLiteral("123");
    QTest::newRow("-5 keeps its sign") << -5 << 2 << QStringLiteral("-5");
    QTest::newRow("-30") << -30 << 2 << QStringLiteral("-30");
}

void TestRemainingTime::padWithZeros()
{
    QFETCH(int, number);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PadWithZeros(number, width)), text);
}

// The first call only starts the timing, so even after 100 s with a tenth done it returns the
// no-estimate text.
void TestRemainingTime::firstCallGivesNoEstimate()
{
    ManualClock clock(5000);
    TStimazioni estimator(clock);
    clock.advance(100'000); // the count pass does not count
    QCOMPARE(estimator.EstimateRemaining(1e6L, 1e7L), std::string(TStimazioni::kNoEstimate));
}

// A gap equal to 250 ms repeats the last text, and one millisecond more recomputes it.
void TestRemainingTime::gate_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("recomputed");
    QTest::newRow("exactly 250 ms keeps the last text") << 250 << false;
    QTest::newRow("251 ms recomputes") << 251 << true;
}

void TestRemainingTime::gate()
{
    QFETCH(int, gapMs);
    QFETCH(bool, recomputed);
    ManualClock clock(5000);
    TStimazioni estimator(clock);
    estimator.EstimateRemaining(1, 100);
    clock.advance(2000);
    // 1e6 of 1e7 done in 2 s leaves 9e6 at 5e5 per second, so the estimate is 18 s.
    const std::string first = estimator.EstimateRemaining(1'000'000, 10'000'000);
    QCOMPARE(first, std::string("00/00/00 00:00:18"));
    clock.advance(gapMs);
    // At 9e6 done the estimate would differ, so a changed text shows that it was recomputed.
    const std::string second = estimator.EstimateRemaining(9'000'000, 10'000'000);
    QCOMPARE(second != first, recomputed);
}

// Each text is (total - processed) * elapsed seconds / processed, split into fields. For example,
// 1e3 of 1e8 in 10 s gives 999990 s, which is 11 days of 86400 s plus 13 h, 46 min and 30 s.
void TestRemainingTime::breakdown_data()
{
    QTest::addColumn<double>("processed");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("18 seconds") << 1e6 << 1e7 << 2000 << QStringLiteral("00/00/00 00:00:18");
    QTest::newRow("eleven days") << 1000.0 << 1e8 << 10000 << QStringLiteral("00/00/11 13:46:30");
    // 40000000 s is one 31104000 s year, three 2592000 s months, twelve days, 23 h, 6 min and 40
    // s.
    QTest::newRow("a year, three months, twelve days")
        << 1.0 << 40000001.0 << 1000 << QStringLiteral("01/03/12 23:06:40");
    QTest::newRow("all done gives the no-estimate text") << 5e6 << 5e6 << 1000 << QStringLiteral("00/00/00 00:00:00");
    // -3e5 * 100 / 1e6 = -30, and the sign lands only in the seconds field.
    QTest::newRow("files grew: negative seconds") << 1e6 << 7e5 << 100000 << QStringLiteral("00/00/00 00:00:-30");
    // The year field is not clipped to two digits.
    QTest::newRow("over 99 years keeps every digit")
        << 1.0 << (123.0 * 31104000.0 + 1.0) << 1000 << QStringLiteral("123/00/00 00:00:00");
}

void TestRemainingTime::breakdown()
{
    QFETCH(double, processed);
    QFETCH(double, total);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);
    ManualClock clock(5000);
    TStimazioni estimator(clock);
    // The (1, 1) call only starts the clock, so elapsedMs is the whole measured time.
    estimator.EstimateRemaining(1, 1);
    clock.advance(elapsedMs);
    QCOMPARE(QString::fromStdString(estimator.EstimateRemaining(processed, total)), text);
}

QTEST_GUILESS_MAIN(TestRemainingTime)
#include "TestRemainingTime.moc"

// SPDX-License-Identifier: MIT
// The status panels' half-second throttle, and the rows of the Stop command
// and of an escaped error.
#include "reporting/Activity.h"
#include "tests/support/RecordingView.h"

#include <QTest>

using namespace mff;
using mff::test::RecordingView;

// Drives Activity against a RecordingView and a ManualClock, so every text that reaches a panel is
// recorded and time moves only when the test moves it.
class TestActivity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void throttle_data();
    void throttle();
    void panelsDoNotHoldEachOtherBack();
    void resetLetsTheNextTextThroughAtOnce();
    void directTextDoesNotDelayThrottledOnes();
    void stopCommand_data();
    void stopCommand();
    void escapedError_data();
    void escapedError();
};

// The throttle is strict: a second text on the same panel needs a gap of more than 500 ms, so a
// gap of exactly 500 is dropped and 501 is shown.
void TestActivity::throttle_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a second text within 500 ms is dropped") << 100 << false;
    QTest::newRow("exactly 500 ms later is still dropped") << 500 << false;
    QTest::newRow("501 ms later is shown") << 501 << true;
}

void TestActivity::throttle()
{
    QFETCH(int, gapMs);
    QFETCH(bool, shown);
    RecordingView view;
    ManualClock clock(10'000);
    Activity activity(view, clock);
    activity.ShowStatus(2, "first");
    clock.advance(gapMs);
    activity.ShowStatus(2, "second");
    // panelTexts keeps every text sent to the view, so a dropped text shows as the count staying
    // at one.
    QCOMPARE(view.panelTexts.size(), shown ? 2u : 1u);
    QCOMPARE(view.panelTexts.back().second, shown ? std::string("second") : std::string("first"));
}

// Each panel has its own window: "b" on panel 0 goes through 10 ms after "a", but "c" on panel 2
// is only 20 ms after "a" and is dropped, leaving two texts.
void TestActivity::panelsDoNotHoldEachOtherBack()
{
    RecordingView view;
    ManualClock clock(10'000);
    Activity activity(view, clock);
    activity.ShowStatus(2, "a");
    clock.advance(10);
    activity.ShowStatus(0, "b");
    clock.advance(10);
    activity.ShowStatus(2, "c");
    QCOMPARE(view.panelTexts.size(), 2u);
    QCOMPARE(view.panelTexts[1], std::make_pair(0, std::string("b")));
}

void TestActivity::resetLetsTheNextTextThroughAtOnce()
{
    RecordingView view;
    ManualClock clock(10'000);
    Activity activity(view, clock);
    activity.ShowStatus(2, "before");
    // Resetting the throttle lets "after" through only 1 ms after "before".
    activity.resetStatusThrottle();
    clock.advance(1);
    activity.ShowStatus(2, "after");
    QCOMPARE(view.panelTexts.back().second, std::string("after"));
}

// setStatusDirect writes at once without opening the panel's window: "next", 1 ms later, still
// shows, giving two texts.
void TestActivity::directTextDoesNotDelayThrottledOnes()
{
    RecordingView view;
    ManualClock clock(10'000);
    Activity activity(view, clock);
    activity.setStatusDirect(2, "Ready!");
    clock.advance(1);
    activity.ShowStatus(2, "next");
    QCOMPARE(view.panelTexts.size(), 2u);
}

// Shared with escapedError: the comment column quotes the current operation only when one is under
// way, and is empty otherwise.
void TestActivity::stopCommand_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("comment");
    QTest::newRow("nothing under way: empty comment") << QString() << QString();
    QTest::newRow("an operation under way is quoted")
        << QStringLiteral("Processing file /a/b") << QStringLiteral("Operation: Processing file /a/b");
}

void TestActivity::stopCommand()
{
    QFETCH(QString, operation);
    QFETCH(QString, comment);
    RecordingView view;
    ManualClock clock;
    Activity activity(view, clock);
    activity.setCurrentOperation(operation.toStdString());
    // requestStop both sets the stop flag and logs exactly one warning row, with no file.
    activity.requestStop();
    QVERIFY(activity.StopRequested());
    QCOMPARE(view.rows.size(), 1u);
    QCOMPARE(view.rows[0].level, LogLevel::Warning);
    QCOMPARE(view.rows[0].info, std::string("Stop button pressed..."));
    QCOMPARE(view.rows[0].file, std::string());
    QCOMPARE(view.rows[0].comment, comment.toStdString());
}

void TestActivity::escapedError_data()
{
    // The same rows serve here; escapedError builds its expected comment with "Last operation: "
    // in place of "Operation: ".
    stopCommand_data();
}

void TestActivity::escapedError()
{
    QFETCH(QString, operation);
    QFETCH(QString, comment);
    RecordingView view;
    ManualClock clock;
    Activity activity(view, clock);
    activity.setCurrentOperation(operation.toStdString());
    // An escaped error becomes one warning row with "WARNING: " before its text and, unlike the
    // Stop command, leaves StopRequested false.
    activity.logEscapedError("disk on fire");
    QCOMPARE(view.rows.size(), 1u);
    QCOMPARE(view.rows[0].level, LogLevel::Warning);
    QCOMPARE(view.rows[0].info, std::string("WARNING: disk on fire"));
    QCOMPARE(view.rows[0].comment, comment.isEmpty() ? std::string() : "Last operation: " + operation.toStdString());
    QVERIFY(!activity.StopRequested());
}

QTEST_GUILESS_MAIN(TestActivity)
#include "TestActivity.moc"

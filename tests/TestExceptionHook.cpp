// SPDX-License-Identifier: MIT
// Errors that escape an event handler: the hook's event, box and end of the
// program, switching it off and on, and on the main window one "WARNING: "
// row per error, also in the middle of a search run. Handlers called by a
// signal catch their own errors and hand them to the same hook.
#include "tests/TestMainWindowFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestTree.h"
#include "ui/GuardedHandler.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

using namespace mff;
using mff::test::ScriptedDialogs;
using mff::test::TestTree;
using mff::test::WindowFixture;

namespace {

// Throws from a handler run by the event loop, and lets the loop run it.
void throwFromAHandler(const char* message)
{
    QObject context;
    QTimer::singleShot(0, &context, [message] { throw std::runtime_error(message); });
    QTest::qWait(20);
}

struct Calls
{
    std::vector<std::string> order;
    std::vector<std::string> infos;
    TExceptions* sender = nullptr;
    QString boxTitle;
    QString boxText;
};

void record(TExceptions& hook, ScriptedDialogs& dialogs, Calls& calls)
{
    hook.setOnException([&calls](TExceptions* sender, const std::string& info) {
        calls.order.push_back("event");
        calls.infos.push_back(info);
        calls.sender = sender;
    });
    dialogs.onWarning = [&calls](const QString& title, const QString& text) {
        calls.order.push_back("box");
        calls.boxTitle = title;
        calls.boxText = text;
    };
    hook.setTerminate([&calls] { calls.order.push_back("terminate"); });
}

} // namespace

class TestExceptionHook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hookSettings_data();
    void hookSettings();
    void switchedOffAndOn();
    void destroyedHookIsLeftAlone();
    void oneWarningRowPerError();
    void anErrorDuringARunLeavesTheRunGoing();
    void aGuardedHandlerHandsItsErrorToTheHook_data();
    void aGuardedHandlerHandsItsErrorToTheHook();
    void anUnwritableSettingsStoreIsOneWarningRow();
};

void TestExceptionHook::hookSettings_data()
{
    QTest::addColumn<bool>("withEvent");
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<QString>("order");
    QTest::newRow("as on the main window: the event only") << true << false << false << QStringLiteral("event");
    QTest::newRow("with the box") << true << true << false << QStringLiteral("event,box");
    QTest::newRow("with the box and the end of the program")
        << true << true << true << QStringLiteral("event,box,terminate");
    QTest::newRow("no event and no box: swallowed") << false << false << false << QString();
}

void TestExceptionHook::hookSettings()
{
    QFETCH(bool, withEvent);
    QFETCH(bool, box);
    QFETCH(bool, terminate);
    QFETCH(QString, order);
    ScriptedDialogs dialogs;
    TExceptions hook(dialogs);
    QVERIFY(hook.Activation());
    QVERIFY(!hook.TermineSiErreur());
    QVERIFY(hook.AfficheMessage());
    Calls calls;
    record(hook, dialogs, calls);
    if (!withEvent)
        hook.setOnException({});
    hook.setAfficheMessage(box);
    hook.setTermineSiErreur(terminate);

    throwFromAHandler("x");
    QStringList seen;
    for (const std::string& step : calls.order)
        seen << QString::fromStdString(step);
    QCOMPARE(seen.join(QLatin1Char(',')), order);
    if (withEvent) {
        QCOMPARE(calls.infos, std::vector<std::string>{"x"});
        QCOMPARE(calls.sender, &hook);
    }
    if (box) {
        QCOMPARE(calls.boxTitle, QStringLiteral("MorvaneFilesFinder"));
        QCOMPARE(calls.boxText, QStringLiteral("ATTENTION !!!\n\r\n\rx\n\r\n\r"
                                               "Veuillez contacter votre administrateur informatique."));
    }
}

void TestExceptionHook::switchedOffAndOn()
{
    ScriptedDialogs dialogs;
    TExceptions hook(dialogs);
    Calls calls;
    record(hook, dialogs, calls);
    hook.setAfficheMessage(false);
    hook.setActivation(false);
    QCOMPARE(Application::instance()->exceptionHook(), nullptr);
    hook.setActivation(true);
    QCOMPARE(Application::instance()->exceptionHook(), &hook);
    throwFromAHandler("again");
    QCOMPARE(calls.infos, std::vector<std::string>{"again"});
}

void TestExceptionHook::destroyedHookIsLeftAlone()
{
    ScriptedDialogs dialogs;
    auto hook = std::make_unique<TExceptions>(dialogs);
    QCOMPARE(Application::instance()->exceptionHook(), hook.get());
    hook.reset();
    QCOMPARE(Application::instance()->exceptionHook(), nullptr);
}

void TestExceptionHook::oneWarningRowPerError()
{
    WindowFixture f;
    throwFromAHandler("disk on fire");
    QCOMPARE(f.form->log().rowCount(), 2);
    QCOMPARE(f.lastRow().level, LogLevel::Warning);
    QCOMPARE(f.lastRow().info, std::string("WARNING: disk on fire"));
    QCOMPARE(f.lastRow().comment, std::string());

    f.form->activity().setCurrentOperation("Processing file /a/b");
    throwFromAHandler("again");
    QCOMPARE(f.form->log().rowCount(), 3);
    QCOMPARE(f.lastRow().comment, std::string("Last operation: Processing file /a/b"));
}

void TestExceptionHook::anErrorDuringARunLeavesTheRunGoing()
{
    WindowFixture f;
    TestTree tree;
    tree.file("a/x.txt", "same");
    tree.file("b/y.txt", "same");
    f.form->folderList().setEntries({tree.root()});
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    // Thrown by a handler of the window's while the search waits at a
    // folder: the search goes on from there.
    f.searchActingAt(tree.root(), [&] {
        bool thrown = false;
        QTimer::singleShot(0, f.form.get(), [&thrown] {
            thrown = true;
            throw std::runtime_error("in the middle");
        });
        QTRY_VERIFY(thrown);
    });
    std::vector<std::string> warnings;
    for (const LogRow& row : f.form->log().rows())
        if (row.info.rfind("WARNING: ", 0) == 0)
            warnings.push_back(row.info);
    QCOMPARE(warnings, std::vector<std::string>{"WARNING: in the middle"});
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
    QCOMPARE(f.form->results().tree().groupCount(), 1);
}

void TestExceptionHook::aGuardedHandlerHandsItsErrorToTheHook_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("reported");
    QTest::newRow("a standard exception gives its message") << true << QStringLiteral("slot on fire");
    QTest::newRow("anything else is an unknown error") << false << QStringLiteral("Unknown error");
}

void TestExceptionHook::aGuardedHandlerHandsItsErrorToTheHook()
{
    QFETCH(bool, standard);
    QFETCH(QString, reported);
    ScriptedDialogs dialogs;
    TExceptions hook(dialogs);
    Calls calls;
    record(hook, dialogs, calls);
    hook.setAfficheMessage(false);
    QPushButton button;
    int calledAfter = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, guarded(&button, [standard](bool) {
        if (standard)
            throw std::runtime_error("slot on fire");
        throw 42;
    }));
    QObject::connect(&button, &QPushButton::clicked, &button, [&calledAfter] { ++calledAfter; });
    // Called straight from the signal, with no event delivery around it:
    // the error must not leave click().
    button.click();
    QCOMPARE(calls.infos, std::vector<std::string>{reported.toStdString()});
    // The signal went on to the next handler.
    QCOMPARE(calledAfter, 1);
}

void TestExceptionHook::anUnwritableSettingsStoreIsOneWarningRow()
{
    WindowFixture f;
    TestTree tree;
    tree.file("a/x.txt", "same");
    tree.file("b/y.txt", "same");
    // A folder where the store's file should be: every write fails.
    QVERIFY(QDir().mkpath(f.iniPath()));
    f.form->folderList().setEntries({tree.root()});
    f.child<QLineEdit>("eFilesTypes")->setText(QStringLiteral("txt"));
    f.child<QPushButton>("BitBtn1")->click();
    QCOMPARE(f.lastRow().info, std::string("WARNING: Failed to set data for 'Files types'"));
    QCOMPARE(f.lastRow().level, LogLevel::Warning);
    // The run ended where the store failed, and is not left marked as
    // under way: once the store can be written, Start works again.
    QVERIFY(!f.form->searchRun().state().SearchInProgress);
    QVERIFY(QDir(f.iniPath()).removeRecursively());
    f.search();
    QCOMPARE(f.lastRow().info, std::string("Ready!"));
    QCOMPARE(f.form->results().tree().groupCount(), 1);
}

MFF_WINDOW_TEST_MAIN(TestExceptionHook)
#include "TestExceptionHook.moc"

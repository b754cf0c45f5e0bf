// SPDX-License-Identifier: MIT
// How the search's reports reach the window's thread: in the order they were
// made, with a bounded queue that holds a fast search back, and a window
// going away that leaves no search waiting.
#include "tests/support/RecordingView.h"
#include "ui/RunRelay.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace mff;
using mff::test::RecordingView;

namespace {

// Waits on the condition without letting the event loop run: the window's
// thread is busy elsewhere meanwhile.
bool waitWithoutEvents(const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

} // namespace

class TestRunRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsKeepTheirOrderAcrossThreads();
    void aFullQueueHoldsTheSearchBack();
    void closingReleasesAWaitingSearch();
};

void TestRunRelay::reportsKeepTheirOrderAcrossThreads()
{
    ReportQueue queue;
    RecordingView target;
    QueuedActivityView view(queue, target);
    constexpr int kRows = 3 * static_cast<int>(ReportQueue::kCapacity);
    std::thread search([&view] {
        for (int i = 0; i < kRows; ++i) {
            view.appendLogRow({{}, LogLevel::Information, std::to_string(i), {}, {}});
            // A bar at the same place again is not worth a step.
            view.setProgressPosition(ProgressBarId::Overall, i / 1000);
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(target.rows.size(), std::size_t(kRows), 30000);
    search.join();
    for (int i = 0; i < kRows; ++i)
        QCOMPARE(target.rows[std::size_t(i)].info, std::to_string(i));
    QCOMPARE(target.positions(ProgressBarId::Overall).size(), std::size_t(kRows / 1000 + 1));

    // A row of the window's own thread comes after all that came before it,
    // at once.
    std::thread([&view] { view.appendLogRow({{}, LogLevel::Information, "from the search", {}, {}}); }).join();
    view.appendLogRow({{}, LogLevel::Warning, "from the window", {}, {}});
    QCOMPARE(target.rows.size(), std::size_t(kRows + 2));
    QCOMPARE(target.rows.back().info, std::string("from the window"));
    QCOMPARE(target.rows[std::size_t(kRows)].info, std::string("from the search"));
}

void TestRunRelay::aFullQueueHoldsTheSearchBack()
{
    ReportQueue queue;
    std::atomic<int> posted{0};
    int ran = 0;
    std::thread search([&] {
        for (std::size_t i = 0; i < ReportQueue::kCapacity + 10; ++i) {
            queue.post([&ran] { ++ran; });
            ++posted;
        }
    });
    // The window's thread takes nothing: the search stops at the bound.
    QVERIFY(waitWithoutEvents([&] { return posted == int(ReportQueue::kCapacity); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCOMPARE(posted.load(), int(ReportQueue::kCapacity));
    QCOMPARE(ran, 0);
    queue.drain();
    search.join();
    queue.drain();
    QCOMPARE(ran, int(ReportQueue::kCapacity) + 10);
}

void TestRunRelay::closingReleasesAWaitingSearch()
{
    std::atomic<int> posted{0};
    std::thread search;
    {
        ReportQueue queue;
        search = std::thread([&] {
            for (std::size_t i = 0; i < 2 * ReportQueue::kCapacity; ++i) {
                queue.post([] {});
                ++posted;
            }
        });
        QVERIFY(waitWithoutEvents([&] { return posted == int(ReportQueue::kCapacity); }));
        // What the window no longer shows is dropped, and the search goes
        // on to its end.
        queue.close();
        search.join();
    }
    QCOMPARE(posted.load(), int(2 * ReportQueue::kCapacity));
}

QTEST_MAIN(TestRunRelay)
#include "TestRunRelay.moc"

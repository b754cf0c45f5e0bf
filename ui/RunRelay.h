// SPDX-License-Identifier: MIT
#pragma once

// How the search, on a thread of its own, reaches the window: every report
// (a log row, a panel text, a bar, a recorded duplicate) becomes a step in
// one queue that the window's thread runs in the order the steps came. The
// queue is bounded: a search that reports faster than the window can take
// waits for it, so memory stays flat however large the tree.
//
// A report made on the window's own thread runs at once, after whatever the
// queue still holds, so the window's commands keep seeing their rows where
// they expect them.

#include "engine/run/DuplicateRecorder.h"
#include "reporting/ActivityView.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace mff {

class ReportQueue : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void()>;

    // Steps held at most before a reporting thread waits.
    static constexpr std::size_t kCapacity = 4096;
    // The longest the window's thread spends on the queue before it lets
    // other events (input, painting) through.
    static constexpr int kSliceMs = 20;
    // Reports are gathered this long before the window's thread wakes for
    // them: the window shows them no more often anyway, and a wake-up per
    // report costs the search a share of the processor.
    static constexpr int kGatherMs = 10;

    explicit ReportQueue(QObject* parent = nullptr);
    ~ReportQueue() override;

    // From any thread.
    void post(Step step);
    // Runs every step held, on the window's thread.
    void drain();
    // From here on steps are dropped and no thread waits: the window is
    // going away.
    void close();

private:
    void drainSlice();
    // On the window's thread, once reports came into an empty queue.
    void gather();
    bool onOwnThread() const;

    std::mutex m_mutex;
    std::condition_variable m_roomLeft;
    std::deque<Step> m_steps;
    bool m_wakeUpPosted = false;
    bool m_closed = false;
    // Only touched on the window's thread.
    bool m_draining = false;
    QTimer m_gathering;
};

// An ActivityView whose calls reach another one on the window's thread.
class QueuedActivityView final : public ActivityView
{
public:
    QueuedActivityView(ReportQueue& queue, ActivityView& target) : m_queue(queue), m_target(target) {}

    void appendLogRow(const LogRow& row) override;
    void setPanelText(int panel, const std::string& text) override;
    void setProgressPosition(ProgressBarId bar, int position) override;
    void setProgressVisible(bool visible) override;

private:
    ReportQueue& m_queue;
    ActivityView& m_target;
    // The positions last passed on: the same one again is not queued.
    std::array<std::atomic<int>, 2> m_lastPositions{{-1, -1}};
};

// A DuplicateRecorder whose records reach the results on the window's thread.
class QueuedRecorder final : public DuplicateRecorder
{
public:
    QueuedRecorder(ReportQueue& queue, DuplicateRecorder& target) : m_queue(queue), m_target(target) {}

    void clearResults() override;
    void EnsureRootNode() override;
    // Whether a duplicate was recorded since the results were last cleared
    // through this recorder: the results themselves may be behind.
    bool rootHasChild() const override { return m_recorded.load(); }
    void RecordDuplicate(const std::string& signature, const RecordedFile& current, const RecordedFile& first,
                         std::int64_t currentFileSize) override;
    void RecordListedFolder(const ListedFolder& folder) override;
    void recordingEnded() override;

private:
    ReportQueue& m_queue;
    DuplicateRecorder& m_target;
    std::atomic<bool> m_recorded{false};
};

} // namespace mff

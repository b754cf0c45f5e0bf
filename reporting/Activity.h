// SPDX-License-Identifier: MIT
#pragma once

// The activity state shared by every part of the program: the log, the three
// status panels with their half-second throttle, the text of the operation
// under way and the stop request. One instance lives as long as the window
// (or the scanner) that owns it.
//
// The search reports from a thread of its own while the front end asks it to
// stop from its thread: the stop request is atomic, the operation text and
// the throttle are guarded, and the view is called without a lock held, so a
// view must take rows from any thread (the window queues them to its own).

#include "reporting/ActivityView.h"
#include "reporting/Clock.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace mff {

class Activity
{
public:
    static constexpr int kPanelCount = 3;
    static constexpr long double kStatusIntervalMs = 500.0L;

    Activity(ActivityView& view, Clock& clock);

    void AddLogEntry(LogLevel level, const std::string& info, const std::string& file = {},
                     const std::string& comment = {});

    // Throttled: at most one text per panel every 500 ms gets through.
    void ShowStatus(int panel, const std::string& text);
    // Whether ShowStatus on this panel would be let through now; lets callers
    // skip building a text that would be dropped.
    bool statusDue(int panel);
    // Sets a panel's text at once, without touching the throttle.
    void setStatusDirect(int panel, const std::string& text);
    void resetStatusThrottle();

    void setProgressPosition(ProgressBarId bar, int position) { m_view.setProgressPosition(bar, position); }
    void setProgressVisible(bool visible) { m_view.setProgressVisible(visible); }

    bool StopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    void setStopRequested(bool requested) { m_stopRequested.store(requested, std::memory_order_release); }
    std::string CurrentOperation() const;
    void setCurrentOperation(std::string text);

    // The Stop command: raises the flag and logs the request.
    void requestStop();
    // Logs an error that escaped an event handler.
    void logEscapedError(const std::string& message);

    Clock& clock() { return m_clock; }
    ActivityView& view() { return m_view; }

    // Time-of-day text for the log's Time column; replaceable for tests.
    void setTimeSource(std::function<std::string()> source) { m_timeSource = std::move(source); }

private:
    ActivityView& m_view;
    Clock& m_clock;
    // Guards the throttle and the operation text.
    mutable std::mutex m_mutex;
    std::array<long double, kPanelCount> m_panelLastUpdate{};
    std::atomic<bool> m_stopRequested{false};
    std::string m_currentOperation;
    std::function<std::string()> m_timeSource;
};

std::string currentTimeOfDay();

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The activity state shared by every part of the program: the log, the three
// status panels with their half-second throttle, the text of the operation
// under way and the stop request. One instance lives as long as the window
// (or the scanner) that owns it.

#include "reporting/ActivityView.h"
#include "reporting/Clock.h"

#include <array>
#include <functional>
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

    // Throttled: at most one text per panel every 500 ms gets through, and
    // only then are pending events pumped.
    void ShowStatus(int panel, const std::string& text);
    // Whether ShowStatus on this panel would be let through now; lets callers
    // skip building a text that would be dropped.
    bool statusDue(int panel);
    // Sets a panel's text at once, without touching the throttle.
    void setStatusDirect(int panel, const std::string& text);
    void resetStatusThrottle();

    void setProgressPosition(ProgressBarId bar, int position) { m_view.setProgressPosition(bar, position); }
    void setProgressVisible(bool visible) { m_view.setProgressVisible(visible); }

    // Application.ProcessMessages.
    void processMessages() { m_view.processEvents(); }

    bool StopRequested() const { return m_stopRequested; }
    void setStopRequested(bool requested) { m_stopRequested = requested; }
    const std::string& CurrentOperation() const { return m_currentOperation; }
    void setCurrentOperation(std::string text) { m_currentOperation = std::move(text); }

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
    std::array<long double, kPanelCount> m_panelLastUpdate{};
    bool m_stopRequested = false;
    std::string m_currentOperation;
    std::function<std::string()> m_timeSource;
};

std::string currentTimeOfDay();

} // namespace mff

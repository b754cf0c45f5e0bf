// SPDX-License-Identifier: MIT
#include "reporting/Activity.h"

#include <ctime>

namespace mff {

// Returns a fixed name for each of the four levels; the trailing return covers a value cast from
// outside the enum's range, which no case matches.
const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Ready:
        return "Ready";
    case LogLevel::Information:
        return "Information";
    case LogLevel::Warning:
        return "Warning";
    case LogLevel::Error:
        return "Error";
    }
    return "Unknown";
}

std::string currentTimeOfDay()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant form, so the search thread and the front end can both stamp
    // rows without sharing one static tm buffer.
    localtime_r(&now, &local);
    // Sixteen bytes hold the eight characters of HH:MM:SS and the terminator with room to spare.
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

Activity::Activity(ActivityView& view, Clock& clock) : m_view(view), m_clock(clock), m_timeSource(currentTimeOfDay) {}

void Activity::AddLogEntry(LogLevel level, const std::string& info, const std::string& file, const std::string& comment)
{
    LogRow row;
    row.time = m_timeSource();
    row.level = level;
    row.info = info;
    row.file = file;
    row.comment = comment;
    m_view.appendLogRow(row);
}

std::string Activity::CurrentOperation() const
{
    const std::lock_guard lock(m_mutex);
    return m_currentOperation;
}

void Activity::setCurrentOperation(std::string text)
{
    {
        const std::lock_guard lock(m_mutex);
        // The text is stored under the lock, but the view is told only after the lock is released,
        // so a view that calls CurrentOperation from operationChanged does not block on this
        // non-recursive mutex.
        m_currentOperation = text;
    }
    m_view.operationChanged(text);
}

bool Activity::statusDue(int panel)
{
    if (panel < 0 || panel >= kPanelCount)
        return false;
    const std::lock_guard lock(m_mutex);
    // This applies the same test as ShowStatus but records no time, so a true answer reserves
    // nothing, and the later ShowStatus checks again.
    return m_clock.nowMs() - m_panelLastUpdate[static_cast<size_t>(panel)] > kStatusIntervalMs;
}

void Activity::ShowStatus(int panel, const std::string& text)
{
    if (panel < 0 || panel >= kPanelCount)
        return;
    {
        // The clock is read before the lock is taken, which keeps the virtual call out of the
        // guarded section.
        const long double now = m_clock.nowMs();
        const std::lock_guard lock(m_mutex);
        auto& last = m_panelLastUpdate[static_cast<size_t>(panel)];
        // Example: with the last update at 1,000 ms, a call at 1,500 ms gives 500, which is not
        // above the interval, so it is dropped. A call at 1,501 ms passes and becomes the new last
        // time.
        if (now - last <= kStatusIntervalMs)
            return;
        last = now;
    }
    // Only texts that passed the throttle reach the view, and again no lock is held.
    m_view.setPanelText(panel, text);
}

void Activity::setStatusDirect(int panel, const std::string& text)
{
    if (panel < 0 || panel >= kPanelCount)
        return;
    m_view.setPanelText(panel, text);
}

void Activity::resetStatusThrottle()
{
    const std::lock_guard lock(m_mutex);
    // Zeroing the stamps makes every panel due at once, because any clock reading above 500 ms
    // then clears the interval.
    m_panelLastUpdate.fill(0.0L);
}

void Activity::requestStop()
{
    // The flag is raised before anything is logged, so the search thread can see the stop while
    // the log row is still being built.
    setStopRequested(true);
    const std::string operation = CurrentOperation();
    if (!operation.empty())
        AddLogEntry(LogLevel::Warning, "Stop button pressed...", {}, "Operation: " + operation);
    else
        AddLogEntry(LogLevel::Warning, "Stop button pressed...");
}

void Activity::logEscapedError(const std::string& message)
{
    const std::string operation = CurrentOperation();
    if (!operation.empty())
        AddLogEntry(LogLevel::Warning, "WARNING: " + message, {}, "Last operation: " + operation);
    else
        AddLogEntry(LogLevel::Warning, "WARNING: " + message);
}

} // namespace mff

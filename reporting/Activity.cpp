// SPDX-License-Identifier: MIT
#include "reporting/Activity.h"

#include <ctime>

namespace mff {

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
    localtime_r(&now, &local);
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

bool Activity::statusDue(int panel)
{
    if (panel < 0 || panel >= kPanelCount)
        return false;
    return m_clock.nowMs() - m_panelLastUpdate[static_cast<size_t>(panel)] > kStatusIntervalMs;
}

void Activity::ShowStatus(int panel, const std::string& text)
{
    if (panel < 0 || panel >= kPanelCount)
        return;
    const long double now = m_clock.nowMs();
    auto& last = m_panelLastUpdate[static_cast<size_t>(panel)];
    if (now - last > kStatusIntervalMs) {
        last = now;
        m_view.setPanelText(panel, text);
        m_view.processEvents();
    }
}

void Activity::setStatusDirect(int panel, const std::string& text)
{
    if (panel < 0 || panel >= kPanelCount)
        return;
    m_view.setPanelText(panel, text);
}

void Activity::resetStatusThrottle()
{
    m_panelLastUpdate.fill(0.0L);
}

void Activity::requestStop()
{
    m_stopRequested = true;
    if (!m_currentOperation.empty())
        AddLogEntry(LogLevel::Warning, "Stop button pressed...", {}, "Operation: " + m_currentOperation);
    else
        AddLogEntry(LogLevel::Warning, "Stop button pressed...");
}

void Activity::logEscapedError(const std::string& message)
{
    if (!m_currentOperation.empty())
        AddLogEntry(LogLevel::Warning, "WARNING: " + message, {}, "Last operation: " + m_currentOperation);
    else
        AddLogEntry(LogLevel::Warning, "WARNING: " + message);
}

} // namespace mff

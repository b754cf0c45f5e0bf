// SPDX-License-Identifier: MIT
#pragma once

// What the reporting layer needs from a front end: somewhere to put log rows,
// status-panel texts and progress positions, and a way to let pending events
// run. The window implements it with widgets, the scanner with a terminal.

#include "reporting/LogLevel.h"

#include <string>

namespace mff {

struct LogRow
{
    std::string time; // time of day, HH:MM:SS
    LogLevel level = LogLevel::Information;
    std::string info;
    std::string file; // raw path bytes, or empty
    std::string comment;
};

enum class ProgressBarId
{
    Overall = 1, // ProgressBar1: hash pass, then the release of the index
    File = 2,    // ProgressBar2: position within the file being hashed
};

class ActivityView
{
public:
    virtual ~ActivityView() = default;

    virtual void appendLogRow(const LogRow& row) = 0;
    virtual void setPanelText(int panel, const std::string& text) = 0;
    virtual void setProgressPosition(ProgressBarId bar, int position) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // Let pending window messages (or signals, for the scanner) be handled.
    virtual void processEvents() = 0;
};

// For callers that want the engine's work but none of its reports.
class NullActivityView : public ActivityView
{
public:
    void appendLogRow(const LogRow&) override {}
    void setPanelText(int, const std::string&) override {}
    void setProgressPosition(ProgressBarId, int) override {}
    void setProgressVisible(bool) override {}
    void processEvents() override {}
};

} // namespace mff

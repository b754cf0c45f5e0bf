// SPDX-License-Identifier: MIT
#pragma once

// What the reporting layer needs from a front end: somewhere to put log rows,
// status-panel texts and progress positions. The window implements it with
// widgets, the scanner with a terminal. The search calls it from its own
// thread, the front end from its own: an implementation takes calls from any
// thread, in the order each thread makes them.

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
    // The text of the operation under way changed; nothing shows it, but an
    // observer may follow the run by it.
    virtual void operationChanged(const std::string& text) { (void)text; }
};

// For callers that want the engine's work but none of its reports.
class NullActivityView : public ActivityView
{
public:
    void appendLogRow(const LogRow&) override {}
    void setPanelText(int, const std::string&) override {}
    void setProgressPosition(ProgressBarId, int) override {}
    void setProgressVisible(bool) override {}
};

} // namespace mff

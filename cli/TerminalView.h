// SPDX-License-Identifier: MIT
#pragma once

// The scanner's ActivityView: every log row becomes one tab-separated line on
// standard error, and on a terminal a single progress line (overall
// percentage, remaining time, current path) is redrawn in place, at most
// twice a second. The search writes from its thread and the scanner from
// the main one: every call takes the view's lock.

#include "reporting/ActivityView.h"
#include "reporting/Clock.h"

#include <functional>
#include <mutex>
#include <string>

namespace mff {

// The bytes with control characters and backslashes written as C escapes, so
// that a path holding a newline or a tab cannot break a line in two. Other
// bytes, those of non-UTF-8 names included, pass unchanged.
std::string escapeForLine(const std::string& text);

class TerminalView final : public ActivityView
{
public:
    static constexpr long double kRedrawIntervalMs = 500.0L;

    // fd: where the rows go (standard error). showProgress: draw the progress
    // line; only sensible on a terminal.
    TerminalView(int fd, bool showProgress, Clock& clock);
    ~TerminalView() override;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    void appendLogRow(const LogRow& row) override;
    void setPanelText(int panel, const std::string& text) override;
    void setProgressPosition(ProgressBarId bar, int position) override;
    void setProgressVisible(bool visible) override;

    // Draws the progress line again if it changed and is due: the scanner
    // calls it while it waits for the search.
    void refresh();
    // Sees every row before it is written.
    void setRowObserver(std::function<void(const LogRow&)> observer) { m_rowObserver = std::move(observer); }

    // A line of the scanner's own (a warning), kept clear of the progress line.
    void writeNote(const std::string& line);

private:
    void redrawIfDue();
    std::string progressLine() const;
    std::string eraseText() const;
    void writeOut(const std::string& bytes);

    std::mutex m_mutex;
    int m_fd;
    bool m_showProgress;
    Clock& m_clock;
    std::function<void(const LogRow&)> m_rowObserver;

    bool m_visible = false;
    bool m_dirty = false;
    long double m_lastDraw = 0;
    // Columns taken by the progress line on screen now; 0 when none is shown.
    std::size_t m_drawnColumns = 0;
    int m_overall = 0;
    std::string m_remaining;
    std::string m_current;
};

} // namespace mff

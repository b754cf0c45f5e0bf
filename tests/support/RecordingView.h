// SPDX-License-Identifier: MIT
#pragma once

// An ActivityView that keeps everything it is shown, for assertions, and
// runs a test's own code at every report, so that a test can act at a chosen
// moment of a run (a stop, a file changed) on the run's own thread.

#include "reporting/ActivityView.h"

#include <functional>
#include <string>
#include <vector>

namespace mff::test {

struct ProgressStep
{
    ProgressBarId bar;
    int position;
};

class RecordingView : public ActivityView
{
public:
    void appendLogRow(const LogRow& row) override;
    void setPanelText(int panel, const std::string& text) override;
    void setProgressPosition(ProgressBarId bar, int position) override;
    void setProgressVisible(bool visible) override;
    void operationChanged(const std::string& text) override;

    // Rows' info texts, in order.
    std::vector<std::string> infos() const;
    std::vector<int> positions(ProgressBarId bar) const;

    std::vector<LogRow> rows;
    std::vector<std::pair<int, std::string>> panelTexts;
    std::vector<ProgressStep> progress;
    std::vector<bool> visibility;
    // Runs after every report; may be replaced by a test at any time.
    std::function<void()> onReport;

private:
    void reported();
};

} // namespace mff::test

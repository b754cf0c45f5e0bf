// SPDX-License-Identifier: MIT
#pragma once

// An ActivityView that keeps everything it is shown, for assertions, and
// runs a test's own code where the window would pump events.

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
    void appendLogRow(const LogRow& row) override { rows.push_back(row); }
    void setPanelText(int panel, const std::string& text) override;
    void setProgressPosition(ProgressBarId bar, int position) override { progress.push_back({bar, position}); }
    void setProgressVisible(bool visible) override { visibility.push_back(visible); }
    void processEvents() override;

    // Rows' info texts, in order.
    std::vector<std::string> infos() const;
    std::vector<int> positions(ProgressBarId bar) const;

    std::vector<LogRow> rows;
    std::vector<std::pair<int, std::string>> panelTexts;
    std::vector<ProgressStep> progress;
    std::vector<bool> visibility;
    int pumps = 0;
    // Runs at every pump; may be replaced by a test at any time.
    std::function<void()> onPump;
};

} // namespace mff::test

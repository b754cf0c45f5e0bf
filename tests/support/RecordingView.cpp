// SPDX-License-Identifier: MIT
#include "tests/support/RecordingView.h"

namespace mff::test {

void RecordingView::appendLogRow(const LogRow& row)
{
    rows.push_back(row);
    reported();
}

void RecordingView::setPanelText(int panel, const std::string& text)
{
    panelTexts.emplace_back(panel, text);
    reported();
}

void RecordingView::setProgressPosition(ProgressBarId bar, int position)
{
    progress.push_back({bar, position});
    reported();
}

void RecordingView::setProgressVisible(bool visible)
{
    visibility.push_back(visible);
    reported();
}

// The text is not kept; only the hook runs.
void RecordingView::operationChanged(const std::string& /*text*/)
{
    reported();
}

// Each report method ends here after storing what it was shown, so the hook already finds that
// report in the recorded vectors. The hook can be replaced from inside itself; a copy is called
// for that reason.
void RecordingView::reported()
{
    // A copy: the hook may replace itself.
    if (const std::function<void()> hook = onReport)
        hook();
}

std::vector<std::string> RecordingView::infos() const
{
    std::vector<std::string> out;
    for (const LogRow& row : rows)
        out.push_back(row.info);
    return out;
}

// Positions of one bar in the order they were set; steps of other bars are skipped.
std::vector<int> RecordingView::positions(ProgressBarId bar) const
{
    std::vector<int> out;
    for (const ProgressStep& step : progress)
        if (step.bar == bar)
            out.push_back(step.position);
    return out;
}

} // namespace mff::test

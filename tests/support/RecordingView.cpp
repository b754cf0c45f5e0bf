// SPDX-License-Identifier: MIT
#include "tests/support/RecordingView.h"

namespace mff::test {

void RecordingView::setPanelText(int panel, const std::string& text)
{
    panelTexts.emplace_back(panel, text);
}

void RecordingView::processEvents()
{
    ++pumps;
    if (onPump)
        onPump();
}

std::vector<std::string> RecordingView::infos() const
{
    std::vector<std::string> out;
    for (const LogRow& row : rows)
        out.push_back(row.info);
    return out;
}

std::vector<int> RecordingView::positions(ProgressBarId bar) const
{
    std::vector<int> out;
    for (const ProgressStep& step : progress)
        if (step.bar == bar)
            out.push_back(step.position);
    return out;
}

} // namespace mff::test

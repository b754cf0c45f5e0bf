// SPDX-License-Identifier: MIT
#pragma once

// The activity reports as the window shows them: log rows in lvLog, the
// three panels of StatusBar1, ProgressBar1 and ProgressBar2. Called on the
// window's thread only; the search's reports reach it through a RunRelay.
//
// A search run sets progress positions at every 64 KiB piece and panel
// texts several times a second, and repainting a bar or a label at each
// change costs as much as hashing the piece. So every value is kept at
// once, exactly as set, and the widgets take the latest values at most
// every kRepaintIntervalMs.

#include "reporting/ActivityView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>

class QProgressBar;

namespace mff {

class HintedView;
class LogModel;
class StatusPanel;

class WindowActivityView : public QObject, public ActivityView
{
    Q_OBJECT

public:
    static constexpr int kRepaintIntervalMs = 50;

    struct Widgets
    {
        LogModel* log = nullptr;
        HintedView* logView = nullptr;
        std::array<StatusPanel*, 3> panels{};
        QProgressBar* overall = nullptr;
        QProgressBar* file = nullptr;
    };

    explicit WindowActivityView(QObject* parent = nullptr);
    void attach(const Widgets& widgets);

    void appendLogRow(const LogRow& row) override;
    void setPanelText(int panel, const std::string& text) override;
    void setProgressPosition(ProgressBarId bar, int position) override;
    void setProgressVisible(bool visible) override;

    // The values as last set, whether or not the widgets show them yet.
    QString panelText(int panel) const;
    int progressPosition(ProgressBarId bar) const;
    // Hands the latest values to the widgets now.
    void flush();

private:
    void schedule();

    Widgets m_widgets;
    std::array<QString, 3> m_panelTexts;
    std::array<bool, 3> m_panelDirty{};
    std::array<int, 2> m_positions{};
    std::array<bool, 2> m_positionDirty{};
    bool m_scrollLog = false;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/WindowActivityView.h"

#include "ui/DisplayText.h"
#include "ui/HintedView.h"
#include "ui/LogModel.h"
#include "ui/StatusPanel.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <algorithm>

namespace mff {

namespace {

// Maps a bar to its index in m_positions and m_positionDirty: Overall to 0 and every other bar to
// 1, which flush reads as the file bar in bars[1].
std::size_t barSlot(ProgressBarId bar)
{
    return bar == ProgressBarId::Overall ? 0 : 1;
}

} // namespace

WindowActivityView::WindowActivityView(QObject* parent) : QObject(parent)
{
    // Single-shot, so at most one flush is pending; flush stops it, and the next change schedules
    // again.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &WindowActivityView::flush);
    // Started here so that the first schedule measures the interval from construction.
    m_sinceFlush.start();
}

void WindowActivityView::attach(const Widgets& widgets)
{
    m_widgets = widgets;
}

void WindowActivityView::appendLogRow(const LogRow& row)
{
    if (m_widgets.log)
        m_widgets.log->appendRow(row);
    // The scroll waits for flush, so a burst of rows scrolls only once.
    m_scrollLog = true;
    schedule();
}

void WindowActivityView::setPanelText(int panel, const std::string& text)
{
    if (panel < 0 || panel >= int(m_panelTexts.size()))
        return;
    m_panelTexts[std::size_t(panel)] = displayText(text);
    m_panelDirty[std::size_t(panel)] = true;
    schedule();
}

void WindowActivityView::setProgressPosition(ProgressBarId bar, int position)
{
    const std::size_t slot = barSlot(bar);
    // An unchanged value is dropped unless a flush for that bar is already pending.
    if (m_positions[slot] == position && !m_positionDirty[slot])
        return;
    m_positions[slot] = position;
    m_positionDirty[slot] = true;
    schedule();
}

void WindowActivityView::setProgressVisible(bool visible)
{
    // Flushes first, so bars that are shown again display the latest positions rather than older
    // ones.
    flush();
    if (m_widgets.overall)
        m_widgets.overall->setVisible(visible);
    if (m_widgets.file)
        m_widgets.file->setVisible(visible);
}

QString WindowActivityView::panelText(int panel) const
{
    if (panel < 0 || panel >= int(m_panelTexts.size()))
        return {};
    return m_panelTexts[std::size_t(panel)];
}

int WindowActivityView::progressPosition(ProgressBarId bar) const
{
    return m_positions[barSlot(bar)];
}

void WindowActivityView::schedule()
{
    if (m_flushTimer.isActive())
        return;
    // Waits out the rest of the interval since the last flush. With 20 ms elapsed the timer fires
    // in 30 ms; past 50 ms, the wait clamps to 0.
    const qint64 wait = std::max<qint64>(0, kRepaintIntervalMs - m_sinceFlush.elapsed());
    m_flushTimer.start(int(wait));
}

void WindowActivityView::flush()
{
    m_flushTimer.stop();
    // Restarted on direct calls too, so the next scheduled flush comes at least kRepaintIntervalMs
    // later.
    m_sinceFlush.restart();
    for (std::size_t i = 0; i < m_panelTexts.size(); ++i) {
        if (m_panelDirty[i] && m_widgets.panels[i])
            m_widgets.panels[i]->setText(m_panelTexts[i]);
        // Flags clear even when no widget is attached, so values set before attach show only once
        // they are set again.
        m_panelDirty[i] = false;
    }
    QProgressBar* bars[] = {m_widgets.overall, m_widgets.file};
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        if (m_positionDirty[i] && bars[i])
            bars[i]->setValue(m_positions[i]);
        m_positionDirty[i] = false;
    }
    if (m_scrollLog && m_widgets.logView) {
        m_widgets.logView->flushLayout();
        m_widgets.logView->scrollToBottom();
    }
    m_scrollLog = false;
}

} // namespace mff

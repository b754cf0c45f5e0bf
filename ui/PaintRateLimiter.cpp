// SPDX-License-Identifier: MIT
#include "ui/PaintRateLimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace mff {

PaintRateLimiter::PaintRateLimiter(QWidget* window) : QObject(window), m_window(window)
{
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, &PaintRateLimiter::releaseHeldRepaint);
    m_sincePaint.start();
    window->installEventFilter(this);
}

void PaintRateLimiter::setActive(bool active)
{
    m_active = active;
    if (!active)
        releaseHeldRepaint();
}

qint64 PaintRateLimiter::intervalMs() const
{
    return std::max(kMinIntervalMs, kCostFactor * m_lastCostNs / 1'000'000);
}

void PaintRateLimiter::releaseHeldRepaint()
{
    m_releaseTimer.stop();
    if (!m_held)
        return;
    m_held = false;
    // Qt's repaint manager posts no further request while it believes one
    // is on its way, so the one held back must be sent again.
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool PaintRateLimiter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_painting)
        return false;
    if (m_active && m_sincePaint.elapsed() < intervalMs()) {
        m_held = true;
        if (!m_releaseTimer.isActive())
            m_releaseTimer.start(int(std::max<qint64>(0, intervalMs() - m_sincePaint.elapsed())));
        return true;
    }
    // Deliver it here, to learn what a repaint costs.
    m_painting = true;
    QElapsedTimer cost;
    cost.start();
    static_cast<QObject*>(m_window)->event(event);
    m_lastCostNs = cost.nsecsElapsed();
    m_painting = false;
    m_sincePaint.restart();
    return true;
}

} // namespace mff

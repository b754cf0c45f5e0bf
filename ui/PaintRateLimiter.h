// SPDX-License-Identifier: MIT
#pragma once

// Bounds how often a window repaints while a long operation pumps events.
// The operation lets the event loop turn thousands of times a second, and
// Qt repaints every changed widget at each turn; painting the window then
// costs more than the work itself. While active, a repaint that comes
// sooner than the bound is held back and done once the bound has passed,
// with whatever has changed meanwhile. The bound grows with the cost of a
// repaint, so that repainting never takes more than a small share of the
// time.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace mff {

class PaintRateLimiter : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMinIntervalMs = 50;
    static constexpr qint64 kCostFactor = 20;

    explicit PaintRateLimiter(QWidget* window);

    // Turning it off sends any held-back repaint at once.
    void setActive(bool active);
    bool isActive() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseHeldRepaint();
    qint64 intervalMs() const;

    QWidget* m_window;
    bool m_active = false;
    bool m_painting = false;
    bool m_held = false;
    qint64 m_lastCostNs = 0;
    QElapsedTimer m_sincePaint;
    QTimer m_releaseTimer;
};

// Holds a limiter active for a scope.
class ScopedPaintRate
{
public:
    explicit ScopedPaintRate(PaintRateLimiter& limiter) : m_limiter(limiter), m_was(limiter.isActive())
    {
        m_limiter.setActive(true);
    }
    ~ScopedPaintRate() { m_limiter.setActive(m_was); }
    ScopedPaintRate(const ScopedPaintRate&) = delete;
    ScopedPaintRate& operator=(const ScopedPaintRate&) = delete;

private:
    PaintRateLimiter& m_limiter;
    bool m_was;
};

} // namespace mff

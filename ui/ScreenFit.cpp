// SPDX-License-Identifier: MIT
#include "ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace mff {

namespace {

// The frame is not known before the window manager has framed the window:
// room for a title bar and borders at any usual scale.
constexpr int kFrameWidthAllowance = 16;
constexpr int kFrameHeightAllowance = 48;

const QScreen* screenOf(const QWidget& window)
{
    if (window.isVisible()) {
        if (const QScreen* at = QGuiApplication::screenAt(window.frameGeometry().center()))
            return at;
    }
    if (const QWidget* parent = window.parentWidget()) {
        if (const QScreen* at = parent->window()->screen())
            return at;
    }
    if (const QScreen* own = window.screen())
        return own;
    return QGuiApplication::primaryScreen();
}

// When the frame arrives depends on the window manager: a few looks, the
// last well after any usual one has framed the window.
constexpr int kFrameLooksMs[] = {0, 150, 600};

class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QWidget& window) : QObject(&window), m_window(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show) {
            for (const int delay : kFrameLooksMs) {
                QTimer::singleShot(delay, &m_window, [window = &m_window] {
                    if (window->isVisible())
                        keepOnScreen(*window);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

QPoint placedInside(QRect frame, const QRect& area)
{
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    // The title bar and the left edge win over the others: they are what
    // moves and closes the window.
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame.topLeft();
}

} // namespace

QRect availableArea(const QWidget& window)
{
    const QScreen* screen = screenOf(window);
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize frameExtent(const QWidget& window)
{
    const QSize real = window.frameGeometry().size() - window.geometry().size();
    if (window.isVisible() && (real.width() > 0 || real.height() > 0))
        return real;
    return real.expandedTo(QSize(kFrameWidthAllowance, kFrameHeightAllowance));
}

QSize roomFor(const QWidget& window)
{
    return (availableArea(window).size() - frameExtent(window)).expandedTo(QSize(1, 1));
}

void fitIntoScreen(QWidget& window, QSize wanted)
{
    if (!wanted.isValid())
        wanted = window.size();
    const QRect area = availableArea(window);
    const QSize frame = frameExtent(window);
    const QSize size = wanted.boundedTo(area.size() - frame);
    window.resize(size);
    QRect frameRect(QPoint(0, 0), window.size() + frame);
    frameRect.moveCenter(area.center());
    window.move(placedInside(frameRect, area));
}

void keepOnScreen(QWidget& window)
{
    const QRect area = availableArea(window);
    const QSize frame = frameExtent(window);
    const QSize size = window.size().boundedTo(area.size() - frame);
    if (size != window.size())
        window.resize(size);
    const QRect frameRect(window.frameGeometry().topLeft(), window.size() + frame);
    const QPoint inside = placedInside(frameRect, area);
    if (inside != frameRect.topLeft())
        window.move(inside);
}

} // namespace mff

namespace mff {

void keepOnScreenWhenShown(QWidget& window)
{
    new ShowWatcher(window);
}

} // namespace mff

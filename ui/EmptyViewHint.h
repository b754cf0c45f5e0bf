// SPDX-License-Identifier: MIT
#pragma once

// The hint painted in an empty tree or list: a pale, bold, centred sentence
// at the largest point size from 1 to 150 that fits the view.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;
class QPalette;
class QPaintDevice;
class QRect;

namespace mff {

struct TextExtent
{
    int width = 0;
    int height = 0;
};

class EmptyViewHint
{
public:
    static constexpr int kFirstPointSize = 8;
    static constexpr int kLargestPointSize = 150;

    static QString text();
    static QColor color() { return QColor(187, 221, 221); }
    static QFont font(int pointSize);

    // The size search: grow from 9 while the text fits and the size is at
    // most 150, then shrink until it fits. 0 when no size from 1 fits.
    static int choosePointSize(QSize view, const std::function<TextExtent(int pointSize)>& measure);

    // Fills viewRect white and draws the text centred in it, at the size
    // chosen for its size on this device. The choice is kept for the last
    // view size, so repaints of an unchanged view measure nothing. Under a
    // dark palette the fill is its base and the text its placeholder colour.
    void paint(QPainter& painter, const QRect& viewRect, QPaintDevice* device, const QPalette& palette);

    // The fill and the text colour for this palette.
    static QColor background(const QPalette& palette);
    static QColor textColor(const QPalette& palette);

    // The size and extent chosen for the last painted view; for tests.
    int lastPointSize() const { return m_pointSize; }

private:
    QSize m_size;
    int m_dpi = 0;
    int m_pointSize = 0;
    TextExtent m_extent;
};

} // namespace mff

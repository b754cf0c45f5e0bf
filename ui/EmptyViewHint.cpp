// SPDX-License-Identifier: MIT
#include "ui/EmptyViewHint.h"

#include "ui/PaletteTone.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

namespace mff {

QString EmptyViewHint::text()
{
    return QStringLiteral("   Drag'n drop directories here to find identical files by comparing their content   ");
}

QFont EmptyViewHint::font(int pointSize)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}

// Grows from 9 until a size does not fit or passes 150, then steps down to the first size that
// fits. Example: if 20 fits and 21 does not, growth stops at 21 and 20 is returned; if 150 fits,
// 151 ends growth and 150 is returned; if 9 fails, 8 down to 1 are tried.
int EmptyViewHint::choosePointSize(QSize view, const std::function<TextExtent(int pointSize)>& measure)
{
    auto fits = [&](const TextExtent& e) { return e.width <= view.width() && e.height <= view.height(); };
    int size = kFirstPointSize;
    TextExtent extent;
    do {
        ++size;
        extent = measure(size);
    } while (fits(extent) && size <= kLargestPointSize);
    while (size > 1) {
        --size;
        if (fits(measure(size)))
            return size;
    }
    return 0;
}

QColor EmptyViewHint::background(const QPalette& palette)
{
    // Light palettes keep the white fill whatever their base colour.
    return isDarkPalette(palette) ? palette.color(QPalette::Base) : QColor(Qt::white);
}

QColor EmptyViewHint::textColor(const QPalette& palette)
{
    return isDarkPalette(palette) ? palette.color(QPalette::PlaceholderText) : color();
}

void EmptyViewHint::paint(QPainter& painter, const QRect& viewRect, QPaintDevice* device, const QPalette& palette)
{
    painter.fillRect(viewRect, background(palette));
    // Without a device the dpi is 0; a change of dpi, as on another screen, forces a new measure
    // even when the view size is the same.
    const int dpi = device ? device->logicalDpiY() : 0;
    if (viewRect.size() != m_size || dpi != m_dpi) {
        m_size = viewRect.size();
        m_dpi = dpi;
        const QString hint = text();
        auto measure = [&](int pointSize) {
            const QFontMetrics metrics(font(pointSize), device);
            return TextExtent{metrics.horizontalAdvance(hint), metrics.height()};
        };
        m_pointSize = choosePointSize(m_size, measure);
        m_extent = m_pointSize > 0 ? measure(m_pointSize) : TextExtent{};
    }
    // When no size fits, only the fill is painted.
    if (m_pointSize <= 0)
        return;
    // The chosen size fits the view, so the offsets are not negative: a 400-wide view and 300-wide
    // text give x = left + 50.
    const int x = viewRect.left() + (viewRect.width() - m_extent.width) / 2;
    const int y = viewRect.top() + (viewRect.height() - m_extent.height) / 2;
    painter.save();
    painter.setFont(font(m_pointSize));
    painter.setPen(textColor(palette));
    painter.drawText(QRect(x, y, m_extent.width, m_extent.height), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text());
    painter.restore();
}

} // namespace mff

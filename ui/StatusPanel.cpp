// SPDX-License-Identifier: MIT
#include "ui/StatusPanel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace mff {

StatusPanel::StatusPanel(Qt::Alignment alignment, QWidget* parent) : QFrame(parent), m_alignment(alignment)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // An ignored horizontal policy lets the layout give the panel any width, so a long text never
    // widens the bar.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusPanel::setText(const QString& text)
{
    // Setting the same text again causes no repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

namespace {

// Blank space between the panel's frame and its text, on each side.
constexpr int kTextMargin = 3;

} // namespace

void StatusPanel::setWidthToFit(const QString& sample, int minimum)
{
    m_widthSample = sample;
    m_minimumWidth = minimum;
    applyFittedWidth();
}

void StatusPanel::applyFittedWidth()
{
    // Without setWidthToFit the width stays under the layout's control.
    if (m_widthSample.isEmpty() && m_minimumWidth == 0)
        return;
    // Frame width on both sides: an advance of 80.2 becomes 81, plus 6 of margin and a frame of 4
    // gives 91; a minimum of 100 would win.
    const int frame = width() - contentsRect().width();
    // The exact advance, rounded up: elision compares the text's real width.
    const int advance = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_widthSample)));
    const int needed = advance + 2 * kTextMargin + frame;
    setFixedWidth(std::max(m_minimumWidth, needed));
}

void StatusPanel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The advance and the frame depend on font and style, so the fixed width is computed again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyFittedWidth();
}

QRect StatusPanel::textArea() const
{
    return contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
}

QSize StatusPanel::sizeHint() const
{
    // Ten average characters, plus the frame and 2 pixels on each side.
    const int margin = 2 * (frameWidth() + 2);
    return QSize(fontMetrics().averageCharWidth() * 10 + margin, fontMetrics().height() + margin);
}

QSize StatusPanel::minimumSizeHint() const
{
    // A zero minimum width lets the panel shrink completely; the text is elided instead.
    return QSize(0, sizeHint().height());
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = textArea();
    // Elided again at each paint, to the current width of the text area.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width());
    painter.drawText(area, int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

} // namespace mff

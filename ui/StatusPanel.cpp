#include "ui/StatusPanel.h"

#include <QPainter>

namespace mff {

StatusPanel::StatusPanel(Qt::Alignment alignment, QWidget* parent) : QFrame(parent), m_alignment(alignment)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusPanel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QSize StatusPanel::sizeHint() const
{
    const int margin = 2 * (frameWidth() + 2);
    return QSize(fontMetrics().averageCharWidth() * 10 + margin, fontMetrics().height() + margin);
}

QSize StatusPanel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void StatusPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(3, 0, -3, 0);
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, area.width());
    painter.drawText(area, int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

} // namespace mff

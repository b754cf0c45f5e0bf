#pragma once

// One panel of the status bar. Long texts (paths) are elided in the middle
// instead of widening the bar, and setting a text only schedules a repaint:
// no text layout, no geometry update.

#include <QFrame>
#include <QString>

namespace mff {

class StatusPanel : public QFrame
{
    Q_OBJECT

public:
    explicit StatusPanel(Qt::Alignment alignment, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment;
};

} // namespace mff

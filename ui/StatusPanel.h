// SPDX-License-Identifier: MIT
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

    // Fixes the panel's width to show sample whole in the panel's font, and
    // at least minimum; followed again when the font changes.
    void setWidthToFit(const QString& sample, int minimum);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFittedWidth();
    QRect textArea() const;

    QString m_text;
    QString m_widthSample;
    int m_minimumWidth = 0;
    Qt::Alignment m_alignment;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/TLinkLabelQbx.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace mff {

QString TLinkLabelQbx::defaultAddress()
{
    return QStringLiteral("https://halvorix.example/morvane");
}

TLinkLabelQbx::TLinkLabelQbx(QWidget* owner) : QLabel(owner)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::blue);
    // The inactive window frame's colour of the platform this label comes
    // from; Qt has no such role, so the inactive group's window colour.
    colours.setColor(QPalette::Window, colours.color(QPalette::Inactive, QPalette::Window));
    setPalette(colours);
    setAutoFillBackground(true);
    QFont f = font();
    f.setBold(true);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setText(defaultAddress());
}

void TLinkLabelQbx::Clic()
{
    QDesktopServices::openUrl(QUrl(text()));
}

void TLinkLabelQbx::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Clic();
}

} // namespace mff

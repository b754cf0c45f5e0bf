// SPDX-License-Identifier: MIT
#include "ui/Icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources of a static library must be registered by name from outside any
// namespace.
static void registerIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace mff::Icons {

namespace {

// Rendered here rather than left to Qt's SVG icon plugin, so the pictures
// show even where that plugin is not installed.
QIcon fromSvg(const char* name)
{
    static const bool registered = (registerIconResources(), true);
    (void)registered;
    QSvgRenderer renderer(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"));
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QList<QIcon> imageList1()
{
    return {fromSvg("tick"), fromSvg("arrows"), fromSvg("note"), fromSvg("info")};
}

QList<QIcon> imageList2()
{
    return {fromSvg("tick"), fromSvg("info"), fromSvg("warning"), fromSvg("error")};
}

QIcon stopSign()
{
    return fromSvg("stop");
}

QIcon padlock()
{
    return fromSvg("lock");
}

} // namespace mff::Icons

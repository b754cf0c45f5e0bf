// SPDX-License-Identifier: MIT
#include "ui/AboutBox.h"

#include "ui/QrCode.h"
#include "ui/ScreenFit.h"
#include "ui/TLinkLabelQbx.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace mff {

// Qt::Tool gives the box a tool window's frame, and the fixed-size hint asks the window system for
// no resize handle; with setFixedSize below, the box keeps its 409 by 186 pixels.
TForm4::TForm4(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint)
{
    // The object names let findChild reach the widgets by them.
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Morvane Files Finder"));
    setModal(true);

    m_link = new TLinkLabelQbx(this);
    m_link->setObjectName(QStringLiteral("LinkLabelQbx1"));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setFixedSize(117, 117);
    image->setAlignment(Qt::AlignCenter);
    // The QR code encodes the link's own text, drawn 111 pixels square and centred in the
    // 117-pixel label, which leaves a 3-pixel margin on each side.
    image->setPixmap(QPixmap::fromImage(renderQrCode(m_link->text(), kPictureSide)));

    auto* name = new QLabel(QStringLiteral("Morvane Files Finder"), this);
    name->setObjectName(QStringLiteral("Label1"));
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setStyleHint(QFont::SansSerif);
    nameFont.setPointSize(12);
    nameFont.setBold(true);
    name->setFont(nameFont);

    auto* version = new QLabel(QStringLiteral("Version ") + QStringLiteral(MFF_VERSION), this);
    version->setObjectName(QStringLiteral("Label3"));

    auto* maker = new QLabel(QStringLiteral("Halvorix"), this);
    maker->setObjectName(QStringLiteral("Label2"));
    QFont makerFont = font();
    makerFont.setPointSize(10);
    makerFont.setBold(true);
    maker->setFont(makerFont);

    auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(maker);
    texts->addWidget(m_link);
    texts->addStretch();
    texts->addWidget(ok, 0, Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);

    setFixedSize(409, 186);
    keepOnScreenWhenShown(*this);
}

void TForm4::keyPressEvent(QKeyEvent* event)
{
    // Esc with no modifier is accepted here, so neither QDialog nor the parent gets it; with a
    // modifier it goes on to QDialog as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace mff

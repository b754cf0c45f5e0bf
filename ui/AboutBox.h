// SPDX-License-Identifier: MIT
#pragma once

// The about box (Form4): the program's name and version, its maker, a QR
// code of the web address, and the address as a link.

#include <QDialog>

class QLabel;
class QPushButton;

namespace mff {

class TLinkLabelQbx;

class TForm4 : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kPictureSide = 111;

    explicit TForm4(QWidget* parent = nullptr);

    TLinkLabelQbx* LinkLabelQbx1() const { return m_link; }

protected:
    // Only OK, Enter and the close box close the box; it has no cancel
    // button, so Esc does nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    TLinkLabelQbx* m_link = nullptr;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// A label that looks and acts like a web link: blue, bold, underlined, a
// hand pointer, and a click opens its own caption in the web browser.

#include <QLabel>

namespace mff {

class TLinkLabelQbx : public QLabel
{
    Q_OBJECT

public:
    static QString defaultAddress();

    explicit TLinkLabelQbx(QWidget* owner = nullptr);

public Q_SLOTS:
    // Opens the caption with the desktop's handler for it; a failure to
    // open shows nothing.
    void Clic();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// A QR code picture of a text, drawn with libqrencode.

#include <QImage>
#include <QString>

namespace mff {

// A black-and-white square image of the given side holding the QR code of
// text (with its quiet zone), or a null image when the text cannot be
// encoded.
QImage renderQrCode(const QString& text, int side);

} // namespace mff

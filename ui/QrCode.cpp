// SPDX-License-Identifier: MIT
#include "ui/QrCode.h"

#include <memory>
#include <qrencode.h>

namespace mff {

namespace {

struct QrCodeFree
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// Modules of white border around the code that readers need.
constexpr int kQuietZone = 2;

} // namespace

QImage renderQrCode(const QString& text, int side)
{
    const QByteArray utf8 = text.toUtf8();
    // The text is encoded as UTF-8 bytes. Version 0 lets the library choose the size, and medium
    // error correction is used. The unique_ptr frees the code on every return.
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width + 2 * kQuietZone;
    // The scale is whole pixels per module. For example, a code of width 25 with side 200 gives 29
    // modules, scale 6 and an offset of 13 + 12 = 25.
    const int scale = side / modules;
    if (scale < 1)
        return {};
    QImage image(side, side, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    const int offset = (side - modules * scale) / 2 + kQuietZone * scale;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each byte marks a dark module.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    image.setPixel(offset + x * scale + dx, offset + y * scale + dy, 1);
        }
    }
    return image;
}

} // namespace mff

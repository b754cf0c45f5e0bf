// SPDX-License-Identifier: MIT
// The about box and its link label.
#include "tests/TestMainWindowFixture.h"
#include "ui/AboutBox.h"
#include "ui/QrCode.h"
#include "ui/TLinkLabelQbx.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

using namespace mff;

namespace {

// Registered as the handler for the https scheme, so a link click is recorded instead of leaving
// the test; open must be a slot because QDesktopServices calls the handler by its method name.
class UrlRecorder : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

public:
    // Every URL passed to open, in the order it arrived; the link test expects exactly one.
    QList<QUrl> opened;
};

} // namespace

class TestAboutBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contents();
    void linkLooksAndOpens();
    void enterClosesAndEscDoesNot();
    void qrCodeOfTheAddress();
};

// Checks the dialog as built, without showing it: object names, its fixed size, and the picture
// label, which is six pixels wider and taller than the pixmap it holds.
void TestAboutBox::contents()
{
    TForm4 box;
    QCOMPARE(box.objectName(), QStringLiteral("Form4"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Morvane Files Finder"));
    QVERIFY(box.isHidden());
    QCOMPARE(box.size(), QSize(409, 186));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Morvane Files Finder"));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("Halvorix"));
    QVERIFY(box.findChild<QLabel*>(QStringLiteral("Label3"))->text().contains(QStringLiteral(MFF_VERSION)));
    const QLabel* image = box.findChild<QLabel*>(QStringLiteral("Image1"));
    QCOMPARE(image->size(), QSize(117, 117));
    QCOMPARE(image->pixmap().size(), QSize(111, 111));
}

void TestAboutBox::linkLooksAndOpens()
{
    UrlRecorder recorder;
    // Route https links to the recorder by slot name, so clicking the label records the URL rather
    // than opening it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    TForm4 box;
    box.show();
    TLinkLabelQbx* link = box.LinkLabelQbx1();
    QCOMPARE(link->objectName(), QStringLiteral("LinkLabelQbx1"));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(link->font().bold());
    QVERIFY(link->font().underline());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(link, Qt::LeftButton);
    // The label's own text is the URL it opens, and the box stays open after the click.
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(link->text())});
    QVERIFY(box.isVisible());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Esc is no way out of this dialog: only Return closes it, and it then closes as accepted.
void TestAboutBox::enterClosesAndEscDoesNot()
{
    TForm4 box;
    box.show();
    // Key clicks are sent only once the window is exposed, so the dialog can receive them.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(box.isVisible());
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void TestAboutBox::qrCodeOfTheAddress()
{
    // The code is rendered at the side the about box uses for its picture, 111 pixels.
    const QImage code = renderQrCode(TLinkLabelQbx::defaultAddress(), TForm4::kPictureSide);
    QCOMPARE(code.size(), QSize(111, 111));
    // The three finder squares: dark corners of the code, and a light quiet
    // zone around it.
    int dark = 0;
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            dark += code.pixelColor(x, y) == Qt::black;
    // The test does not read the symbol; it bounds the dark share of the 12321 pixels between one
    // fifth and four fifths, 2464 < dark < 9856.
    QVERIFY(dark > 111 * 111 / 5 && dark < 111 * 111 * 4 / 5);
    // The top-left pixel lies in the light quiet zone, so it is white.
    QCOMPARE(code.pixelColor(0, 0), QColor(Qt::white));
    // A side of 5 pixels cannot hold a code, and rendering then gives a null image.
    QVERIFY(renderQrCode(QStringLiteral("x"), 5).isNull());
}

MFF_WINDOW_TEST_MAIN(TestAboutBox)
#include "TestAboutBox.moc"

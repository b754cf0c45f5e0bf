// MD5 against the RFC 1321 test suite, fed whole and in uneven runs.
#include "engine/Md5.h"

#include <QTest>

using namespace mff;

class TestMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rfc1321_data();
    void rfc1321();
    void finalCanBeRepeatedAndContinued();
    void initForgetsEarlierInput();
};

void TestMd5::rfc1321_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
    QTest::newRow("a") << QByteArray("a") << QStringLiteral("0CC175B9C0F1B6A831C399E269772661");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983CD24FB0D6963F7D28E17F72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QStringLiteral("F96B697D7CB7938D525A2F31AAF161D0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QStringLiteral("C3FCD3D76192E4007DFB496CCA67E13B");
    QTest::newRow("alphanumerics") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                   << QStringLiteral("D174AB98D277D9F5A5611C2C9F419D9F");
    QTest::newRow("eight times 1234567890")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << QStringLiteral("57EDF4A22BE3C955AC49DA2E2107B67A");
}

void TestMd5::rfc1321()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    Md5 md5;
    md5.Md5Init();
    md5.Md5Update(input.constData(), static_cast<std::uint32_t>(input.size()));
    QCOMPARE(QString::fromStdString(md5.Md5HexDigest()), digest);

    // Runs of 1, 2, 3... bytes must give the same digest.
    md5.Md5Init();
    qsizetype at = 0;
    for (qsizetype run = 1; at < input.size(); ++run) {
        const qsizetype n = std::min(run, input.size() - at);
        md5.Md5Update(input.constData() + at, static_cast<std::uint32_t>(n));
        at += n;
    }
    QCOMPARE(QString::fromStdString(md5.Md5HexDigest()), digest);
}

void TestMd5::finalCanBeRepeatedAndContinued()
{
    Md5 md5;
    md5.Md5Init();
    md5.Md5Update("ab", 2);
    const std::string first = md5.Md5HexDigest();
    QCOMPARE(md5.Md5HexDigest(), first);
    md5.Md5Update("c", 1);
    QCOMPARE(md5.Md5HexDigest(), std::string("900150983CD24FB0D6963F7D28E17F72"));
}

void TestMd5::initForgetsEarlierInput()
{
    Md5 md5;
    md5.Md5Update("garbage", 7);
    md5.Md5Init();
    md5.Md5Update("a", 1);
    QCOMPARE(md5.Md5HexDigest(), std::string("0CC175B9C0F1B6A831C399E269772661"));
}

QTEST_GUILESS_MAIN(TestMd5)
#include "TestMd5.moc"

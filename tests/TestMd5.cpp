// SPDX-License-Identifier: MIT
// MD5 against the RFC 1321 test suite, fed whole and in uneven runs; and a
// published MD5 collision, which a search takes for one content.
#include "engine/hash/Md5.h"
#include "engine/run/SearchRun.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RecordingRecorder.h"

#include <QTest>
#include <set>

using namespace mff;
using namespace mff::test;

namespace {

// Two 128-byte messages that differ in six bytes and share one MD5.
const QByteArray kCollisionA = QByteArray::fromHex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e488832571415a085125e8f7cdc99f"
    "d91dbdf280373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0e99f33420f577ee8ce54b67080a80d1e"
    "c69821bcb6a8839396f9652b6ff72a70");
const QByteArray kCollisionB = QByteArray::fromHex(
    "d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325f1415a085125e8f7cdc99f"
    "d91dbd7280373c5bd8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0e99f33420f577ee8ce54b67080280d1e"
    "c69821bcb6a8839396f965ab6ff72a70");
// Upper-case hex, the form Md5HexDigest returns in every comparison in this file.
const std::string kCollisionDigest = "79054025255FB1A26E4BC422AEF54EB4";

// Hashes the whole buffer in a single Md5Update after a fresh Md5Init, so the result never depends
// on how input is split.
std::string digestOf(const QByteArray& bytes)
{
    Md5 md5;
    md5.Md5Init();
    md5.Md5Update(bytes.constData(), static_cast<std::uint32_t>(bytes.size()));
    return md5.Md5HexDigest();
}

} // namespace

class TestMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rfc1321_data();
    void rfc1321();
    void finalCanBeRepeatedAndContinued();
    void initForgetsEarlierInput();
    void collidingMessagesShareOneDigest();
    void aSearchGroupsCollidingFiles();
};

// Each row pairs an input with its expected upper-case digest; the empty row also checks a stream
// that is finalised without ever being updated.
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
    // Feeds runs of growing length, capped by what is left. For the 80-byte row, runs 1 to 12
    // cover 78 bytes and run 13 is capped at the last 2. Several runs straddle the 64-byte block
    // edge.
    qsizetype at = 0;
    for (qsizetype run = 1; at < input.size(); ++run) {
        const qsizetype n = std::min(run, input.size() - at);
        md5.Md5Update(input.constData() + at, static_cast<std::uint32_t>(n));
        at += n;
    }
    QCOMPARE(QString::fromStdString(md5.Md5HexDigest()), digest);
}

// Taking a digest must not end the stream. A second digest matches the first, and more input then
// yields the digest of the whole "abc".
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
    // Input fed before Md5Init must leave no trace; the expected value is the digest of "a" alone.
    md5.Md5Update("garbage", 7);
    md5.Md5Init();
    md5.Md5Update("a", 1);
    QCOMPARE(md5.Md5HexDigest(), std::string("0CC175B9C0F1B6A831C399E269772661"));
}

void TestMd5::collidingMessagesShareOneDigest()
{
    // The size checks catch a hex literal that lost or gained characters, which would otherwise
    // make the collision checks below fail for the wrong reason.
    QCOMPARE(kCollisionA.size(), 128);
    QCOMPARE(kCollisionB.size(), 128);
    QVERIFY(kCollisionA != kCollisionB);
    QCOMPARE(digestOf(kCollisionA), kCollisionDigest);
    QCOMPARE(digestOf(kCollisionB), kCollisionDigest);
}

void TestMd5::aSearchGroupsCollidingFiles()
{
    // The signature is the identity of a content: two different files with
    // one MD5 are reported as duplicates of each other. md5sum agrees on the
    // digest, so the fault is MD5's, not the reading's.
    EngineFixture f;
    RecordingRecorder recorder;
    SearchRun run(f.fs, f.activity, recorder);
    const std::string first = f.tree.file("a/first.bin", kCollisionA.toStdString());
    const std::string second = f.tree.file("b/second.bin", kCollisionB.toStdString());
    QCOMPARE(externalMd5(first), kCollisionDigest);
    QCOMPARE(externalMd5(second), kCollisionDigest);

    QVERIFY(run.run({f.tree.root()}, ""));
    // Two colliding files make one duplicate record: one file is reported against the other.
    QCOMPARE(recorder.duplicates.size(), 1u);
    const RecordedDuplicate& found = recorder.duplicates.front();
    QCOMPARE(found.signature, kCollisionDigest);
    QCOMPARE(found.size, 128);
    // Compared as sets, because which file counts as current and which as first depends on the
    // order the search visits the folders.
    QCOMPARE((std::set<std::string>{found.currentPath, found.firstPath}), (std::set<std::string>{first, second}));
}

// Runs the slots without a GUI application, since no widget is involved.
QTEST_GUILESS_MAIN(TestMd5)
#include "TestMd5.moc"

// SPDX-License-Identifier: MIT
// MD5 in lanes against OpenSSL's: every kernel, streams of lengths around
// the block and padding edges side by side in one call, lanes left idle,
// and the tail and padding done one stream at a time.
#include "engine/hash/Md5.h"
#include "engine/hash/Md5Lanes.h"
#include "tests/support/TestTree.h"

#include <QTest>
#include <algorithm>

using namespace mff;

Q_DECLARE_METATYPE(mff::Md5Kernel)

namespace {

std::string openSslDigest(const std::string& bytes)
{
    Md5 md5;
    md5.Md5Init();
    md5.Md5Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return md5.Md5HexDigest();
}

// Up to eight streams through the lanes as the hasher feeds them: the whole
// blocks they all still have in one call, then each stream whose whole
// blocks are done leaves its lane idle and ends one stream at a time.
std::vector<std::string> laneDigests(Md5Kernel kernel, const std::vector<std::string>& inputs)
{
    std::vector<Md5Stream> streams(md5lanes::kLanes);
    std::vector<std::size_t> done(md5lanes::kLanes, 0);
    for (;;) {
        const unsigned char* data[md5lanes::kLanes] = {};
        std::size_t common = SIZE_MAX;
        for (std::size_t lane = 0; lane < inputs.size(); ++lane) {
            const std::size_t blocks = (inputs[lane].size() - done[lane]) / md5lanes::kBlockSize;
            if (blocks == 0)
                continue;
            data[lane] = reinterpret_cast<const unsigned char*>(inputs[lane].data()) + done[lane];
            common = std::min(common, blocks);
        }
        if (common == SIZE_MAX)
            break;
        Md5State states[md5lanes::kLanes];
        for (std::size_t lane = 0; lane < md5lanes::kLanes; ++lane)
            states[lane] = streams[lane].state();
        md5lanes::compress(kernel, states, data, common);
        for (std::size_t lane = 0; lane < md5lanes::kLanes; ++lane) {
            if (!data[lane])
                continue;
            streams[lane].state() = states[lane];
            streams[lane].countBlocks(common);
            done[lane] += common * md5lanes::kBlockSize;
        }
    }
    std::vector<std::string> digests;
    for (std::size_t lane = 0; lane < inputs.size(); ++lane) {
        streams[lane].update(reinterpret_cast<const unsigned char*>(inputs[lane].data()) + done[lane],
                             inputs[lane].size() - done[lane]);
        digests.push_back(hexDigest(streams[lane].digest()));
    }
    return digests;
}

const std::vector<std::size_t> kLengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 4095, 65536, 65537};

} // namespace

class TestMd5Lanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lanesOfDifferentLengths_data();
    void lanesOfDifferentLengths();
    void idleLanesAreLeftAlone_data();
    void idleLanesAreLeftAlone();
    void streamFedInUnevenRuns();
    void bestKernelRunsHere();

private:
    void kernels();
};

void TestMd5Lanes::kernels()
{
    QTest::addColumn<Md5Kernel>("kernel");
    QTest::newRow("portable") << Md5Kernel::Portable;
    QTest::newRow("AVX2") << Md5Kernel::Avx2;
    QTest::newRow("AVX-512VL") << Md5Kernel::Avx512;
}

void TestMd5Lanes::lanesOfDifferentLengths_data()
{
    kernels();
}

void TestMd5Lanes::lanesOfDifferentLengths()
{
    QFETCH(Md5Kernel, kernel);
    if (!md5lanes::supported(kernel))
        QSKIP("This processor lacks the kernel's instructions");
    // Every length in every lane, beside the others: each call mixes
    // streams that end at the padding's edges with longer ones.
    std::vector<std::string> all;
    unsigned seed = 1;
    for (std::size_t length : kLengths)
        all.push_back(test::patternBytes(length, seed++));
    for (std::size_t shift = 0; shift < md5lanes::kLanes; ++shift) {
        std::vector<std::string> inputs;
        for (std::size_t lane = 0; lane < md5lanes::kLanes; ++lane)
            inputs.push_back(all[(lane * 5 + shift) % all.size()]);
        const std::vector<std::string> digests = laneDigests(kernel, inputs);
        for (std::size_t lane = 0; lane < inputs.size(); ++lane)
            QCOMPARE(digests[lane], openSslDigest(inputs[lane]));
    }
}

void TestMd5Lanes::idleLanesAreLeftAlone_data()
{
    kernels();
}

void TestMd5Lanes::idleLanesAreLeftAlone()
{
    QFETCH(Md5Kernel, kernel);
    if (!md5lanes::supported(kernel))
        QSKIP("This processor lacks the kernel's instructions");
    // Fewer streams than lanes, in scattered lanes: the idle lanes' states
    // keep whatever they held.
    const std::string one = test::patternBytes(64 * 40, 11);
    const std::string two = test::patternBytes(64 * 40, 12);
    Md5State states[md5lanes::kLanes];
    const Md5State untouched{1, 2, 3, 4};
    std::fill(std::begin(states), std::end(states), untouched);
    states[2] = Md5State{};
    states[7] = Md5State{};
    const unsigned char* data[md5lanes::kLanes] = {};
    data[2] = reinterpret_cast<const unsigned char*>(one.data());
    data[7] = reinterpret_cast<const unsigned char*>(two.data());
    md5lanes::compress(kernel, states, data, 40);

    for (std::size_t lane : {0, 1, 3, 4, 5, 6}) {
        QCOMPARE(states[lane].a, untouched.a);
        QCOMPARE(states[lane].d, untouched.d);
    }
    Md5Stream stream;
    stream.state() = states[2];
    stream.countBlocks(40);
    QCOMPARE(hexDigest(stream.digest()), openSslDigest(one));
    stream.state() = states[7];
    QCOMPARE(hexDigest(stream.digest()), openSslDigest(two));
}

void TestMd5Lanes::streamFedInUnevenRuns()
{
    // Runs that end inside a block, fill the bytes kept back exactly, and
    // span several blocks; a digest midway leaves the stream as it was.
    const std::string bytes = test::patternBytes(70000, 5);
    const std::vector<std::size_t> runs = {1, 62, 1, 64, 200, 7, 4096, 63, 65, 0, 9};
    Md5Stream stream;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t length = std::min(runs[i % runs.size()], bytes.size() - at);
        stream.update(reinterpret_cast<const unsigned char*>(bytes.data()) + at, length);
        at += length;
        if (i == 4)
            QCOMPARE(hexDigest(stream.digest()), openSslDigest(bytes.substr(0, at)));
    }
    QCOMPARE(hexDigest(stream.digest()), openSslDigest(bytes));
    stream.reset();
    QCOMPARE(hexDigest(stream.digest()), std::string("D41D8CD98F00B204E9800998ECF8427E"));
}

void TestMd5Lanes::bestKernelRunsHere()
{
    QVERIFY(md5lanes::supported(md5lanes::bestKernel()));
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        QVERIFY(md5lanes::bestKernel() != Md5Kernel::Portable);
#endif
}

QTEST_GUILESS_MAIN(TestMd5Lanes)
#include "TestMd5Lanes.moc"

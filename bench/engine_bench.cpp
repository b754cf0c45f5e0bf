// SPDX-License-Identifier: MIT
// The engine's own figures, each printed beside its reference and as a ratio:
//   mff-engine-bench [--part all|hash|lanes|index|groups|rss] [--work DIR]
//                    [--hash-mib N] [--index-count N] [--groups N] [--rss-files N]
// hash    MD5 of one large hot file through FileSignature, beside
//         `openssl speed -evp md5 -bytes 65536` run in between, per CPU second
//         and per wall second (and md5sum on the same file);
// lanes   MD5 of eight streams at once: each kernel over buffers in memory,
//         and LaneHasher over 16 hot files (--hash-mib in all) against
//         FileHasher over the same files one after another, per CPU second;
// index   microseconds per distinct signature for insertion and release via
//         SignatureIndex, beside the minimal loop of bench/IndexLoop in the
//         same layout (one level of 2-character buckets), on DIR and on
//         /dev/shm (tmpfs), and the loop alone in other layouts;
// groups  a search run that records N groups beside one over the same number
//         of files without any duplicate, and the cost of one RecordDuplicate
//         early and late in a run of N groups;
// rss     peak resident memory of a search run over 1,000 distinct files and
//         over --rss-files distinct files, each in a process of its own.
// Trees and files are made below DIR (default: the temporary folder) and
// removed afterwards. The working folder of the runs is the engine's usual
// one: $TMPDIR, else /tmp.

#include "bench/IndexLoop.h"
#include "engine/hash/FileSignature.h"
#include "engine/hash/LaneHasher.h"
#include "engine/index/SignatureIndex.h"
#include "engine/run/SearchRun.h"
#include "platform/posix/PosixFileSystem.h"
#include "reporting/Activity.h"
#include "reporting/Clock.h"
#include "results/DuplicateResults.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using mff::bench::nowSeconds;

namespace {

// Command-line settings with their defaults. The counts are checked by parse before any part runs.
struct Options
{
    std::string part = "all";
    std::string work;
    long hashMiB = 512;
    long indexCount = 2000;
    long groups = 20000;
    long rssFiles = 100000;
    // Path of this executable, used to start it again as the child of an rss measurement.
    std::string self;
};

// Takes the vector by value so the caller's order is kept. An even count averages the two middle
// values: {3,1,4,2} sorts to 1,2,3,4 and gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void row(const std::string& figure, double value, const std::string& unit, const std::string& reference,
         double referenceValue, const std::string& target)
{
    // The ratio is value divided by reference, or 0 when the reference is not positive, as when
    // openssl could not be run. For example, 450 against 500 prints 0.900. Flushing makes each row
    // appear as soon as it is measured.
    std::printf("%-44s %12.2f %-5s | %-34s %12.2f | ratio %6.3f | %s\n", figure.c_str(), value, unit.c_str(),
                reference.c_str(), referenceValue, referenceValue > 0 ? value / referenceValue : 0.0, target.c_str());
    std::fflush(stdout);
}

void removeTree(const std::string& path)
{
    // FTW_DEPTH reports a folder after its contents (FTW_DP), so rmdir finds it empty. FTW_PHYS
    // unlinks symbolic links instead of following them. At most 64 descriptors are held, and every
    // error is ignored.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, FTW*) {
            if (type == FTW_DP)
                rmdir(p);
            else
                unlink(p);
            return 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
}

void makeParents(const std::string& path)
{
    // Makes every prefix that ends at a '/', starting the search at index 1 so a leading '/' gives
    // no empty path. "/tmp/x/d0/" makes /tmp, /tmp/x and /tmp/x/d0, and errors such as an existing
    // folder are ignored.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

void writeFile(const std::string& path, const std::string& content)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed open or a short write ends the whole bench with status 1.
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(fd);
}

// count files in folders of 500; file i holds the text of contentOf(i).
template <typename ContentOf> void makeTree(const std::string& root, long count, ContentOf contentOf)
{
    for (long i = 0; i < count; ++i) {
        // File i goes to folder d(i/500): i = 1234 becomes d2/f1234. Only the first file of each
        // folder creates it.
        const std::string folder = root + "/d" + std::to_string(i / 500);
        if (i % 500 == 0)
            makeParents(folder + "/");
        writeFile(folder + "/f" + std::to_string(i), contentOf(i));
    }
}

// Discards every duplicate and reports an empty root, so the index figures hold only the index's
// own file-system work.
class NullRecorder final : public mff::DuplicateRecorder
{
public:
    void clearResults() override {}
    void EnsureRootNode() override {}
    bool rootHasChild() const override { return false; }
    void RecordDuplicate(const std::string&, const mff::RecordedFile&, const mff::RecordedFile&, std::int64_t) override
    {}
};

// --- hash ---------------------------------------------------------------

// OpenSSL's MD5 speed on 64 KiB blocks, in MB/s (10^6 bytes). By default
// openssl speed divides by the CPU time it used; with elapsed, by wall time.
double opensslMd5Speed(bool elapsed)
{
    // Each openssl measurement lasts 3 seconds, and its error output is dropped.
    const std::string command =
        std::string("openssl speed -seconds 3 ") + (elapsed ? "-elapsed " : "") + "-evp md5 -bytes 65536 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[512];
    double speed = 0;
    // The last matching line wins. The result is 0 if the pipe cannot be opened or no line
    // matches.
    while (std::fgets(line, sizeof line, pipe)) {
        // The result line: "md5   745123.45k" (thousands of bytes per second).
        if (std::strncmp(line, "md5", 3) != 0 || !std::strchr(line, 'k'))
            continue;
        const char* last = std::strrchr(line, ' ');
        // atof reads the number after the last space and stops at 'k'. Dividing thousands of bytes
        // by 1000 gives MB/s: "745123.45k" becomes 745.12.
        if (last)
            speed = std::atof(last + 1) / 1000.0;
    }
    pclose(pipe);
    return speed;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed separately over user and system time and then combined.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double md5sumSeconds(const std::string& path)
{
    // The path is quoted for the shell. A nonzero exit status returns 0 seconds.
    const std::string command = "md5sum '" + path + "' >/dev/null";
    const double start = nowSeconds();
    if (std::system(command.c_str()) != 0)
        return 0;
    return nowSeconds() - start;
}

void benchHash(const Options& options)
{
    const std::string path = options.work + "/mff-bench-hash-" + std::to_string(getpid()) + ".bin";
    // MiB to bytes: 512 becomes 536870912.
    const long long bytes = static_cast<long long>(options.hashMiB) << 20;
    {
        std::string block(1 << 20, '\0');
        std::uint64_t x = 88172645463325252ULL;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Fills the file with 1 MiB blocks of xorshift bytes, so the content is fixed from run to
        // run.
        for (long long done = 0; done < bytes; done += static_cast<long long>(block.size())) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = static_cast<char>(x);
            }
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                std::perror(path.c_str());
                std::exit(1);
            }
        }
        close(fd);
    }
    mff::PosixFileSystem fs;
    mff::NullActivityView view;
    mff::MonotonicClock clock;
    mff::Activity activity(view, clock);
    mff::FileSignature signature(fs, activity);
    signature.ComputeFileSignature(path); // warms the page cache

    // Interleaved, so that other load on the machine falls on both sides.
    std::vector<double> ourCpu, ourWall, theirCpu, theirWall;
    // Two rounds, each with one CPU-time and one wall-time openssl run followed by two hashes.
    // This gives 4 samples of our own and 2 of each openssl kind.
    for (int i = 0; i < 2; ++i) {
        theirCpu.push_back(opensslMd5Speed(false));
        theirWall.push_back(opensslMd5Speed(true));
        for (int k = 0; k < 2; ++k) {
            const double wall = nowSeconds();
            const double cpu = cpuSeconds();
            signature.ComputeFileSignature(path);
            // Bytes are counted in 10^6 units to match openssl. For example, 536.87 MB in 0.8 CPU
            // seconds is 671 MB/s.
            ourCpu.push_back(static_cast<double>(bytes) / 1e6 / (cpuSeconds() - cpu));
            ourWall.push_back(static_cast<double>(bytes) / 1e6 / (nowSeconds() - wall));
        }
    }
    const double md5sum = static_cast<double>(bytes) / 1e6 / md5sumSeconds(path);
    unlink(path.c_str());

    std::printf(
        "\n(a) hashing one hot file of %ld MiB, MB/s (median of 4, interleaved with 2 runs of openssl speed each"
        ")\n",
        options.hashMiB);
    row("FileSignature, per CPU second (user+sys)", median(ourCpu), "MB/s", "openssl speed (per CPU second)",
        median(theirCpu), "target ratio >= 0.90");
    row("FileSignature, per wall second", median(ourWall), "MB/s", "openssl speed -elapsed (wall)", median(theirWall),
        "target ratio >= 0.90");
    row("md5sum on the same file, per wall second", md5sum, "MB/s", "openssl speed -elapsed (wall)", median(theirWall),
        "for comparison");
}

// --- lanes --------------------------------------------------------------

// Hands the files to a LaneHasher in order and counts those that ended
// complete.
class FileListFeed final : public mff::HashFeed
{
public:
    // Keeps a reference to the caller's vector, which must outlive the feed. Tasks get raw
    // pointers while the vector keeps ownership.
    explicit FileListFeed(std::vector<std::unique_ptr<mff::ReadableFile>>& files) : m_files(files) {}
    bool next(mff::HashTask& task) override
    {
        if (m_next == m_files.size())
            return false;
        task.file = m_files[m_next++].get();
        return true;
    }
    void ended(const mff::HashTask&, mff::HashOutcome outcome) override { complete += outcome.complete ? 1 : 0; }
    std::size_t complete = 0;

private:
    std::vector<std::unique_ptr<mff::ReadableFile>>& m_files;
    std::size_t m_next = 0;
};

void benchLanes(const Options& options)
{
    // One openssl CPU-time figure serves as the reference for every kernel row.
    const double openssl = opensslMd5Speed(false);
    std::printf("\n(b) MD5 of eight streams at once, MB/s per CPU second (median of 3)\n");
    {
        // Each of the kMd5 lanes gets its own 8 MiB slice of one buffer.
        const std::size_t laneBytes = 8u << 20;
        std::vector<unsigned char> buffer(mff::md5lanes::kLanes * laneBytes);
        std::uint64_t x = 88172645463325252ULL;
        for (unsigned char& c : buffer) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<unsigned char>(x);
        }
        const std::pair<mff::Md5Kernel, const char*> kernels[] = {{mff::Md5Kernel::Portable, "portable"},
                                                                  {mff::Md5Kernel::Avx2, "AVX2"},
                                                                  {mff::Md5Kernel::Avx512, "AVX-512VL"}};
        for (const auto& [kernel, name] : kernels) {
            // Kernels this processor cannot run get a note instead of a row.
            if (!mff::md5lanes::supported(kernel)) {
                std::printf("%-44s not run by this processor\n", name);
                continue;
            }
            std::vector<double> speeds;
            for (int run = 0; run < 3; ++run) {
                mff::Md5State states[mff::md5lanes::kLanes];
                const unsigned char* data[mff::md5lanes::kLanes];
                for (std::size_t lane = 0; lane < mff::md5lanes::kLanes; ++lane)
                    data[lane] = buffer.data() + lane * laneBytes;
                const double cpu = cpuSeconds();
                // Compresses all lanes at once for laneBytes / kBlockSize blocks each, counting
                // CPU time only.
                mff::md5lanes::compress(kernel, states, data, laneBytes / mff::md5lanes::kBlockSize);
                speeds.push_back(static_cast<double>(buffer.size()) / 1e6 / (cpuSeconds() - cpu));
            }
            row(std::string("kernel ") + name + ", 8 lanes in memory", median(speeds), "MB/s",
                "openssl speed (per CPU second)", openssl, "for comparison");
        }
    }

    // Files as the hash pass reads them: 64 KiB pieces with pread.
    const int fileCount = 16;
    // The total size is split across the 16 files: 512 MiB gives 32 MiB per file.
    const long long fileBytes = (static_cast<long long>(options.hashMiB) << 20) / fileCount;
    std::vector<std::string> paths;
    {
        std::string block(1 << 20, '\0');
        std::uint64_t x = 2463534242ULL;
        for (int i = 0; i < fileCount; ++i) {
            paths.push_back(options.work + "/mff-bench-lanes-" + std::to_string(getpid()) + "-" + std::to_string(i));
            const int fd = open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            for (long long done = 0; done < fileBytes; done += static_cast<long long>(block.size())) {
                for (char& c : block) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    c = static_cast<char>(x);
                }
                // The last piece is cut to what remains, so a size that is not a whole number of
                // MiB is written exactly.
                const auto length = static_cast<std::size_t>(std::min<long long>(fileBytes - done, 1 << 20));
                if (write(fd, block.data(), length) != static_cast<ssize_t>(length)) {
                    std::perror(paths.back().c_str());
                    std::exit(1);
                }
            }
            close(fd);
        }
    }
    mff::PosixFileSystem fs;
    // Opens every path afresh and ends the bench on the first failure, printing the file system's
    // message.
    const auto openAll = [&] {
        std::vector<std::unique_ptr<mff::ReadableFile>> files;
        for (const std::string& path : paths) {
            mff::SysError error;
            files.push_back(fs.openForRead(path, &error));
            if (!files.back()) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message.c_str());
                std::exit(1);
            }
        }
        return files;
    };
    // Total size in 10^6 bytes, used for both hashers.
    const double total = static_cast<double>(fileBytes) * fileCount / 1e6;
    std::vector<double> lanes, alone;
    mff::LaneHasher laneHasher;
    mff::FileHasher fileHasher;
    // Four rounds in which LaneHasher and FileHasher alternate. Only rounds 1 to 3 are recorded,
    // giving three samples each.
    for (int run = 0; run < 4; ++run) {
        // The first round of each warms the page cache and is not counted.
        auto files = openAll();
        double cpu = cpuSeconds();
        FileListFeed feed(files);
        laneHasher.hashAll(feed);
        if (run > 0)
            lanes.push_back(total / (cpuSeconds() - cpu));
        // The files are opened again so FileHasher starts from new handles rather than ones
        // LaneHasher has read.
        files = openAll();
        cpu = cpuSeconds();
        for (auto& file : files)
            fileHasher.hash(*file);
        if (run > 0)
            alone.push_back(total / (cpuSeconds() - cpu));
    }
    for (const std::string& path : paths)
        unlink(path.c_str());
    row("LaneHasher, 16 hot files, per CPU second", median(lanes), "MB/s", "FileHasher, one after another",
        median(alone), "for comparison");
}

// --- index --------------------------------------------------------------

struct IndexFigures
{
    double insertUs = 0;
    double releaseUs = 0;
};

IndexFigures engineIndex(const std::string& base, const std::vector<std::string>& signatures)
{
    mff::PosixFileSystem fs;
    mff::NullActivityView view;
    mff::MonotonicClock clock;
    mff::Activity activity(view, clock);
    NullRecorder recorder;
    mff::RunState state;
    mff::SignatureIndex index(fs, activity, recorder, state);
    // The working folder is made per process, so concurrent benches do not share index files.
    state.WorkingFolder = base + "/engine-" + std::to_string(getpid()) + "/";
    const std::string path = "/some/folder/of/the/searched/tree/file-name.jpg";
    const mff::FileStamp stamp{{12345, 67890}, 4096, 1700000000123456789LL};
    const double start = nowSeconds();
    for (const std::string& s : signatures)
        index.LookupOrInsertSignature(s, path, 1, stamp);
    const double inserted = nowSeconds();
    // Sets ReleaseRemaining to the index file count reached by the inserts, before the release.
    state.ReleaseRemaining = state.IndexFileCount;
    index.ReleaseWorkingFolder(state.WorkingFolder);
    const double released = nowSeconds();
    const double n = static_cast<double>(signatures.size());
    // Microseconds per signature. For example, 2000 signatures inserted in 0.05 s give 25 us.
    return {(inserted - start) * 1e6 / n, (released - inserted) * 1e6 / n};
}

IndexFigures loopIndex(const std::string& base, const std::vector<std::string>& signatures,
                       const mff::bench::IndexLayout& layout)
{
    const std::string root = base + "/loop-" + std::to_string(getpid());
    // insertLoop requires an existing folder. releaseLoop removes this one again afterwards.
    mkdir(root.c_str(), 0700);
    const double n = static_cast<double>(signatures.size());
    IndexFigures figures;
    figures.insertUs = mff::bench::insertLoop(root, signatures, layout) * 1e6 / n;
    figures.releaseUs = mff::bench::releaseLoop(root) * 1e6 / n;
    return figures;
}

void benchIndex(const Options& options)
{
    // Default seed, so the engine and every layout index the same list.
    const auto signatures = mff::bench::makeSignatures(static_cast<std::size_t>(options.indexCount));
    std::printf("\n(b) on-disk index, microseconds per distinct signature (%ld signatures, median of 3, engine and "
                "loop alternating)\n",
                options.indexCount);
    struct Place
    {
        std::string name;
        std::string folder;
    };
    // The work folder and tmpfs, to separate disk cost from the cost of the file-system calls
    // themselves.
    const Place places[] = {{options.work + " (" + "disk" + ")", options.work}, {"/dev/shm (tmpfs)", "/dev/shm"}};
    const mff::bench::IndexLayout engineLayout{mff::bench::kEnginePiece, 1};
    for (const Place& place : places) {
        std::vector<double> ei, er, li, lr;
        // Three rounds alternating the engine and the loop, so load changes fall on both.
        for (int i = 0; i < 3; ++i) {
            const IndexFigures e = engineIndex(place.folder, signatures);
            const IndexFigures l = loopIndex(place.folder, signatures, engineLayout);
            ei.push_back(e.insertUs);
            er.push_back(e.releaseUs);
            li.push_back(l.insertUs);
            lr.push_back(l.releaseUs);
        }
        const std::string where = place.name + ", " + engineLayout.name();
        row("SignatureIndex insert, " + where, median(ei), "us", "minimal loop insert", median(li), "");
        row("SignatureIndex release, " + where, median(er), "us", "minimal loop release", median(lr), "");
        // The combined row adds the medians of each half rather than taking the median of the
        // sums.
        row("SignatureIndex insert+release, " + where, median(ei) + median(er), "us", "minimal loop",
            median(li) + median(lr), "");
        // Layouts the engine does not use, for comparison: the chains of
        // folders of earlier versions, wider buckets, one folder per
        // signature, and every index file directly in the working folder.
        const mff::bench::IndexLayout others[] = {{8, 4}, {4, 8}, {4, 1}, {32, 1}, {1, 0}};
        // Every layout here keeps pieceLength times levels at most 32, the length of a signature.
        for (const mff::bench::IndexLayout& layout : others) {
            std::vector<double> oi, orl;
            for (int i = 0; i < 3; ++i) {
                const IndexFigures l = loopIndex(place.folder, signatures, layout);
                oi.push_back(l.insertUs);
                orl.push_back(l.releaseUs);
            }
            // These rows have no reference, so both halves are printed without a ratio.
            std::printf("%-44s %12.2f us    | release %12.2f us\n",
                        ("loop insert, " + place.name + ", " + layout.name()).c_str(), median(oi), median(orl));
        }
    }
}

// --- groups -------------------------------------------------------------

double timedRun(const std::string& tree, int* groupsFound)
{
    // Every run builds its own file system, activity and results, so nothing carries over between
    // runs.
    mff::PosixFileSystem fs;
    mff::NullActivityView view;
    mff::MonotonicClock clock;
    mff::Activity activity(view, clock);
    mff::DuplicateResults results;
    mff::SearchRun run(fs, activity, results);
    const double start = nowSeconds();
    run.run({tree + "/"}, "");
    const double seconds = nowSeconds() - start;
    // The group count is read from this run's results only when the caller asks for it.
    if (groupsFound)
        *groupsFound = results.tree().groupCount();
    return seconds;
}

void benchGroups(const Options& options)
{
    const std::string root = options.work + "/mff-bench-groups-" + std::to_string(getpid());
    // Two files per group, and the same number of files for the tree without duplicates.
    const long files = options.groups * 2;
    // Files 2k and 2k+1 hold the same text, so the tree forms options.groups groups of two.
    makeTree(root + "/pairs", files, [](long i) { return "content of group " + std::to_string(i / 2) + "\n"; });
    makeTree(root + "/distinct", files, [](long i) { return "content of file " + std::to_string(i) + "\n"; });

    std::vector<double> pairs, distinct;
    int groupsFound = 0;
    // Two rounds alternating the two trees. groupsFound keeps the count of the last pairs run.
    for (int i = 0; i < 2; ++i) {
        pairs.push_back(timedRun(root + "/pairs", &groupsFound));
        distinct.push_back(timedRun(root + "/distinct", nullptr));
    }
    removeTree(root);
    std::printf("\n(c) a run recording %d groups vs a run over the same %ld files without duplicates, seconds (median "
                "of 2)\n",
                groupsFound, files);
    row("run with " + std::to_string(groupsFound) + " groups", median(pairs), "s", "run without duplicates",
        median(distinct), "target ratio <= 2");

    // RecordDuplicate alone: the cost of one call must not grow with the
    // number of groups already recorded.
    mff::NullActivityView view;
    mff::MonotonicClock clock;
    mff::Activity activity(view, clock);
    mff::DuplicateResults results;
    const auto signatures = mff::bench::makeSignatures(static_cast<std::size_t>(options.groups), 7);
    // The window at each end is at most 1000, and half the list for small counts. A count greater
    // than 1 keeps it at least 1.
    const std::size_t slice = std::min<std::size_t>(1000, signatures.size() / 2);
    double early = 0;
    double late = 0;
    // Each signature gets two duplicates of the same original, timed together.
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const double start = nowSeconds();
        results.RecordDuplicate(signatures[i], "/tree/b/file", "/tree/a/file", 100);
        results.RecordDuplicate(signatures[i], "/tree/c/file", "/tree/a/file", 100);
        const double took = nowSeconds() - start;
        // For example, with 20000 groups, iterations 0–999 count as early and 19000–19999 as late.
        // The middle is not summed.
        if (i < slice)
            early += took;
        else if (i >= signatures.size() - slice)
            late += took;
    }
    // Each window is divided by 2 × slice, since every iteration makes two calls.
    row("RecordDuplicate, last " + std::to_string(slice) + " groups of " + std::to_string(signatures.size()),
        late * 1e6 / static_cast<double>(2 * slice), "us", "the first " + std::to_string(slice) + " groups",
        early * 1e6 / static_cast<double>(2 * slice), "flat: ratio near 1");
}

// --- rss ----------------------------------------------------------------

// Peak resident memory of this process's own address space (VmHWM). Unlike
// ru_maxrss it does not carry over what the process held before exec, which
// for a child of this bench would be the parent's memory.
long peakResidentKiB()
{
    // Returns -1 if the status file cannot be read or has no VmHWM line.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

// Runs one search in this process and prints only its peak, which rssOfRun reads from the pipe.
int rssChild(const std::string& tree)
{
    timedRun(tree, nullptr);
    std::printf("%ld\n", peakResidentKiB());
    return 0;
}

long rssOfRun(const std::string& self, const std::string& tree)
{
    // Flushing first makes the rows printed so far appear before the possibly long child run.
    std::fflush(stdout);
    // The executable and tree are quoted for the shell. The child takes the --rss-child branch in
    // main.
    const std::string command = "'" + self + "' --rss-child '" + tree + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long kib = -1;
    // A child that prints no number yields -1.
    if (std::fscanf(pipe, "%ld", &kib) != 1)
        kib = -1;
    pclose(pipe);
    return kib;
}

void benchRss(const Options& options)
{
    const std::string root = options.work + "/mff-bench-rss-" + std::to_string(getpid());
    const auto content = [](long i) { return "distinct content number " + std::to_string(i) + "\n"; };
    // Both trees are made before either run, and each run happens in its own process so the peaks
    // do not mix.
    makeTree(root + "/few", 1000, content);
    makeTree(root + "/many", options.rssFiles, content);
    const long few = rssOfRun(options.self, root + "/few");
    const long many = rssOfRun(options.self, root + "/many");
    removeTree(root);
    std::printf("\n(d) peak resident memory of a search run (VmHWM of a process of its own), KiB\n");
    row("run over " + std::to_string(options.rssFiles) + " distinct files", static_cast<double>(many), "KiB",
        "run over 1000 distinct files", static_cast<double>(few), "");
    // The difference in MiB: 30720 KiB against 20480 KiB prints 10.00.
    std::printf("%-44s %12.2f MiB  | target: below 10 MiB\n", "difference", static_cast<double>(many - few) / 1024.0);
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a trailing flag without one fails the whole parse.
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--part")
            options.part = v;
        else if (a == "--work")
            options.work = v;
        else if (a == "--hash-mib")
            options.hashMiB = std::atol(v.c_str());
        else if (a == "--index-count")
            options.indexCount = std::atol(v.c_str());
        else if (a == "--groups")
            options.groups = std::atol(v.c_str());
        else if (a == "--rss-files")
            options.rssFiles = std::atol(v.c_str());
        else
            return false;
    }
    // atol gives 0 for text that is not a number, which these checks reject. The group count must
    // exceed 1 so the RecordDuplicate window is not empty.
    return options.hashMiB > 0 && options.indexCount > 0 && options.groups > 1 && options.rssFiles > 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The child form is checked before parse, which would reject --rss-child as an unknown option.
    if (argc == 3 && std::strcmp(argv[1], "--rss-child") == 0)
        return rssChild(argv[2]);

    Options options;
    char self[4096];
    // readlink does not add a terminator, so the returned length bounds the string. argv[0] is
    // used when readlink fails.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    options.self = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0]);
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--part all|hash|lanes|index|groups|rss] [--work DIR] [--hash-mib N] [--index-count N] "
                     "[--groups N] [--rss-files N]\n",
                     argv[0]);
        return 2;
    }
    if (options.work.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR is treated as unset.
        options.work = tmp && *tmp ? tmp : "/tmp";
    }
    // The runs' working folder follows TMPDIR alone, whatever --work says, so it is looked up
    // separately for the header.
    const char* tmp = std::getenv("TMPDIR");
    std::printf("mff-engine-bench: work folder %s, working folder of the runs in %s, %ld cores online\n",
                options.work.c_str(), tmp && *tmp ? tmp : "/tmp", sysconf(_SC_NPROCESSORS_ONLN));
    // Parts run in a fixed order, whatever order the options gave.
    const bool all = options.part == "all";
    if (all || options.part == "hash")
        benchHash(options);
    if (all || options.part == "lanes")
        benchLanes(options);
    if (all || options.part == "index")
        benchIndex(options);
    if (all || options.part == "groups")
        benchGroups(options);
    if (all || options.part == "rss")
        benchRss(options);
    return 0;
}

// SPDX-License-Identifier: MIT
// Deterministic test trees for the benchmark kit:
//   mff-make-trees OUTDIR [SCALE [KIND...]]
// Each tree goes to OUTDIR/KIND-SCALE; without KINDs, large, small and sizes.
// large     media-like files of 32 to 76 MiB, four of them copied once and
//           two more of a size met before but differing in the last byte;
// small     30,000 x SCALE files of 100 to 8,000 bytes in folders five
//           levels deep, one in ten a copy of an earlier one;
// sizes     4,000 x SCALE files whose sizes all differ, no duplicates;
// photos    2,000 x SCALE pictures of 1.2 to 1.9 MiB (3 GiB), one in four a
//           copy of an earlier one;
// distinct  20,000 x SCALE files whose sizes all differ (1.3 GB), no
//           duplicates;
// source    50,000 x SCALE files of 100 to 20,100 bytes (0.5 GB) in folders
//           four levels deep, one in ten a copy of an earlier one;
// source20k the same with 20,000 x SCALE files (0.2 GB);
// folders   50,000 x SCALE files of 100 bytes to 64 KiB, each in a folder of
//           its own, twenty such folders to a parent (52,500 folders), one in
//           ten a copy of an earlier one: a tree where listing costs more
//           than reading;
// folders20k the same with 20,000 x SCALE files;
// sparse    1,000 x SCALE files whose sizes all differ, written as holes so
//           that they take no room: a tree for memory figures, never to be
//           read in full (SCALE 1000 gives a million files).
// fewsizes  1,000 x SCALE small files of eight sizes (64 to 512 bytes), a
//           thousand to a folder, one in a hundred a copy of an earlier one:
//           a tree for memory figures where every file shares its size and
//           is compared (SCALE 1000 gives a million files).
// The same SCALE always gives the same bytes. A tree that is complete
// already (its marker file beside it exists) is left as it is.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Bytes
{
public:
    explicit Bytes(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    void fill(std::vector<unsigned char>& buffer, std::size_t n)
    {
        buffer.resize(n);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t v = next();
            for (int k = 0; k < 8; ++k)
                buffer[i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
        }
        const std::uint64_t v = next();
        for (int k = 0; i < n; ++i, ++k)
            buffer[i] = static_cast<unsigned char>(v >> (8 * k));
    }

private:
    std::uint64_t m_state;
};

void makeParents(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

// Writes size bytes of the content numbered contentId; lastByteTwist changes
// the final byte only, for files that differ from another only at the end.
void writeFile(const std::string& path, std::uint64_t contentId, std::uint64_t size, bool lastByteTwist = false)
{
    makeParents(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    Bytes bytes(contentId);
    std::vector<unsigned char> buffer;
    constexpr std::uint64_t kChunk = 1 << 20;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(size - done < kChunk ? size - done : kChunk);
        bytes.fill(buffer, n);
        if (lastByteTwist && done + n == size)
            buffer[n - 1] ^= 0x5A;
        if (write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        done += n;
    }
    close(fd);
}

// The marker sits beside the tree, so that no tool sees it.
bool complete(const std::string& tree)
{
    struct stat st
    {
    };
    return stat((tree + ".complete").c_str(), &st) == 0;
}

void markComplete(const std::string& tree)
{
    writeFile(tree + ".complete", 0, 0);
}

void makeLarge(const std::string& tree)
{
    constexpr std::uint64_t MiB = 1 << 20;
    char name[64];
    for (int i = 0; i < 12; ++i) {
        std::snprintf(name, sizeof name, "/media/clip%02d.mov", i);
        writeFile(tree + name, 1000 + static_cast<std::uint64_t>(i), (32 + 4 * static_cast<std::uint64_t>(i)) * MiB);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "/backup/copy-of-clip%02d.mov", i);
        writeFile(tree + name, 1000 + static_cast<std::uint64_t>(i), (32 + 4 * static_cast<std::uint64_t>(i)) * MiB);
    }
    for (int i = 4; i < 6; ++i) {
        std::snprintf(name, sizeof name, "/backup/edited-clip%02d.mov", i);
        writeFile(tree + name, 1000 + static_cast<std::uint64_t>(i), (32 + 4 * static_cast<std::uint64_t>(i)) * MiB,
                  true);
    }
}

// Six folders per level: 7,776 leaf folders at five levels, 1,296 at four.
std::string nestedPath(int index, int levels, const char* extension)
{
    char name[96];
    int x = index;
    std::string path;
    for (int level = 0; level < levels; ++level) {
        std::snprintf(name, sizeof name, "/d%d", x % 6);
        path += name;
        x /= 6;
    }
    std::snprintf(name, sizeof name, "/f%06d.%s", index, extension);
    return path + name;
}

std::string smallPath(int index)
{
    return nestedPath(index, 5, "dat");
}

void makeSmall(const std::string& tree, int scale)
{
    const int count = 30000 * scale;
    Bytes sizes(7);
    std::vector<std::uint64_t> sizeOf(static_cast<std::size_t>(count));
    for (auto& size : sizeOf)
        size = 100 + sizes.next() % 7901;
    for (int i = 0; i < count; ++i) {
        // One in ten files is a copy of the file 997 places before it.
        const int original = i >= 997 && i % 10 == 0 ? i - 997 : i;
        writeFile(tree + smallPath(i), 500000 + static_cast<std::uint64_t>(original),
                  sizeOf[static_cast<std::size_t>(original)]);
    }
}

void makeSizes(const std::string& tree, int scale)
{
    const int count = 4000 * scale;
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/s%02d/file%06d.bin", i % 50, i);
        writeFile(tree + name, 2000000 + static_cast<std::uint64_t>(i), 1 + 23 * static_cast<std::uint64_t>(i));
    }
}

void makePhotos(const std::string& tree, int scale)
{
    constexpr std::uint64_t MiB = 1 << 20;
    const int count = 2000 * scale;
    Bytes sizes(11);
    std::vector<std::uint64_t> sizeOf(static_cast<std::size_t>(count));
    for (auto& size : sizeOf)
        size = MiB + MiB / 5 + sizes.next() % (7 * MiB / 10);
    char name[96];
    for (int i = 0; i < count; ++i) {
        // One in four is a copy, in a backup folder, of an earlier original.
        if (i % 4 == 3) {
            const int back = 4 * ((i / 4) % 5);
            const int original = i - 1 - (back <= i - 3 ? back : 0);
            std::snprintf(name, sizeof name, "/backup/IMG_%05d.jpg", i);
            writeFile(tree + name, 3000000 + static_cast<std::uint64_t>(original),
                      sizeOf[static_cast<std::size_t>(original)]);
            continue;
        }
        std::snprintf(name, sizeof name, "/%d/%02d/IMG_%05d.jpg", 2015 + i % 10, 1 + (i / 10) % 12, i);
        writeFile(tree + name, 3000000 + static_cast<std::uint64_t>(i), sizeOf[static_cast<std::size_t>(i)]);
    }
}

void makeDistinct(const std::string& tree, int scale)
{
    const int count = 20000 * scale;
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/s%02d/file%06d.bin", i % 50, i);
        writeFile(tree + name, 4000000 + static_cast<std::uint64_t>(i), 100 + 13 * static_cast<std::uint64_t>(i) / 2);
    }
}

void makeSourceFiles(const std::string& tree, int count)
{
    Bytes sizes(13);
    std::vector<std::uint64_t> sizeOf(static_cast<std::size_t>(count));
    for (auto& size : sizeOf)
        size = 100 + sizes.next() % 20001;
    for (int i = 0; i < count; ++i) {
        const int original = i >= 997 && i % 10 == 0 ? i - 997 : i;
        writeFile(tree + nestedPath(i, 4, "c"), 5000000 + static_cast<std::uint64_t>(original),
                  sizeOf[static_cast<std::size_t>(original)]);
    }
}

void makeSource(const std::string& tree, int scale)
{
    makeSourceFiles(tree, 50000 * scale);
}

void makeSource20k(const std::string& tree, int scale)
{
    makeSourceFiles(tree, 20000 * scale);
}

void makeFolderFiles(const std::string& tree, int count)
{
    Bytes sizes(17);
    std::vector<std::uint64_t> sizeOf(static_cast<std::size_t>(count));
    for (auto& size : sizeOf)
        size = 100 + sizes.next() % (64 * 1024 - 99);
    char name[96];
    for (int i = 0; i < count; ++i) {
        const int original = i >= 997 && i % 10 == 0 ? i - 997 : i;
        std::snprintf(name, sizeof name, "/p%04d/d%06d/f%06d.c", i / 20, i, i);
        writeFile(tree + name, 6000000 + static_cast<std::uint64_t>(original),
                  sizeOf[static_cast<std::size_t>(original)]);
    }
}

void makeFolders(const std::string& tree, int scale)
{
    makeFolderFiles(tree, 50000 * scale);
}

void makeFolders20k(const std::string& tree, int scale)
{
    makeFolderFiles(tree, 20000 * scale);
}

void makeSparse(const std::string& tree, int scale)
{
    const int count = 1000 * scale;
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/h%04d/file%07d", i / 1000, i);
        const std::string path = tree + name;
        if (i % 1000 == 0)
            makeParents(path);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, 1 + i) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        close(fd);
    }
}

void makeFewSizes(const std::string& tree, int scale)
{
    const int count = 1000 * scale;
    char name[64];
    for (int i = 0; i < count; ++i) {
        const int original = i >= 997 && i % 100 == 0 ? i - 997 : i;
        std::snprintf(name, sizeof name, "/w%04d/file%07d", i / 1000, i);
        writeFile(tree + name, 7000000 + static_cast<std::uint64_t>(original),
                  64 * (1 + static_cast<std::uint64_t>(original) % 8));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [SCALE [KIND...]]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const int scale = argc > 2 ? std::atoi(argv[2]) : 1;
    if (scale < 1) {
        std::fprintf(stderr, "%s: SCALE must be a whole number from 1\n", argv[0]);
        return 2;
    }
    struct Tree
    {
        const char* name;
        void (*make)(const std::string&, int);
    };
    const Tree trees[] = {
        {"large", [](const std::string& t, int) { makeLarge(t); }},
        {"small", makeSmall},
        {"sizes", makeSizes},
        {"photos", makePhotos},
        {"distinct", makeDistinct},
        {"source", makeSource},
        {"source20k", makeSource20k},
        {"folders", makeFolders},
        {"folders20k", makeFolders20k},
        {"sparse", makeSparse},
        {"fewsizes", makeFewSizes},
    };
    std::vector<std::string> kinds(argv + (argc > 3 ? 3 : argc), argv + argc);
    if (kinds.empty())
        kinds = {"large", "small", "sizes"};
    for (const std::string& kind : kinds) {
        bool known = false;
        for (const Tree& tree : trees)
            known = known || kind == tree.name;
        if (!known) {
            std::fprintf(stderr, "%s: unknown tree kind '%s'\n", argv[0], kind.c_str());
            return 2;
        }
    }
    for (const Tree& tree : trees) {
        if (std::find(kinds.begin(), kinds.end(), tree.name) == kinds.end())
            continue;
        const std::string path = out + "/" + tree.name + "-" + std::to_string(scale);
        if (complete(path))
            continue;
        std::fprintf(stderr, "making %s\n", path.c_str());
        tree.make(path, scale);
        markComplete(path);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#include "bench/IndexLoop.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace mff::bench {

namespace {

// Adds a fixed increment to state and scrambles the sum with xor-shifts and multiplies. The same
// starting state therefore always gives the same sequence of 64-bit values, and state is updated
// in place for the next call.
std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Empties the folder open as folderFd, depth first. Each subfolder is opened without following
// links, emptied by recursion and then removed with AT_REMOVEDIR. Every other entry is unlinked.
// Failures are ignored. The folder itself is left in place, and folderFd stays open for the
// caller.
void releaseAt(int folderFd)
{
    // fdopendir takes the descriptor over; keep our own for the *at calls.
    DIR* dir = fdopendir(dup(folderFd));
    if (!dir)
        return;
    while (const dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        // "." and ".." name the folder itself and its parent, so they are skipped rather than
        // recursed into or removed.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (d->d_type == DT_DIR) {
            const int child = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                releaseAt(child);
                close(child);
            }
            // The subfolder is removed only after its recursive call has emptied it.
            unlinkat(folderFd, name, AT_REMOVEDIR);
        } else {
            unlinkat(folderFd, name, 0);
        }
    }
    closedir(dir);
}

} // namespace

// Each signature takes two generator values and writes each as 16 hex digits, so a seed always
// yields the same list. For example, n = 2000 uses 4000 values.
std::vector<std::string> makeSignatures(std::size_t n, std::uint64_t seed)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> out;
    out.reserve(n);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::string text(32, '0');
        for (int half = 0; half < 2; ++half) {
            std::uint64_t value = splitmix64(state);
            // Lowest nibble first. A value ending in 0x3A writes 'A' and then '3' at the start of
            // its half.
            for (int k = 0; k < 16; ++k, value >>= 4)
                text[static_cast<std::size_t>(half * 16 + k)] = kHex[value & 0xF];
        }
        out.push_back(std::move(text));
    }
    return out;
}

// Combines seconds and nanoseconds of the monotonic clock. For example, 5 s and 250000000 ns give
// 5.25.
double nowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Levels 1 with piece 2 give "1 level of 2 characters". Levels 4 with piece 8 give "4 levels of 8
// characters".
std::string IndexLayout::name() const
{
    if (levels <= 0)
        return "flat (no folder levels)";
    return std::to_string(levels) + " level" + (levels > 1 ? "s" : "") + " of " + std::to_string(pieceLength) +
           " characters";
}

// Each signature walks layout.levels folders, named by consecutive pieceLength slices of it, and
// then creates a file named by the whole signature. With piece 2 and levels 1, "3FA0..." lands in
// folder "3F". The measured time covers every open, mkdir, create, write and close.
double insertLoop(const std::string& folder, const std::vector<std::string>& signatures, const IndexLayout& layout)
{
    const std::size_t step = static_cast<std::size_t>(layout.pieceLength);
    const std::string line = "12345 67890 4096 1700000000123456789\n/some/folder/of/the/searched/tree/file-name.jpg";
    const int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        throw std::runtime_error("cannot open " + folder);
    std::string piece;
    const double start = nowSeconds();
    for (const std::string& signature : signatures) {
        // Starts each signature at root. Root stays open across all signatures, and only
        // descriptors opened below it are closed.
        int at = root;
        for (int level = 0; level < layout.levels; ++level) {
            piece.assign(signature, static_cast<std::size_t>(level) * step, step);
            int next = openat(at, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The folder is made only when missing and then reopened. A failed mkdir shows up as
            // next < 0 on the second open.
            if (next < 0 && errno == ENOENT) {
                mkdirat(at, piece.c_str(), 0700);
                next = openat(at, piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // The parent is closed once the child is open, so at most one descriptor below root is
            // held between steps.
            if (at != root)
                close(at);
            if (next < 0) {
                close(root);
                throw std::runtime_error("cannot open the folder " + piece + " below " + folder);
            }
            at = next;
        }
        // O_EXCL makes an already existing index file fail, which is reported as an error below.
        const int fd = openat(at, signature.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A short write counts as a failure, just as a failed create does.
        const bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0)
            close(fd);
        if (at != root)
            close(at);
        if (!written) {
            close(root);
            throw std::runtime_error("cannot create the index file " + signature + " below " + folder);
        }
    }
    // The time is taken before root is closed, so that close is not counted.
    const double seconds = nowSeconds() - start;
    close(root);
    return seconds;
}

// The timing covers opening, emptying and rmdir. If the folder cannot be opened, only rmdir is
// tried, and no error is reported.
double releaseLoop(const std::string& folder)
{
    const double start = nowSeconds();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        releaseAt(fd);
        close(fd);
    }
    rmdir(folder.c_str());
    return nowSeconds() - start;
}

} // namespace mff::bench

// SPDX-License-Identifier: MIT
// The minimal loop of the index design on its own:
//   mff-index-loop FOLDER COUNT [PIECE [LEVELS]]
// creates COUNT index files below FOLDER/loop-<pid> in LEVELS folder levels
// of PIECE characters each (the engine's layout by default: one level of 2;
// LEVELS 0 puts every file directly in the folder), deletes them again, and
// prints the microseconds per signature of each half.

#include "bench/IndexLoop.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [PIECE [LEVELS]]\n", argv[0]);
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/loop-" + std::to_string(getpid());
    const long count = std::strtol(argv[2], nullptr, 10);
    mff::bench::IndexLayout layout;
    layout.pieceLength = argc > 3 ? std::atoi(argv[3]) : mff::bench::kEnginePiece;
    layout.levels = argc > 4 ? std::atoi(argv[4]) : 1;
    if (count <= 0 || layout.pieceLength <= 0 || layout.levels < 0 || layout.pieceLength * layout.levels > 32) {
        std::fprintf(stderr, "%s: COUNT and PIECE must be positive, LEVELS at least 0, PIECE x LEVELS at most 32\n",
                     argv[0]);
        return 2;
    }
    try {
        const auto signatures = mff::bench::makeSignatures(static_cast<std::size_t>(count));
        if (mkdir(root.c_str(), 0700) != 0) {
            std::perror(root.c_str());
            return 1;
        }
        const double insert = mff::bench::insertLoop(root, signatures, layout);
        const double release = mff::bench::releaseLoop(root);
        std::printf("loop signatures=%ld piece=%d levels=%d insert_us=%.2f release_us=%.2f\n", count,
                    layout.pieceLength, layout.levels, insert * 1e6 / static_cast<double>(count),
                    release * 1e6 / static_cast<double>(count));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        mff::bench::releaseLoop(root);
        return 1;
    }
    return 0;
}

// The minimal loop of the index design on its own:
//   mff-index-loop FOLDER COUNT [PIECE]
// creates COUNT index files below FOLDER/loop-<pid> with PIECE-character
// folder levels (8 by default; 0 puts every file directly in the folder), deletes them again, and prints the
// microseconds per signature of each half.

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
        std::fprintf(stderr, "usage: %s FOLDER COUNT [PIECE]\n", argv[0]);
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/loop-" + std::to_string(getpid());
    const long count = std::strtol(argv[2], nullptr, 10);
    const int piece = argc > 3 ? std::atoi(argv[3]) : 8;
    if (count <= 0 || (piece != 0 && piece != 4 && piece != 8 && piece != 16 && piece != 32)) {
        std::fprintf(stderr, "%s: COUNT must be positive, PIECE one of 0 (flat), 4, 8, 16, 32\n", argv[0]);
        return 2;
    }
    try {
        const auto signatures = mff::bench::makeSignatures(static_cast<std::size_t>(count));
        if (mkdir(root.c_str(), 0700) != 0) {
            std::perror(root.c_str());
            return 1;
        }
        const double insert = mff::bench::insertLoop(root, signatures, piece);
        const double release = mff::bench::releaseLoop(root);
        std::printf("loop signatures=%ld piece=%d insert_us=%.2f release_us=%.2f\n", count, piece,
                    insert * 1e6 / static_cast<double>(count), release * 1e6 / static_cast<double>(count));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        mff::bench::releaseLoop(root);
        return 1;
    }
    return 0;
}

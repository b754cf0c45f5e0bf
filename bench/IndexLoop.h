#pragma once

// The bare file-system calls of the on-disk signature index, with nothing
// around them: per signature, one mkdir per folder level, then an exclusive
// create, one write and a close; the release walks the tree with unlinkat and
// rmdir relative to open folder descriptors. The engine's index is measured
// against this.

#include <cstdint>
#include <string>
#include <vector>

namespace mff::bench {

// n distinct signatures of 32 upper-case hexadecimal characters, spread as
// MD5 digests are (a fixed pseudo-random sequence, so runs compare).
std::vector<std::string> makeSignatures(std::size_t n, std::uint64_t seed = 1);

// Inserts every signature below folder (which must exist) with pieces of
// pieceLength characters (0: no folder levels, every index file directly in
// folder); returns the seconds taken.
double insertLoop(const std::string& folder, const std::vector<std::string>& signatures, int pieceLength);

// Deletes everything below folder and the folder itself; returns seconds.
double releaseLoop(const std::string& folder);

// Seconds since an arbitrary start, monotonic.
double nowSeconds();

} // namespace mff::bench

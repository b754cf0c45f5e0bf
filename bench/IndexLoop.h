// SPDX-License-Identifier: MIT
#pragma once

// The bare file-system calls of the on-disk signature index, with nothing
// around them, done as the engine does them: relative to the working
// folder's descriptor, per signature an open of its bucket folder (made when
// missing), an exclusive create, one write and two closes; the release walks
// the tree with unlinkat relative to open folder descriptors. The engine's
// index is measured against this. Other layouts can be measured beside it.

#include <cstdint>
#include <string>
#include <vector>

namespace mff::bench {

// How index files are spread over folders: levels folder levels, each named
// by the next pieceLength characters of the signature; levels 0 puts every
// index file directly in the working folder.
struct IndexLayout
{
    int pieceLength = 2;
    int levels = 1;
    std::string name() const;
};

// The engine's layout: one level of 2-character bucket folders.
inline constexpr int kEnginePiece = 2;

// n distinct signatures of 32 upper-case hexadecimal characters, spread as
// MD5 digests are (a fixed pseudo-random sequence, so runs compare).
std::vector<std::string> makeSignatures(std::size_t n, std::uint64_t seed = 1);

// Inserts every signature below folder (which must exist); returns the
// seconds taken.
double insertLoop(const std::string& folder, const std::vector<std::string>& signatures, const IndexLayout& layout);

// Deletes everything below folder and the folder itself; returns seconds.
double releaseLoop(const std::string& folder);

// Seconds since an arbitrary start, monotonic.
double nowSeconds();

} // namespace mff::bench

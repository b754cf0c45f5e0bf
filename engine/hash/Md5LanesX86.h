// SPDX-License-Identifier: MIT
#pragma once

// The vector kernels of Md5Lanes, on x86-64. Each is compiled for its own
// instruction set only and must be called only where has...() says the
// processor and the system run it. Elsewhere they are absent and has...()
// says no.

#include "engine/hash/Md5Lanes.h"

namespace mff::md5lanes::x86 {

bool hasAvx2();
bool hasAvx512();

void compressAvx2(Md5State* states, const unsigned char* const* data, std::size_t blocks);
void compressAvx512(Md5State* states, const unsigned char* const* data, std::size_t blocks);

} // namespace mff::md5lanes::x86

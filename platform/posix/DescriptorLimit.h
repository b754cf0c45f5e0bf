// SPDX-License-Identifier: MIT
#pragma once

// The process's limit of open descriptors (RLIMIT_NOFILE).

#include "engine/fs/FileSystem.h"

namespace mff {

// The most descriptors any process may need to hold, whatever its hard limit
// allows; the kernel's own default ceiling (fs.nr_open).
inline constexpr std::size_t kMostDescriptors = std::size_t{1} << 20;

// Raises the soft limit to the hard one, or to kMostDescriptors when the hard
// one is higher, as the front ends do at start: a default soft limit of 1024
// is no limit the user chose, and a search takes what it is given. False when
// it stays as it was; that is no error, the search then shares out less.
bool RaiseDescriptorLimit();

// The soft limit (0 when there is none) and how many descriptors below it are
// open now.
DescriptorUse CurrentDescriptorUse();

} // namespace mff

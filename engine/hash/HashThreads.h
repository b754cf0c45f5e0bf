// SPDX-License-Identifier: MIT
#pragma once

// How many threads read and hash the files of a run: one per processor the
// process may run on, capped by the user.

#include <string>

namespace mff {

// The environment variable that caps the count, for the window and the
// scanner alike.
inline constexpr const char* kThreadsVariable = "MFF_THREADS";

// The processors this process may run on; at least 1.
unsigned availableProcessors();

// A count as the user writes it: a whole number from 1 up. 0 when the text is
// not one.
unsigned parseThreadCount(const std::string& text);

// One thread per processor, at most `cap` when cap is not 0.
unsigned hashThreadCount(unsigned cap);

// The cap set by kThreadsVariable: 0 when unset; false when it is set to
// something that is not a count.
bool threadCapFromEnvironment(unsigned& cap);

} // namespace mff

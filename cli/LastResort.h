// SPDX-License-Identifier: MIT
#pragma once

// What the scanner does with a failure nothing else took up (a worker pool
// that could not be made, a digest the crypto library refuses, memory run
// out): one line on the error stream and status 1, instead of an abort. The
// stack unwinds on the way, so the run's working folder is released.

#include <cstdio>
#include <functional>
#include <string>

namespace mff {

// Runs body and returns its status; should it throw, writes
// "<program>: <what went wrong>" to errors and returns 1.
int runWithLastResort(const std::string& program, const std::function<int()>& body, std::FILE* errors = stderr);

} // namespace mff

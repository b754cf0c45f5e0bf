// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace mff {

// A byte count as the run's summary shows it: "0 byte", "512 bytes",
// "1.5 Kb", "1.02E3 Kb", three significant digits.
std::string FormatByteSize(long double bytes);

// A number in general format with the given significant digits, "." as the
// decimal separator, scientific notation once the integer part needs more
// digits than that.
std::string formatGeneral(long double value, int precision);

} // namespace mff

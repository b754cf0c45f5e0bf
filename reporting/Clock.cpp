// SPDX-License-Identifier: MIT
#include "reporting/Clock.h"

#include <ctime>

namespace mff {

long double MonotonicClock::nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // One day is 86,400,000 ms, so a reading at tv_sec 0 still returns 86,400,000, far above the
    // 500 ms throttle.
    constexpr long double kOneDayMs = 86'400'000.0L;
    return kOneDayMs + static_cast<long double>(ts.tv_sec) * 1000.0L + static_cast<long double>(ts.tv_nsec) / 1.0e6L;
}

} // namespace mff

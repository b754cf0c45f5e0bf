// SPDX-License-Identifier: MIT
#pragma once

// The remaining-time estimate of the hash pass: the average byte rate since
// the first call, applied to the bytes still to hash, written as
// years/months/days hours:minutes:seconds with 360-day years and 30-day
// months. Recomputed at most every 250 ms.

#include "reporting/Clock.h"

#include <cstdint>
#include <string>

namespace mff {

class TStimazioni
{
public:
    static constexpr const char* kNoEstimate = "00/00/00 00:00:00";

    explicit TStimazioni(Clock& clock);

    std::string EstimateRemaining(long double processed, long double total);

    bool Active = true;
    long double StartTick;
    long double LastEstimateTick = 0;
    long double NowTick = 0;
    std::string LastText = kNoEstimate;

private:
    Clock& m_clock;
};

std::string PadWithZeros(std::int32_t number, int width);

} // namespace mff

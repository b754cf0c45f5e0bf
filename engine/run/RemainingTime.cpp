// SPDX-License-Identifier: MIT
#include "engine/run/RemainingTime.h"

#include <cmath>

namespace mff {

std::string PadWithZeros(std::int32_t number, int width)
{
    std::string text = std::to_string(number);
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    return text;
}

TStimazioni::TStimazioni(Clock& clock) : StartTick(clock.nowMs()), m_clock(clock) {}

namespace {

// Truncation toward zero to a 64-bit whole number; values beyond its range
// (a rate of almost nothing) are held at its ends rather than overflowing.
std::int64_t truncate64(long double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18L)
        return INT64_MAX;
    if (value <= -9.2e18L)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

} // namespace

std::string TStimazioni::EstimateRemaining(long double processed, long double total)
{
    std::string result = LastText;
    if (NowTick == 0) {
        StartTick = m_clock.nowMs();
        LastEstimateTick = m_clock.nowMs();
        NowTick = m_clock.nowMs();
    } else {
        NowTick = m_clock.nowMs();
    }
    if (!Active)
        return result;
    if (NowTick - LastEstimateTick <= 250.0L)
        return result;
    // Nothing processed yet gives no rate to divide by: keep the last text.
    if (!(processed > 0) || !(NowTick - StartTick > 0))
        return result;

    const long double rate = processed / (NowTick - StartTick) * 1000.0L;
    long double r = (total - processed) / rate;

    const std::int64_t y = truncate64(r / 31104000.0L);
    r -= static_cast<long double>(y) * 31104000.0L;
    const std::int64_t mo = truncate64(r / 2592000.0L);
    r -= static_cast<long double>(mo) * 2592000.0L;
    const std::int64_t d = truncate64(r / 86400.0L);
    r -= static_cast<long double>(d) * 86400.0L;
    const std::int64_t h = truncate64(r / 3600.0L);
    r -= static_cast<long double>(h) * 3600.0L;
    const std::int64_t mi = truncate64(r / 60.0L);
    r -= static_cast<long double>(mi) * 60.0L;
    const std::int64_t s = truncate64(r);

    auto part = [](std::int64_t value) { return PadWithZeros(static_cast<std::int32_t>(value), 2); };
    std::string text = part(y) + "/" + part(mo) + "/" + part(d) + " " + part(h) + ":" + part(mi) + ":" + part(s);
    result = text;
    LastText = std::move(text);
    LastEstimateTick = m_clock.nowMs();
    return result;
}

} // namespace mff

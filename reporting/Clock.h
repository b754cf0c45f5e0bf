// SPDX-License-Identifier: MIT
#pragma once

// Millisecond tick source behind the status throttle and the remaining-time
// estimate. Injectable so that tests can set the time.

namespace mff {

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never 0, never goes backwards.
    virtual long double nowMs() = 0;
};

// CLOCK_MONOTONIC shifted by a day: callers treat a tick of 0 as "never read"
// and the status throttle lets the first update through only when the tick
// is above 500, so the counter must start well clear of zero even right after
// boot. It does not wrap, unlike a 32-bit tick counter.
class MonotonicClock final : public Clock
{
public:
    long double nowMs() override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(long double startMs = 1'000'000.0L) : m_now(startMs) {}
    long double nowMs() override { return m_now; }
    void set(long double ms) { m_now = ms; }
    void advance(long double ms) { m_now += ms; }

private:
    long double m_now;
};

} // namespace mff

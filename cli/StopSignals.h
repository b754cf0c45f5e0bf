// SPDX-License-Identifier: MIT
#pragma once

// Ctrl-C, SIGTERM and a hang-up become the Stop command, unless the process
// started with them ignored. The handler only counts the signal; the
// scanner's main thread looks at the count while the search runs, so a
// signal can never cut the release of the working folder short.
// A closed pipe on an output is ignored as a signal and seen as a failed
// write instead.

#include <csignal>

namespace mff {

class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Signals received since construction.
    int received() const;

private:
    static constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[3]{};
    struct sigaction m_previousPipe
    {
    };
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "cli/StopSignals.h"

#include <atomic>

namespace mff {

namespace {

// A signal handler can reach no object, so the count is the one piece of
// state at file level. The handler may run on any thread, and the main
// thread reads the count, so a volatile sig_atomic_t would not do: an atomic without a lock serves the
// handler and the threads alike.
std::atomic<int> g_stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

extern "C" void countStopSignal(int)
{
    if (g_stopSignals.load() < 1000)
        ++g_stopSignals;
}

} // namespace

StopSignals::StopSignals()
{
    g_stopSignals = 0;
    struct sigaction action
    {
    };
    action.sa_handler = countStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kHandled)
        sigaddset(&action.sa_mask, signal);
    // Interrupted reads and writes resume by themselves.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kHandled[i], nullptr, &m_previous[i]);
        // A signal ignored from the start was ignored on purpose (nohup, or
        // a background job of a script, where the shell ignores Ctrl-C): it
        // stays ignored, or the run would stop on a hang-up it was told to
        // outlive.
        if (m_previous[i].sa_handler != SIG_IGN)
            sigaction(kHandled[i], &action, nullptr);
    }

    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &m_previousPipe);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 3; ++i)
        sigaction(kHandled[i], &m_previous[i], nullptr);
    sigaction(SIGPIPE, &m_previousPipe, nullptr);
}

int StopSignals::received() const
{
    return g_stopSignals.load();
}

} // namespace mff

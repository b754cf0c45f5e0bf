// SPDX-License-Identifier: MIT
#include "engine/hash/HashThreads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace mff {

unsigned availableProcessors()
{
#ifdef __linux__
    // The processors the process is allowed on, which a container or
    // taskset may make fewer than the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned parseThreadCount(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(text));
}

unsigned hashThreadCount(unsigned cap)
{
    const unsigned processors = availableProcessors();
    return cap == 0 ? processors : std::min(processors, cap);
}

bool threadCapFromEnvironment(unsigned& cap)
{
    cap = 0;
    const char* value = std::getenv(kThreadsVariable);
    if (!value)
        return true;
    cap = parseThreadCount(value);
    return cap != 0;
}

} // namespace mff

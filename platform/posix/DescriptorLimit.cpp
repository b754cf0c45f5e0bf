// SPDX-License-Identifier: MIT
#include "platform/posix/DescriptorLimit.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace mff {

bool RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t most = static_cast<rlim_t>(kMostDescriptors);
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? most : std::min(limit.rlim_max, most);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

namespace {

// Descriptors below limit, as /proc lists them; false when it cannot be read
// (no /proc, or no descriptor left to read it with).
bool countListed(std::size_t limit, std::size_t& count)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    const int own = dirfd(dir);
    count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long fd = std::stoul(name);
        // Descriptors inherited above the limit take no place below it.
        if (fd != static_cast<unsigned long>(own) && (limit == 0 || fd < limit))
            ++count;
    }
    closedir(dir);
    return true;
}

// Asks of each descriptor in turn, where the limit is small enough to.
std::size_t countProbed(std::size_t limit)
{
    constexpr std::size_t kMostProbed = 65536;
    std::size_t count = 0;
    for (std::size_t fd = 0; fd < std::min(limit, kMostProbed); ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1)
            ++count;
    return count;
}

} // namespace

DescriptorUse CurrentDescriptorUse()
{
    DescriptorUse use;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return use;
    use.limit = static_cast<std::size_t>(limit.rlim_cur);
    if (!countListed(use.limit, use.inUse))
        use.inUse = countProbed(use.limit);
    return use;
}

} // namespace mff

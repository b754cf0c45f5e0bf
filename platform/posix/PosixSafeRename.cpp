// SPDX-License-Identifier: MIT
#include "platform/posix/PosixSafeRename.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace mff {

namespace {

constexpr std::size_t kNameMax = 255;
constexpr const char* kPrivateMark = ".~MorvaneFilesFinder-";
constexpr int kMaxAttempts = 16;

// The entry's own name first, cut to make room, so that a file left under
// its private name is still recognised by whoever finds it.
std::string privateNameFor(const std::string& name, std::random_device& random)
{
    static const char hex[] = "0123456789abcdef";
    std::string tail = kPrivateMark;
    for (int word = 0; word < 2; ++word) {
        std::uint32_t bits = random();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4)
            tail.push_back(hex[bits & 0xF]);
    }
    const std::size_t room = kNameMax - tail.size();
    return (name.size() > room ? name.substr(0, room) : name) + tail;
}

// True when the call failed because the file system does not offer the flag.
bool flagNotOffered(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE);
#else
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

std::string newPrivateName(const std::string& name)
{
    std::random_device random;
    return privateNameFor(name, random);
}

int moveAside(int folder, const std::string& name, std::string& privateName, NoReplace how)
{
    std::random_device random;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        privateName = privateNameFor(name, random);
        if (how == NoReplace::Kernel) {
            if (renameNoReplace(folder, name, folder, privateName) == 0)
                return 0;
            if (errno == EEXIST)
                continue;
            if (!flagNotOffered(errno))
                return -1;
        }
        // Nobody can have guessed the name; what could take it between the
        // look and the rename would be made for the purpose, and only that
        // would be replaced.
        struct stat st
        {
        };
        if (fstatat(folder, privateName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return -1;
        return renameat(folder, name.c_str(), folder, privateName.c_str());
    }
    errno = EEXIST;
    return -1;
}

int renameToFreeName(int fromFolder, const std::string& from, int toFolder, const std::string& to, NoReplace how)
{
    if (how == NoReplace::Kernel) {
        if (renameNoReplace(fromFolder, from, toFolder, to) == 0)
            return 0;
        if (!flagNotOffered(errno))
            return -1;
    }
    // A link never replaces an entry. From then on both names lead to the
    // entry, and the private one is let go; should that fail, the entry
    // keeps both, which loses nothing.
    if (linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return -1;
    unlinkat(fromFolder, from.c_str(), 0);
    return 0;
}

int moveToFreeName(int fromFolder, const std::string& from, int toFolder, const std::string& to, std::string& stranded,
                   NoReplace how)
{
    stranded.clear();
    if (how == NoReplace::Kernel) {
        if (renameNoReplace(fromFolder, from, toFolder, to) == 0)
            return 0;
        if (!flagNotOffered(errno))
            return -1;
    }
    // `from` may be given to another file at any moment: the entry leaves it
    // for a name nobody else uses before it is linked anywhere.
    std::string aside;
    if (moveAside(fromFolder, from, aside, NoReplace::TwoSteps) != 0)
        return -1;
    if (renameToFreeName(fromFolder, aside, toFolder, to, NoReplace::TwoSteps) == 0)
        return 0;
    const int code = errno;
    if (renameToFreeName(fromFolder, aside, fromFolder, from, NoReplace::TwoSteps) != 0)
        stranded = aside;
    errno = code;
    return -1;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "tests/support/TestTree.h"

#include "platform/posix/UniqueFd.h"
#include "tests/support/RemoveTree.h"

#include <QDir>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mff::test {

namespace {

// Makes each folder named by a prefix of path that ends just before a '/': "/t/a/b/f" gives mkdir
// of "/t", "/t/a" and "/t/a/b", never "f". The search starts at index 1, so the leading '/' yields
// no empty name, and a folder already there is left as it is.
void makeParents(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

} // namespace

TestTree::TestTree()
{
    // The root keeps a trailing '/' so that path() can join a relative name straight on.
    m_root = m_dir.path().toStdString() + "/";
}

// QTemporaryDir replaces the six X's of the template with characters that make the folder's name
// unique below base.
TestTree::TestTree(const std::string& base) : m_dir(QString::fromStdString(base) + QStringLiteral("/mff-test-XXXXXX"))
{
    m_root = m_dir.path().toStdString() + "/";
}

TestTree::~TestTree()
{
    // The trailing '/' is cut off before removal, and a folder that was never made is not touched.
    if (isValid())
        removeTree(m_root.substr(0, m_root.size() - 1));
}

std::string TestTree::file(const std::string& relative, const std::string& content)
{
    const std::string p = path(relative);
    makeParents(p);
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + p);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return p;
}

std::string TestTree::folder(const std::string& relative)
{
    const std::string p = path(relative);
    // The added '/' makes makeParents create p itself as its last prefix.
    makeParents(p + "/");
    return p;
}

std::string TestTree::symlink(const std::string& relative, const std::string& target)
{
    const std::string p = path(relative);
    makeParents(p);
    ::symlink(target.c_str(), p.c_str());
    return p;
}

std::string TestTree::hardlink(const std::string& relative, const std::string& existing)
{
    const std::string p = path(relative);
    makeParents(p);
    ::link(existing.c_str(), p.c_str());
    return p;
}

std::string TestTree::fifo(const std::string& relative)
{
    const std::string p = path(relative);
    makeParents(p);
    mkfifo(p.c_str(), 0644);
    return p;
}

std::string TestTree::deepFile(const std::string& relative, std::size_t depth, const std::string& level,
                               const std::string& name, const std::string& content)
{
    const std::string top = folder(relative);
    // Each level is opened relative to the one above, so at most two descriptors are open at once
    // and no path longer than top is ever handed to the system.
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + top);
    std::string path = top;
    path.reserve(top.size() + depth * (level.size() + 1) + name.size() + 1);
    for (std::size_t i = 0; i < depth; ++i) {
        // A level that already exists is accepted as it is; O_NOFOLLOW then refuses a link in the
        // folder's place, so the chain is made of real folders only.
        mkdirat(fd, level.c_str(), 0755);
        const int child = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is closed before the check, so no descriptor is left open when this throws.
        close(fd);
        if (child < 0)
            throw std::runtime_error("cannot make a folder at level " + std::to_string(i + 1) + " below " + top);
        fd = child;
        path += "/" + level;
    }
    const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    close(fd);
    // A single write must take the whole content; a short write counts as a failure, like a file
    // that could not be opened.
    const bool written =
        file >= 0 && write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (file >= 0)
        close(file);
    if (!written)
        throw std::runtime_error("cannot write " + name + " below " + top);
    return path + "/" + name;
}

std::string memoryTempFolder()
{
    struct stat st
    {
    };
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return QDir::tempPath().toStdString();
}

std::string patternBytes(std::size_t n, unsigned seed)
{
    std::string out(n, '\0');
    // The seed is spread over 32 bits, then each byte is the low eight bits of the state after
    // three shift-and-xor steps. The same seed always gives the same bytes, and patternBytes(4, s)
    // is the start of patternBytes(100, s).
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::vector<std::string> listingOrder(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::set<std::string> namesIn(const std::string& folder)
{
    const std::vector<std::string> names = listingOrder(folder);
    return {names.begin(), names.end()};
}

// fork and exec, not QProcess: QProcess starts its child in the test's own
// memory (vfork), so that ThreadSanitizer, which does not see that start,
// takes the child's calls before exec for the test thread's, and then
// reports races in the next search that the thread's locks rule out.
std::string programOutput(const std::vector<std::string>& arguments)
{
    // The pointers point into arguments, which outlives the child's exec; execvp needs the list
    // ended by a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    // Both ends close on exec, so the program keeps only the copy that dup2 puts on its standard
    // output, which has no close-on-exec flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for " + arguments.at(0));
    UniqueFd readEnd(pipeEnds[0]);
    UniqueFd writeEnd(pipeEnds[1]);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " + arguments.at(0));
    if (pid == 0) {
        if (dup2(writeEnd.get(), STDOUT_FILENO) >= 0)
            execvp(argv[0], argv.data());
        // _exit runs none of the copied process's exit handlers nor flushes its buffers. A program
        // that cannot be started writes nothing, so the result is empty; 127 is the shell's status
        // for a command not found.
        _exit(127);
    }
    // The parent's write end must be closed, or read would never see end of file once the child
    // ends.
    writeEnd.reset();
    std::string output;
    char buffer[4096];
    // A read cut short by a signal is retried; end of file or any other error ends the output.
    for (;;) {
        const ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, std::size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    // Reaps the child so that no zombie is left behind.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return output;
}

std::string externalMd5(const std::string& path)
{
    // md5sum's line starts with the 32 hexadecimal digits, then the file's name; only the digits
    // are kept, and a to f become A to F.
    std::string digest = programOutput({"md5sum", path}).substr(0, 32);
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return digest;
}

bool readContent(const std::string& path, std::string& content)
{
    // O_NOFOLLOW makes a link fail to open instead of being read through; O_NONBLOCK keeps the
    // open of a fifo from waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // n is 0 only when read reached end of file; a read error, as on a folder, leaves -1.
    return n == 0;
}

FileStamp stampOf(const std::string& path)
{
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    // Times become nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    return FileStamp{FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}, std::int64_t(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

std::int64_t rewriteKeepingTimes(const std::string& path, const std::string& content)
{
    const FileStamp before = stampOf(path);
    struct stat st
    {
    };
    // The times read here, once, are the ones that each attempt puts back.
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    // The change time moves on by the clock's tick: a rewrite within the
    // tick of the last change would leave it as it was.
    for (int attempt = 0; attempt < 400; ++attempt) {
        // Retries come 5 ms apart, so 400 attempts wait about two seconds in all.
        if (attempt > 0)
            usleep(5000);
        const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path);
        // The times are set after the write, since the write itself moves the modification time.
        const bool written = pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        const bool timed = futimens(fd, times) == 0;
        close(fd);
        if (!written || !timed)
            throw std::runtime_error("cannot rewrite " + path);
        const FileStamp after = stampOf(path);
        if (after.changedNs != before.changedNs)
            return after.changedNs;
    }
    throw std::runtime_error("the change time of " + path + " does not move");
}

void shiftModified(const std::string& path, long seconds)
{
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    // The access time is passed as read, so only the modification time moves: seconds = -3600 sets
    // it an hour earlier. AT_SYMLINK_NOFOLLOW touches a link itself.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot touch " + path);
}

} // namespace mff::test

// SPDX-License-Identifier: MIT
#include "cli/ReportFile.h"

#include "cli/OutputPlace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace mff {

namespace {

// Leaves room for the prefix and suffix of the temporary name within the
// longest name a folder takes.
constexpr std::size_t kMostNameKept = 200;

void setError(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code != 0 ? code : EIO);
}

// A stream on a descriptor, which it then owns; closes the descriptor when
// the stream cannot be made.
std::FILE* streamOn(int fd, std::string* error)
{
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        setError(error, errno);
        ::close(fd);
    }
    return stream;
}

// Opens a destination that is not a regular file as it is. O_NONBLOCK keeps
// a FIFO without a reader from hanging the run (it fails with ENXIO
// instead); blocking writes are restored afterwards.
std::FILE* openDirect(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return streamOn(fd, error);
}

std::string randomHex()
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device entropy;
    std::uint64_t value = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    std::string text;
    for (int i = 0; i < 12; ++i, value >>= 4)
        text.push_back(kHex[value & 0xF]);
    return text;
}

} // namespace

ReportFile::ReportFile(std::FILE* stream, UniqueFd folder, std::string temporaryName, std::string finalName)
    : m_stream(stream), m_folder(std::move(folder)), m_temporaryName(std::move(temporaryName)),
      m_finalName(std::move(finalName))
{}

ReportFile::~ReportFile()
{
    if (m_stream)
        std::fclose(m_stream);
    if (m_folder && !m_temporaryName.empty())
        ::unlinkat(m_folder.get(), m_temporaryName.c_str(), 0);
}

std::unique_ptr<ReportFile> ReportFile::open(const std::string& path, std::string* error)
{
    struct stat st
    {
    };
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        std::FILE* stream = openDirect(path, error);
        if (!stream)
            return nullptr;
        return std::unique_ptr<ReportFile>(new ReportFile(stream, UniqueFd(), {}, path));
    }

    const std::string target = WrittenPath(path);
    const std::size_t cut = target.rfind('/');
    const std::string folderPath = cut == std::string::npos ? std::string(".") : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        setError(error, errno);
        return nullptr;
    }
    if (name.empty() || name == "." || name == "..") {
        setError(error, EISDIR);
        return nullptr;
    }
    // The report takes the place of the file; one the user may not write to
    // is not replaced behind the user's back.
    if (exists && ::faccessat(folder.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
        setError(error, errno);
        return nullptr;
    }
    // Hidden, beside the report, under a name nobody can guess in advance.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = "." + name.substr(0, kMostNameKept) + "." + randomHex() + ".tmp";
        const int fd =
            ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setError(error, errno);
            return nullptr;
        }
        // The new report keeps the access rights of the one it replaces.
        if (exists && ::fchmod(fd, st.st_mode & 0777) != 0) {
            setError(error, errno);
            ::close(fd);
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return nullptr;
        }
        std::FILE* stream = streamOn(fd, error);
        if (!stream) {
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return nullptr;
        }
        return std::unique_ptr<ReportFile>(new ReportFile(stream, std::move(folder), temporary, name));
    }
    setError(error, EEXIST);
    return nullptr;
}

bool ReportFile::writable(const std::string& path, std::string* error)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Opened only, not truncated: a terminal or device is left as it is.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            setError(error, errno);
            return false;
        }
        ::close(fd);
        return true;
    }
    return open(path, error) != nullptr;
}

bool ReportFile::writtenDirectly(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool ReportFile::finish(std::string* error)
{
    if (!m_stream) {
        setError(error, EBADF);
        return false;
    }
    std::FILE* stream = m_stream;
    m_stream = nullptr;
    bool ok = std::fflush(stream) == 0;
    int code = ok ? 0 : errno;
    // On the disk before it takes the old report's place: a crash after the
    // rename must not leave an empty report in it.
    if (ok && m_folder && ::fsync(::fileno(stream)) != 0) {
        ok = false;
        code = errno;
    }
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && m_folder) {
        if (::renameat(m_folder.get(), m_temporaryName.c_str(), m_folder.get(), m_finalName.c_str()) == 0) {
            m_temporaryName.clear();
            // File systems that cannot sync a folder say so with EINVAL; the
            // rename is then as durable as they make it.
            if (::fsync(m_folder.get()) != 0 && errno != EINVAL) {
                ok = false;
                code = errno;
            }
        } else {
            ok = false;
            code = errno;
        }
    }
    if (!ok)
        setError(error, code);
    return ok;
}

} // namespace mff

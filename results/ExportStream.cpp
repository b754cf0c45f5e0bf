// SPDX-License-Identifier: MIT
#include "results/ExportStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace mff {

namespace {

// One fwrite per file line would dominate an export of 100,000 paths.
constexpr std::size_t kFlushThreshold = 64 * 1024;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens the target for writing, replacing its content. O_NONBLOCK keeps a
// FIFO chosen as target from hanging the window until some reader appears
// (it fails with ENXIO instead); blocking writes are restored afterwards.
std::FILE* openTarget(const std::string& path, int& errorCode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        errorCode = errno;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        errorCode = errno;
        ::close(fd);
    }
    return f;
}

} // namespace

BufferedWriter::BufferedWriter(std::FILE* out) : m_out(out)
{
    m_buffer.reserve(kFlushThreshold + 4096);
}

bool BufferedWriter::flushIfFull()
{
    return m_buffer.size() < kFlushThreshold || flush();
}

bool BufferedWriter::flush()
{
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size())
        return fail();
    m_buffer.clear();
    if (std::fflush(m_out) != 0)
        return fail();
    return true;
}

bool BufferedWriter::fail()
{
    m_errorCode = errno != 0 ? errno : EIO;
    return false;
}

bool forEachGroupFile(const DuplicateTreeModel& tree, const std::function<void()>& pump,
                      const std::function<void(int group)>& beginGroup,
                      const std::function<bool(int group, std::size_t file)>& onFile,
                      const std::function<void(int group)>& endGroup)
{
    for (int g = 0; g < tree.groupCount(); ++g) {
        if (pump)
            pump();
        if (g >= tree.groupCount())
            break;
        beginGroup(g);
        for (std::size_t f = 0;; ++f) {
            if (g >= tree.groupCount() || f >= tree.group(g).files.size())
                break;
            if (pump)
                pump();
            if (g >= tree.groupCount() || f >= tree.group(g).files.size())
                break;
            if (!onFile(g, f))
                return false;
        }
        endGroup(g);
    }
    return true;
}

void setExportError(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code != 0 ? code : EIO);
}

bool writeExportFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string* error)
{
    int openError = 0;
    std::unique_ptr<std::FILE, FileCloser> file(openTarget(path, openError));
    if (!file) {
        setExportError(error, openError);
        return false;
    }
    if (!write(file.get()))
        return false;
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(file.release()) != 0) {
        setExportError(error, errno);
        return false;
    }
    return true;
}

} // namespace mff

/*
 * Computes the MD5 of a file's content, read in chunks of ViewSize into one buffer the object
 * owns. A file that fails to open or read, or that changes size, is reported as a warning row.
 * ComputeFileSignature starts the digest and pairs the hex result with whether the content was
 * read whole, while HashFileContent only feeds a digest already begun. The buffer and digest are
 * shared by every call, so one object hashes one file at a time.
 */
#include "engine/FileSignature.h"

#include <cmath>

namespace mff {

int progressPercent(long double done, long double whole)
{
    // A whole of 0 or below, or NaN, gives 0; results beyond the int range are clamped. For
    // example, done 1 and whole 8 give 12.5, which rounds to 12.
    if (!(whole > 0))
        return 0;
    // nearbyint in the default rounding mode rounds halves to even.
    const long double value = std::nearbyintl(done / whole * 100.0L);
    if (value > 2147483647.0L)
        return 2147483647;
    if (value < -2147483648.0L)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

FileSignature::FileSignature(FileSystem& fs, Activity& activity)
    : m_fs(fs), m_activity(activity), m_buffer(std::make_unique<unsigned char[]>(ViewSize))
{}

Signature FileSignature::ComputeFileSignature(const std::string& path)
{
    return ComputeFileSignature(path, [this, &path](SysError* error) { return m_fs.openForRead(path, error); });
}

Signature FileSignature::ComputeFileSignature(const std::string& path, const FileOpener& open)
{
    m_md5.Md5Init();
    const bool complete = HashFileContent(path, open);
    return Signature{m_md5.Md5HexDigest(), complete};
}

void FileSignature::fail(const std::string& path, const std::string& comment)
{
    m_activity.setProgressPosition(ProgressBarId::File, 0);
    m_activity.AddLogEntry(LogLevel::Warning, "Can not open this file", path, comment);
}

bool FileSignature::HashFileContent(const std::string& path)
{
    return HashFileContent(path, [this, &path](SysError* error) { return m_fs.openForRead(path, error); });
}

bool FileSignature::HashFileContent(const std::string& path, const FileOpener& open)
{
    SysError error;
    std::unique_ptr<ReadableFile> file = open(&error);
    if (!file) {
        fail(path, error.message);
        return false;
    }
    const std::int64_t size = file->currentSize(&error);
    if (size < 0) {
        fail(path, error.message);
        return false;
    }
    // An empty file counts as complete with no bytes fed, so its digest is that of empty input.
    if (size == 0)
        return true;

    std::int64_t remaining = size;
    std::int64_t offset = 0;
    while (remaining > 0) {
        const std::int64_t sizeNow = file->currentSize(&error);
        if (sizeNow < 0) {
            fail(path, error.message);
            return false;
        }
        // The content is what was there when the file was opened; a file cut
        // short since can no longer give it.
        if (sizeNow < size) {
            fail(path, "The file was cut short while it was read");
            return false;
        }
        // For example, a size of 300 with 100 bytes left shows 200 of 300, which is 67%.
        m_activity.setProgressPosition(
            ProgressBarId::File,
            progressPercent(static_cast<long double>(sizeNow - remaining), static_cast<long double>(sizeNow)));
        m_activity.processMessages();

        const std::size_t count =
            remaining <= static_cast<std::int64_t>(ViewSize) ? static_cast<std::size_t>(remaining) : ViewSize;
        std::size_t got = 0;
        // readAt may return fewer bytes than asked, so reading continues until the chunk is full;
        // a result of 0 means the file ended early.
        while (got < count) {
            const std::int64_t n =
                file->readAt(m_buffer.get() + got, count - got, offset + static_cast<std::int64_t>(got), &error);
            if (n < 0) {
                fail(path, error.message);
                return false;
            }
            if (n == 0) {
                fail(path, "The file was cut short while it was read");
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        m_md5.Md5Update(m_buffer.get(), static_cast<std::uint32_t>(count));
        offset += static_cast<std::int64_t>(count);
        remaining -= static_cast<std::int64_t>(count);
    }
    m_activity.setProgressPosition(ProgressBarId::File, 0);

    // A file still being written has no one content to stand for.
    const std::int64_t sizeAfter = file->currentSize(&error);
    // A file that grew is caught only here, since the loop checks for shrinking alone.
    if (sizeAfter != size) {
        m_activity.AddLogEntry(LogLevel::Warning, "Can not open this file", path,
                               sizeAfter < 0 ? error.message : std::string("The file changed size while it was read"));
        return false;
    }
    return true;
}

} // namespace mff

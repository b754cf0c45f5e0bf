#pragma once

// A file's signature: the MD5 of its whole content, read in 64 KiB pieces at
// offsets that are multiples of 65,536, with the per-file progress moved and
// pending events pumped before each piece. Failures become log rows; the
// caller only learns whether the signature covers the whole content.

#include "engine/FileSystem.h"
#include "engine/Md5.h"
#include "reporting/Activity.h"

#include <functional>
#include <memory>
#include <string>

namespace mff {

struct Signature
{
    std::string text;
    bool Complete = false;
};

class FileSignature
{
public:
    static constexpr std::size_t ViewSize = 65536;

    FileSignature(FileSystem& fs, Activity& activity);

    // Opens the file to read; the path is still the one the rows name.
    using FileOpener = std::function<std::unique_ptr<ReadableFile>(SysError*)>;

    Signature ComputeFileSignature(const std::string& path);
    Signature ComputeFileSignature(const std::string& path, const FileOpener& open);
    // Feeds the file's content to the shared MD5 state; true when every byte
    // of the file was fed.
    bool HashFileContent(const std::string& path);
    bool HashFileContent(const std::string& path, const FileOpener& open);

    Md5& md5() { return m_md5; }

private:
    void fail(const std::string& path, const std::string& comment);

    FileSystem& m_fs;
    Activity& m_activity;
    Md5 m_md5;
    std::unique_ptr<unsigned char[]> m_buffer;
};

// Position of a progress bar: done / whole * 100, to the nearest whole
// number, halves to the even neighbour.
int progressPercent(long double done, long double whole);

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The hidden --timings option: where a run's time goes. The phases are told
// apart by the run's own log rows; the file-system calls of the index and of
// reading are timed by a FileSystem that wraps the real one.

#include "engine/fs/FileSystem.h"
#include "reporting/ActivityView.h"
#include "reporting/Clock.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mff {

class PhaseTimings
{
public:
    enum class Phase
    {
        Setup,
        Count,
        Hash,
        Release,
        Done,
    };

    explicit PhaseTimings(Clock& clock) : m_clock(clock) {}

    void start();
    // Moves between phases on the run's rows.
    void observe(const LogRow& row);
    Phase phase() const { return m_phase.load(); }

    // Time spent in calls made during the hash pass. Reading calls come from
    // the hashing threads too: their time is summed over the threads.
    void addIndexCall(long double ms, CreateOutcome outcome);
    void addIndexLookup(long double ms) { m_indexMs += phase() == Phase::Hash ? ms : 0; }
    void addReadCall(long double ms);
    void fileOpened() { m_filesRead += phase() == Phase::Hash ? 1 : 0; }

    // One line of key=value pairs, seconds and counts.
    std::string report() const;

private:
    long double now() { return m_clock.nowMs(); }

    Clock& m_clock;
    std::atomic<Phase> m_phase{Phase::Setup};
    long double m_start = 0;
    long double m_countStart = 0;
    long double m_hashStart = 0;
    long double m_releaseStart = 0;
    long double m_end = 0;
    long double m_indexMs = 0;
    std::atomic<std::int64_t> m_readNs{0};
    std::int64_t m_inserted = 0;
    std::int64_t m_found = 0;
    std::int64_t m_filesRead = 0;
};

// Delegates every call to the real file system, timing those of the index
// (opening or making its bucket folders, creating index files, reading the
// first path back) and those that read the files to hash.
class TimingFileSystem final : public FileSystem
{
public:
    TimingFileSystem(FileSystem& inner, PhaseTimings& timings, Clock& clock)
        : m_inner(inner), m_timings(timings), m_clock(clock)
    {}

    char separator() const override { return m_inner.separator(); }
    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override
    {
        return m_inner.list(folder, withDetails, error);
    }
    std::unique_ptr<ReadableFile> openForRead(const std::string& path, SysError* error) override;
    std::unique_ptr<ReadableFile> openForReadIn(DirectoryListing& folder, const std::string& name,
                                                SysError* error) override;
    std::unique_ptr<ReadableFile> openBelow(DirectoryListing& top, const std::string& relative, FileStatus& opened,
                                            SysError* error) override;
    bool examineBelow(DirectoryListing& top, const std::string& relative, DirEntry& entry, SysError* error) override
    {
        return m_inner.examineBelow(top, relative, entry, error);
    }
    DescriptorUse descriptorUse() override { return m_inner.descriptorUse(); }
    bool directoryExists(const std::string& path) override { return m_inner.directoryExists(path); }
    bool fileExists(const std::string& path) override { return m_inner.fileExists(path); }
    FileOutcome checkFile(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                          SysError* error) override
    {
        return m_inner.checkFile(path, stamp, listed, error);
    }
    FileOutcome removeFileIfUnchanged(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                      SysError* error) override
    {
        return m_inner.removeFileIfUnchanged(path, stamp, listed, error);
    }
    FileOutcome trashFileIfUnchanged(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                     SysError* error) override
    {
        return m_inner.trashFileIfUnchanged(path, stamp, listed, error);
    }
    std::string tempFolder() override { return m_inner.tempFolder(); }
    std::unique_ptr<OpenFolder> openFolder(const std::string& path, SysError* error) override;
    std::uint64_t currentUser() const override { return m_inner.currentUser(); }

private:
    FileSystem& m_inner;
    PhaseTimings& m_timings;
    Clock& m_clock;
};

} // namespace mff

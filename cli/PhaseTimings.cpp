// SPDX-License-Identifier: MIT
#include "cli/PhaseTimings.h"

#include "engine/fs/ForwardingOpenFolder.h"

#include <cstdio>

namespace mff {

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Converts milliseconds to seconds with six decimals; for example, 1234.5 ms gives "1.234500".
std::string seconds(long double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6Lf", ms / 1000.0L);
    return text;
}

// Every call is timed into the read total; addReadCall keeps the time only while the phase is
// Hash, so reads made in other phases are ignored.
class TimedFile final : public ReadableFile
{
public:
    TimedFile(std::unique_ptr<ReadableFile> inner, PhaseTimings& timings, Clock& clock)
        : m_inner(std::move(inner)), m_timings(timings), m_clock(clock)
    {}
    std::int64_t currentSize(SysError* error) override
    {
        const long double begin = m_clock.nowMs();
        const std::int64_t size = m_inner->currentSize(error);
        m_timings.addReadCall(m_clock.nowMs() - begin);
        return size;
    }
    std::int64_t readAt(void* buffer, std::size_t length, std::int64_t offset, SysError* error) override
    {
        const long double begin = m_clock.nowMs();
        const std::int64_t n = m_inner->readAt(buffer, length, offset, error);
        m_timings.addReadCall(m_clock.nowMs() - begin);
        return n;
    }
    bool status(FileStatus& status, SysError* error) override
    {
        const long double begin = m_clock.nowMs();
        const bool known = m_inner->status(status, error);
        m_timings.addReadCall(m_clock.nowMs() - begin);
        return known;
    }

private:
    std::unique_ptr<ReadableFile> m_inner;
    PhaseTimings& m_timings;
    Clock& m_clock;
};

// The index works in folders held open: its calls are timed there.
class TimedFolder final : public ForwardingOpenFolder
{
public:
    TimedFolder(std::unique_ptr<OpenFolder> inner, PhaseTimings& timings, Clock& clock)
        : ForwardingOpenFolder(std::move(inner)), m_timings(timings), m_clock(clock)
    {}
    // The outcome lets PhaseTimings count new signatures (Created) apart from ones already present
    // (AlreadyExists).
    CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) override
    {
        const long double begin = m_clock.nowMs();
        const CreateOutcome outcome = inner().createFile(name, content, error);
        m_timings.addIndexCall(m_clock.nowMs() - begin, outcome);
        return outcome;
    }
    // Reading a path back is timed into the index total but adds to neither count.
    bool readFile(const std::string& name, std::string& content, SysError* error) override
    {
        const long double begin = m_clock.nowMs();
        const bool read = inner().readFile(name, content, error);
        m_timings.addIndexLookup(m_clock.nowMs() - begin);
        return read;
    }

private:
    // Folders opened through this one are wrapped too, so calls in nested folders are timed as
    // well; a failed open passes through as null.
    std::unique_ptr<OpenFolder> wrapOpened(std::unique_ptr<OpenFolder> folder) override
    {
        if (!folder)
            return nullptr;
        return std::make_unique<TimedFolder>(std::move(folder), m_timings, m_clock);
    }

    PhaseTimings& m_timings;
    Clock& m_clock;
};

} // namespace

// The time is stored as whole nanoseconds in an atomic because hashing threads add to it at once;
// for example, 0.0025 ms adds 2500. Relaxed order is enough, since only the sum is read.
void PhaseTimings::addReadCall(long double ms)
{
    if (phase() == Phase::Hash)
        m_readNs.fetch_add(static_cast<std::int64_t>(ms * 1.0e6L), std::memory_order_relaxed);
}

// Setup ends here: the count phase and the whole run are timed from the same instant.
void PhaseTimings::start()
{
    m_start = now();
    m_countStart = m_start;
    m_phase = Phase::Count;
}

// Phase changes are driven only by the text of log rows. The last check runs after the switch to
// Release, so a "Recoverable size: " row seen during Hash moves the phase through Release to Done
// at once, and the release time is then 0.
void PhaseTimings::observe(const LogRow& row)
{
    const long double t = now();
    if (phase() == Phase::Count && startsWith(row.info, "Working with ")) {
        m_hashStart = t;
        m_phase = Phase::Hash;
    } else if (phase() == Phase::Hash &&
               (row.info == "Releasing resources..." || startsWith(row.info, "Recoverable size: "))) {
        m_releaseStart = t;
        m_phase = Phase::Release;
    }
    if (phase() == Phase::Release && startsWith(row.info, "Recoverable size: ")) {
        m_end = t;
        m_phase = Phase::Done;
    }
}

void PhaseTimings::addIndexCall(long double ms, CreateOutcome outcome)
{
    // Index time and counts are kept only during the hash pass.
    if (phase() != Phase::Hash)
        return;
    m_indexMs += ms;
    // Any other outcome adds time but is counted as neither.
    if (outcome == CreateOutcome::Created)
        ++m_inserted;
    else if (outcome == CreateOutcome::AlreadyExists)
        ++m_found;
}

std::string PhaseTimings::report() const
{
    const Phase now = phase();
    const bool hashed = now == Phase::Release || now == Phase::Done;
    // Once hashing has begun, the count phase is measured up to the hash start.
    const long double countMs = (hashed || now == Phase::Hash ? m_hashStart : m_end) - m_countStart;
    const long double hashMs = hashed ? m_releaseStart - m_hashStart : 0;
    const long double releaseMs = now == Phase::Done ? m_end - m_releaseStart : 0;
    // The read total is summed over threads, so read_s can exceed hash_s; hashing_s is the hash
    // phase less the index time.
    const long double readMs = static_cast<long double>(m_readNs.load()) / 1.0e6L;
    return "timings count_s=" + seconds(countMs) + " hash_s=" + seconds(hashMs) + " read_s=" + seconds(readMs) +
           " index_s=" + seconds(m_indexMs) + " hashing_s=" + seconds(hashMs - m_indexMs) +
           " release_s=" + seconds(releaseMs) + " total_s=" + seconds(m_end - m_start) +
           " files=" + std::to_string(m_filesRead) + " signatures=" + std::to_string(m_inserted) +
           " duplicates=" + std::to_string(m_found);
}

std::unique_ptr<ReadableFile> TimingFileSystem::openForRead(const std::string& path, SysError* error)
{
    // The open itself counts as read time even when it fails, but fileOpened is called only when a
    // file is returned.
    const long double begin = m_clock.nowMs();
    std::unique_ptr<ReadableFile> file = m_inner.openForRead(path, error);
    m_timings.addReadCall(m_clock.nowMs() - begin);
    if (!file)
        return nullptr;
    m_timings.fileOpened();
    return std::make_unique<TimedFile>(std::move(file), m_timings, m_clock);
}

std::unique_ptr<OpenFolder> TimingFileSystem::openFolder(const std::string& path, SysError* error)
{
    // Opening a folder is not timed here; only the calls made on the returned folder are.
    std::unique_ptr<OpenFolder> folder = m_inner.openFolder(path, error);
    if (!folder)
        return nullptr;
    return std::make_unique<TimedFolder>(std::move(folder), m_timings, m_clock);
}

std::unique_ptr<ReadableFile> TimingFileSystem::openForReadIn(DirectoryListing& folder, const std::string& name,
                                                              SysError* error)
{
    const long double begin = m_clock.nowMs();
    std::unique_ptr<ReadableFile> file = m_inner.openForReadIn(folder, name, error);
    m_timings.addReadCall(m_clock.nowMs() - begin);
    if (!file)
        return nullptr;
    m_timings.fileOpened();
    return std::make_unique<TimedFile>(std::move(file), m_timings, m_clock);
}

std::unique_ptr<ReadableFile> TimingFileSystem::openBelow(DirectoryListing& top, const std::string& relative,
                                                          FileStatus& opened, SysError* error)
{
    const long double begin = m_clock.nowMs();
    std::unique_ptr<ReadableFile> file = m_inner.openBelow(top, relative, opened, error);
    m_timings.addReadCall(m_clock.nowMs() - begin);
    if (!file)
        return nullptr;
    m_timings.fileOpened();
    return std::make_unique<TimedFile>(std::move(file), m_timings, m_clock);
}

} // namespace mff

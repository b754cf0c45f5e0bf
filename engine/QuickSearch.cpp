/*
 * Drives the quick search around a SizeCensus, with calls in this order: beginCount clears it,
 * noteAccepted fills it during the count pass, beginHash seals it, passesOver asks it about each
 * file of the hash pass, and end clears it. Passing over is switched on only by a complete count,
 * and only then does TotalSize become the census's shared bytes.
 */
#include "engine/QuickSearch.h"

#include "engine/ByteSize.h"

namespace mff {

void QuickSearch::beginCount()
{
    m_census.clear();
    m_passingOver = false;
}

void QuickSearch::beginHash(bool countComplete)
{
    m_census.seal();
    m_passingOver = countComplete;
    if (!countComplete)
        return;
    m_state.TotalSize = m_census.sharedBytes();
    const std::size_t files = m_census.uniqueFiles();
    m_activity.AddLogEntry(LogLevel::Information, "Quick search: passing over " + std::to_string(files) +
                                                      (files == 1 ? " file" : " files") + " of unique size (" +
                                                      FormatByteSize(m_census.uniqueBytes()) + ")");
}

bool QuickSearch::passesOver(std::int64_t size, const std::string& path)
{
    // Without a complete count every file is read.
    if (!m_passingOver)
        return false;
    switch (m_census.admit(size)) {
    case SizeCensus::Verdict::Read:
        return false;
    case SizeCensus::Verdict::PassOver:
        return true;
    // These sizes were not in the shared bytes, so readChangedFile adds them to TotalSize before
    // they are read.
    case SizeCensus::Verdict::ReadUncounted:
        readChangedFile(size, path, "Read in full; no file of this size was passed over");
        return false;
    case SizeCensus::Verdict::ReadAfterPassOver:
        readChangedFile(size, path, "Read in full; a file of the same size was passed over and may be a copy of it");
        return false;
    }
    // Reached only by a verdict outside the listed ones; such a file is read.
    return false;
}

void QuickSearch::readChangedFile(std::int64_t size, const std::string& path, const std::string& comment)
{
    m_activity.AddLogEntry(LogLevel::Warning, "File sizes changed during the search", path, comment);
    // The bar and the estimate count what will be read, this file included.
    m_state.TotalSize += static_cast<long double>(size);
}

void QuickSearch::end()
{
    m_census.clear();
    m_passingOver = false;
}

} // namespace mff

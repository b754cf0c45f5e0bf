#pragma once

// The quick search, a choice of the user: the count pass takes each accepted
// file's size, and the hash pass passes over, without opening it, a file whose
// size no other accepted file has. Every other file is handled as the full
// search handles it, so the groups, their order and their first files are
// those of the full search; only the reading of files that cannot have a copy
// is saved.

#include "engine/RunState.h"
#include "engine/SizeCensus.h"
#include "reporting/Activity.h"

#include <cstdint>
#include <string>

namespace mff {

class QuickSearch
{
public:
    QuickSearch(Activity& activity, RunState& state) : m_activity(activity), m_state(state) {}

    void beginCount();
    // Count pass: one more accepted file.
    void noteAccepted(std::int64_t size) { m_census.note(size); }
    // Between the passes: the total becomes the bytes that will be read, and
    // one row says what is passed over. A count cut short by a stop knows too
    // few sizes to pass anything over: the files the hash pass then reaches
    // are read as in the full search.
    void beginHash(bool countComplete);
    // Hash pass: true when the file is to be passed over, unopened. A file
    // whose size the count did not see that way is read, with a row saying so.
    bool passesOver(std::int64_t size, const std::string& path);
    // Frees the census.
    void end();

    const SizeCensus& census() const { return m_census; }

private:
    void readChangedFile(std::int64_t size, const std::string& path, const std::string& comment);

    Activity& m_activity;
    RunState& m_state;
    SizeCensus m_census;
    bool m_passingOver = false;
};

} // namespace mff

#pragma once

// What the engine needs of the results: emptying them when a run starts, the
// root node, and the recording of one duplicate. The results layer implements
// it; tests may record calls instead.

#include <cstdint>
#include <string>

namespace mff {

class DuplicateRecorder
{
public:
    virtual ~DuplicateRecorder() = default;

    // RootNode becomes none and both views are emptied.
    virtual void clearResults() = 0;
    virtual void EnsureRootNode() = 0;
    virtual bool rootHasChild() const = 0;
    // currentPath has the signature that firstPath had first in this run.
    virtual void RecordDuplicate(const std::string& signature, const std::string& currentPath,
                                 const std::string& firstPath, std::int64_t currentFileSize) = 0;
};

} // namespace mff

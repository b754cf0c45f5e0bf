#pragma once

// The work behind the results commands, without widgets: sorting and
// check marks of the selection list, its rebuild from the tree, the exports,
// the confirmation rows of a deletion and the pruning that follows it.

#include "reporting/Activity.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"

#include <functional>
#include <string>

namespace mff {

class FileSystem;

class ResultsEditor
{
public:
    ResultsEditor(Activity& activity, DuplicateResults& results, FileSystem& fileSystem);
    ~ResultsEditor();

    void setFileSystem(FileSystem& fileSystem) { m_fileSystem = &fileSystem; }

private:
    Activity& m_activity;
    DuplicateResults& m_results;
    FileSystem* m_fileSystem;
};

} // namespace mff

#include "results/ResultsEditor.h"

namespace mff {

ResultsEditor::ResultsEditor(Activity& activity, DuplicateResults& results, FileSystem& fileSystem)
    : m_activity(activity), m_results(results), m_fileSystem(&fileSystem)
{}

ResultsEditor::~ResultsEditor() = default;

} // namespace mff

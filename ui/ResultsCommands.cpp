#include "ui/ResultsCommands.h"

#include "engine/PosixFileSystem.h"
#include "results/ResultsEditor.h"
#include "ui/ConfirmDeleteDialog.h"

#include <QAbstractItemView>
#include <QFileDialog>

namespace mff {

ResultsCommands::ResultsCommands(QWidget* window, Activity& activity, DuplicateResults& results, const RunState& state,
                                 FolderLauncher launchFolder, QObject* parent)
    : QObject(parent), m_window(window), m_activity(activity), m_results(results), m_state(state),
      m_launchFolder(std::move(launchFolder)), m_ownFileSystem(std::make_unique<PosixFileSystem>()),
      m_fileSystem(m_ownFileSystem.get()), m_editor(std::make_unique<ResultsEditor>(activity, results, *m_fileSystem))
{
    m_form3 = new TForm3(window);
    m_saveDialog = new QFileDialog(window);
    m_saveDialog->setObjectName(QStringLiteral("SaveDialog1"));
}

ResultsCommands::~ResultsCommands() = default;

void ResultsCommands::setSelectionView(QAbstractItemView* lvSelection)
{
    m_lvSelection = lvSelection;
}

void ResultsCommands::setHintSetter(HintSetter setHint)
{
    m_setHint = std::move(setHint);
}

bool ResultsCommands::listCommandsEnabled() const
{
    return m_results.list().rowCount() > 0 && !m_state.SearchInProgress;
}

void ResultsCommands::setSaveDialogRunner(SaveDialogRunner runner)
{
    m_runSaveDialog = std::move(runner);
}

void ResultsCommands::setFileSystem(FileSystem* fileSystem)
{
    m_fileSystem = fileSystem ? fileSystem : m_ownFileSystem.get();
    m_editor->setFileSystem(*m_fileSystem);
}

void ResultsCommands::lvSelectionColumnClick(int) {}
void ResultsCommands::lvSelectionDblClick(const QModelIndex&) {}
void ResultsCommands::SelectonlyduplicatefilesClick() {}
void ResultsCommands::SelectallClick() {}
void ResultsCommands::SelectnoneClick() {}
void ResultsCommands::RevertselectionClick() {}
void ResultsCommands::ExporttoCSVfileClick() {}
void ResultsCommands::ExporttoXMLfileClick() {}
void ResultsCommands::DeleteselectedfilesClick() {}
void ResultsCommands::exportTo(ExportFormat) {}
void ResultsCommands::setUpSaveDialog(ExportFormat) {}
void ResultsCommands::suspendListRedraw(bool) {}

} // namespace mff

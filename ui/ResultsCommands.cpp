// SPDX-License-Identifier: MIT
#include "ui/ResultsCommands.h"

#include "engine/run/ByteSize.h"
#include "results/ResultsEditor.h"
#include "ui/ConfirmDeleteDialog.h"
#include "ui/Dialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/SelectionStripes.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

namespace mff {

namespace {

// SaveDialog1's filter entries, the shown text carrying its pattern.
const char* const kCsvFilter = "Comma separated file (*.csv)";
const char* const kXmlFilter = "XML files (*.xml)";
const char* const kJsonFilter = "JSON files (*.json)";

} // namespace

ResultsCommands::ResultsCommands(QWidget* window, Activity& activity, DuplicateResults& results, BusyState& busy,
                                 FileSystem& fileSystem, Dialogs& dialogs, FolderLauncher launchFolder, QObject* parent)
    : QObject(parent), m_window(window), m_activity(activity), m_results(results), m_busy(busy),
      m_launchFolder(std::move(launchFolder)), m_fileSystem(fileSystem), m_dialogs(dialogs),
      m_editor(std::make_unique<ResultsEditor>(activity, results, fileSystem))
{
    m_editor->setListRedrawHook([this](bool suspended) { suspendListRedraw(suspended); });
    // Painting and input go on through a long command; the busy state keeps
    // what they could start from reaching the rows it works on.
    m_editor->setPump([] { QCoreApplication::processEvents(); });
    // Form3 is made once and stays hidden until a deletion asks for it.
    m_form3 = new TForm3(fileSystem, window);
    m_form3->setErrorReporter([this](const std::string& message) { m_activity.logEscapedError(message); });
    m_saveDialog = new QFileDialog(window);
    m_saveDialog->setObjectName(QStringLiteral("SaveDialog1"));
}

ResultsCommands::~ResultsCommands()
{
    // Without a window to own them, the dialogs are this object's.
    if (!m_window) {
        delete m_form3;
        delete m_saveDialog;
    }
}

void ResultsCommands::setSelectionView(QAbstractItemView* lvSelection)
{
    m_lvSelection = lvSelection;
    if (m_lvSelection)
        m_lvSelection->setItemDelegate(new SelectionStripeDelegate(m_lvSelection));
}

void ResultsCommands::setHintSetter(HintSetter setHint)
{
    m_setHint = std::move(setHint);
}

bool ResultsCommands::listCommandsEnabled() const
{
    return m_results.list().rowCount() > 0 && !m_busy.busy();
}

void ResultsCommands::setSettingsStore(SettingsStore* settings)
{
    m_form3->setSettingsStore(settings);
}

void ResultsCommands::suspendListRedraw(bool suspended)
{
    if (m_lvSelection)
        m_lvSelection->setUpdatesEnabled(!suspended);
}

void ResultsCommands::lvSelectionColumnClick(int column)
{
    m_editor->sortSelection(column);
}

void ResultsCommands::lvSelectionDblClick(const QModelIndex& index)
{
    int row = index.isValid() ? index.row() : -1;
    if (row < 0 && m_lvSelection && m_lvSelection->selectionModel()) {
        const QModelIndexList selected = m_lvSelection->selectionModel()->selectedRows();
        if (!selected.isEmpty())
            row = selected.constFirst().row();
    }
    const SelectionListModel& list = m_results.list();
    if (row < 0 || row >= list.rowCount())
        return;
    const std::string path = list.row(row).path;
    if (path.empty() || path.front() != m_fileSystem.separator() || !m_fileSystem.fileExists(path))
        return;
    const std::string folder = folderOfFile(path, m_fileSystem.separator());
    if (!folder.empty() && m_launchFolder)
        m_launchFolder(folder);
}

void ResultsCommands::SelectonlyduplicatefilesClick()
{
    const BusyState::Scope rebuilding(m_busy, BusyState::Task::Rebuild);
    if (!rebuilding)
        return;
    const QString hint = QString::fromUtf8(ResultsEditor::kHintText);
    m_editor->rebuildListFromTree([this, &hint] {
        if (m_setHint)
            m_setHint(hint);
    });
}

void ResultsCommands::SelectallClick()
{
    if (m_busy.busy())
        return;
    m_editor->selectAll();
}

void ResultsCommands::SelectnoneClick()
{
    if (m_busy.busy())
        return;
    m_editor->selectNone();
}

void ResultsCommands::RevertselectionClick()
{
    if (m_busy.busy())
        return;
    m_editor->revertSelection();
}

void ResultsCommands::ExporttoCSVfileClick()
{
    exportTo(SaveKind::Csv);
}

void ResultsCommands::ExporttoXMLfileClick()
{
    exportTo(SaveKind::Xml);
}

void ResultsCommands::ExporttoJSONfileClick()
{
    exportTo(SaveKind::Json);
}

void ResultsCommands::setUpSaveDialog(SaveKind kind)
{
    // A fresh dialog each time: Qt's keeps the name chosen last in its name
    // field, and has no way to empty it (selecting an empty name is ignored).
    auto* fresh = new QFileDialog(m_window);
    fresh->setObjectName(QStringLiteral("SaveDialog1"));
    delete m_saveDialog;
    m_saveDialog = fresh;

    QFileDialog& dialog = *m_saveDialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's file dialog asks before overwriting unless told not to, has no
    // read-only check box, and is resizable with its size grip.
    dialog.setOptions(QFileDialog::Options());
    dialog.setSizeGripEnabled(true);
    const char* suffix = kind == SaveKind::Csv ? "csv" : kind == SaveKind::Xml ? "xml" : "json";
    const char* filter = kind == SaveKind::Csv ? kCsvFilter : kind == SaveKind::Xml ? kXmlFilter : kJsonFilter;
    dialog.setDefaultSuffix(QString::fromLatin1(suffix));
    dialog.setNameFilters({QString::fromUtf8(filter)});
    // Never the working folder, which is wherever the program happened to be
    // started from (the build folder, say): the last export's folder, or the
    // user's home at first.
    const bool lastFolderExists = !m_lastExportFolder.isEmpty() && QFileInfo(m_lastExportFolder).isDir();
    dialog.setDirectory(lastFolderExists ? m_lastExportFolder : QDir::homePath());
}

void ResultsCommands::exportTo(SaveKind kind)
{
    const BusyState::Scope exporting(m_busy, BusyState::Task::Export);
    if (!exporting)
        return;
    setUpSaveDialog(kind);
    const std::optional<std::string> target = m_dialogs.chooseSaveFile(*m_saveDialog);
    if (!target || target->empty())
        return;
    const QString chosen = QFile::decodeName(QByteArray(target->data(), qsizetype(target->size())));
    m_lastExportFolder = QFileInfo(chosen).absolutePath();
    if (kind == SaveKind::Json)
        m_editor->exportJsonReport(m_jsonSource ? m_jsonSource() : JsonReportSource{}, *target);
    else
        m_editor->exportTree(kind == SaveKind::Csv ? ExportFormat::Csv : ExportFormat::Xml, *target);
}

void ResultsCommands::DeleteselectedfilesClick()
{
    const BusyState::Scope confirming(m_busy, BusyState::Task::Confirmation);
    if (!confirming)
        return;
    m_form3->lvConfirm->setUpdatesEnabled(false);
    m_editor->fillConfirmList(m_form3->confirmList());
    m_form3->lvConfirm->setUpdatesEnabled(true);
    const int answer = m_form3->exec();
    // Taken whatever the answer, so that none is left for another list.
    std::unordered_set<std::string> actedOn = m_form3->takeActedOn();
    if (answer != TForm3::Yes)
        return;
    m_busy.switchTo(BusyState::Task::Deletion);
    m_editor->pruneResults(std::move(actedOn));
    // What the groups left could still give back, in the search's own row.
    m_activity.AddLogEntry(LogLevel::Information, "Recoverable size: " + FormatByteSize(m_editor->recoverableSize()));
}

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The commands of the results pages: sorting and striping the selection list,
// opening a file's folder, the check-mark commands and the rebuild of pmList,
// the two exports through SaveDialog1, and the deletion of the checked files
// through the confirmation dialog Form3. The work itself is done by
// ResultsEditor, on the file system it is given; the save dialog is asked
// through the Dialogs it is given.
//
// The window connects: lvSelection's header sectionClicked to
// lvSelectionColumnClick, its doubleClicked to lvSelectionDblClick, each
// pmList item to its handler; pmListPopup enables the seven items with
// listCommandsEnabled(); setSelectionView and setHintSetter give this object
// lvSelection and the window's hint text (the tree's tooltip).
//
// The exports, the rebuild and the deletion keep the window's events
// flowing while they work; each is a task of the window's BusyState, and no
// command of this object starts while the window is busy with anything.

#include "reporting/Activity.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "results/JsonReport.h"
#include "ui/BusyState.h"

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QAbstractItemView;
class QFileDialog;
class QWidget;

namespace mff {

class Dialogs;
class FileSystem;
class ResultsEditor;
class SettingsStore;
class TForm3;

class ResultsCommands : public QObject
{
    Q_OBJECT

public:
    using FolderLauncher = std::function<void(const std::string& folder)>;
    using HintSetter = std::function<void(const QString& hint)>;

    ResultsCommands(QWidget* window, Activity& activity, DuplicateResults& results, BusyState& busy,
                    FileSystem& fileSystem, Dialogs& dialogs, FolderLauncher launchFolder, QObject* parent = nullptr);
    ~ResultsCommands() override;

    // lvSelection: gets the row stripes and gives the selected row.
    void setSelectionView(QAbstractItemView* lvSelection);
    // The main window's hint text, shown by the tree as its tooltip.
    void setHintSetter(HintSetter setHint);

    // pmListPopup's rule for its seven command items.
    bool listCommandsEnabled() const;

    // The dialogs: Form3 is created with this object and stays hidden until
    // a deletion; SaveDialog1 is made anew for each export.
    TForm3* Form3() const { return m_form3; }
    QFileDialog* SaveDialog1() const { return m_saveDialog; }

    // Where the deletion dialog remembers its trash check box.
    void setSettingsStore(SettingsStore* settings);

    ResultsEditor& editor() { return *m_editor; }
    // The folders and the rule of the JSON report, given by the window.
    void setJsonReportSource(std::function<JsonReportSource()> source) { m_jsonSource = std::move(source); }

public Q_SLOTS:
    void lvSelectionColumnClick(int column);
    void lvSelectionDblClick(const QModelIndex& index);
    void SelectonlyduplicatefilesClick();
    void SelectallClick();
    void SelectnoneClick();
    void RevertselectionClick();
    void ExporttoCSVfileClick();
    void ExporttoXMLfileClick();
    void ExporttoJSONfileClick();
    void DeleteselectedfilesClick();

private:
    // The three kinds of file the list's menu exports to.
    enum class SaveKind
    {
        Csv,
        Xml,
        Json,
    };
    void exportTo(SaveKind kind);
    // SaveDialog1's settings for one export, all set before each use.
    void setUpSaveDialog(SaveKind kind);
    void suspendListRedraw(bool suspended);

    QWidget* m_window;
    Activity& m_activity;
    DuplicateResults& m_results;
    BusyState& m_busy;
    FolderLauncher m_launchFolder;
    HintSetter m_setHint;
    FileSystem& m_fileSystem;
    Dialogs& m_dialogs;
    std::unique_ptr<ResultsEditor> m_editor;
    QAbstractItemView* m_lvSelection = nullptr;
    TForm3* m_form3 = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    // Where the save dialog opens: the folder of this session's last
    // export, empty until there is one.
    QString m_lastExportFolder;
    std::function<JsonReportSource()> m_jsonSource;
};

} // namespace mff

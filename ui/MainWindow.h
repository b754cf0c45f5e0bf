// SPDX-License-Identifier: MIT
#pragma once

// The main window (Form1): the pages with the duplicate tree, the selection
// list and the folder list, the two progress bars, the activity log and the
// status bar, the menus, and the handlers behind them. It owns the search
// engine and the results for the whole life of the program; the file system
// and the platform's dialogs are main()'s, handed down to every part.

#include "engine/run/SearchRun.h"
#include "reporting/Activity.h"
#include "reporting/Clock.h"
#include "results/DuplicateResults.h"
#include "ui/FolderListModel.h"
#include "ui/LogModel.h"
#include "ui/WindowActivityView.h"

#include <QMainWindow>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QDialog;
class QShortcut;
class QToolButton;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace mff {

class Dialogs;
class FileSystem;
class FolderLauncher;
class HintedView;
class PaintRateLimiter;
class ResultsCommands;
class SettingsStore;
class StatusPanel;
class TExceptions;

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char* kDefaultFileTypes = "jpg;mov;mp3;mpg";
    static constexpr const char* kStartFileTypes = "pdf;bmp;zip;db;jpg";

    TForm1(SettingsStore& settings, FolderLauncher& launcher, FileSystem& fileSystem, Dialogs& dialogs,
           QWidget* parent = nullptr);
    ~TForm1() override;

    Activity& activity() { return m_activity; }
    DuplicateResults& results() { return m_results; }
    SearchRun& searchRun() { return m_run; }
    FolderListModel& folderList() { return m_folders; }
    LogModel& log() { return m_log; }
    WindowActivityView& activityView() { return m_view; }
    TExceptions& exceptions() { return *m_exceptions; }
    // The about box shown by "About"; created at start-up by main().
    void setAboutBox(QDialog* box) { m_aboutBox = box; }

public Q_SLOTS:
    void FormShow();
    void FormActivate();
    void Action1Click();
    void Find1Click();
    void Quit1Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void BitBtn1Click();
    void Stop1Click();
    void sbStopClick();
    void lvLogDblClick();
    void TreeView1DblClick();
    void ExpandallnodesClick();
    void CollapseallnodesClick();
    void pmTreePopup();
    void pmListPopup();
    void ShowactionsinTreeClick();
    void ShowactionsinListClick();
    void About1Click();
    void AddFolder1Click();
    void Onglet3Show();
    // The drop handler once the desktop's URLs became paths (raw bytes).
    void WMDropFiles(const std::vector<std::string>& paths);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void buildKeys();
    void fitLogTimeColumn();
    void connectResultsCommands();
    // Shows the run's own stop controls (the status bar's button, Escape)
    // for the length of a run, or hides them.
    void setRunControlsVisible(bool visible);
    void enterPressed();
    // F10: opens the menu bar's first menu, from where the arrow keys go on.
    void openMenuBar();
    // The bar's item without a menu that the keyboard has reached, if any:
    // Enter presses it rather than Start.
    QAction* keyboardBarItem() const;
    // A new search empties the list: marks the user set are not thrown away
    // without asking.
    bool mayDiscardHandSetMarks();
    // The drop rules for these paths, and a row for the items that were no
    // folders (notLocal of them came as something other than a local path).
    void addDroppedItems(const std::vector<std::string>& paths, int notLocal);
    void FormCreate();
    void Exceptions1Exception(TExceptions* sender, const std::string& info);
    QPoint popupPointFor(const QWidget* view) const;

    SettingsStore& m_settings;
    // The launcher main() gave, with a log row when it fails.
    std::unique_ptr<FolderLauncher> m_launcher;
    FileSystem& m_fs;
    Dialogs& m_dialogs;

    // The engine, in the order it must be built.
    MonotonicClock m_clock;
    WindowActivityView m_view;
    Activity m_activity;
    DuplicateResults m_results;
    SearchRun m_run;
    FolderListModel m_folders;
    LogModel m_log;

    TExceptions* m_exceptions = nullptr;
    PaintRateLimiter* m_paintRate = nullptr;
    ResultsCommands* m_resultsCommands = nullptr;
    QDialog* m_aboutBox = nullptr;
    bool m_shownOnce = false;
    // Where the folder dialog opens: the parent of the folder added last.
    QString m_folderDialogStart;
    // The window was closed during a run: it closes once the run is over.
    bool m_closeAfterRun = false;

    QTabWidget* Onglets = nullptr;
    HintedView* TreeView1 = nullptr;
    HintedView* lvSelection = nullptr;
    HintedView* Lista = nullptr;
    HintedView* lvLog = nullptr;
    QLineEdit* eFilesTypes = nullptr;
    QCheckBox* quickSearchCheckBox = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* sbStop = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QSplitter* Splitter1 = nullptr;
    std::array<StatusPanel*, 3> m_panels{};
    QToolButton* m_statusStop = nullptr;
    QShortcut* m_escapeStops = nullptr;

    QAction* AddFolder1 = nullptr;
    QMenu* Action1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* ShowactionsinTree = nullptr;
    QAction* ShowactionsinList = nullptr;
    QMenu* pmTree = nullptr;
    QMenu* pmList = nullptr;
    QAction* Expandallnodes = nullptr;
    QAction* Collapseallnodes = nullptr;
    std::vector<QAction*> m_listCommands;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The main window (Form1): the pages with the duplicate tree, the selection
// list and the folder list, the two progress bars, the activity log and the
// status bar, the menus, and the handlers behind them. It owns the search
// engine and the results for the whole life of the program; the file system
// and the platform's dialogs are main()'s, handed down to every part.
//
// Start runs the search on a thread of its own; the window only watches it,
// through a RunRelay that brings every report to the window's thread in the
// order the search made it, so the window answers at once whatever the
// search is doing. One BusyState says what the window is busy with.

#include "engine/run/SearchRun.h"
#include "reporting/Activity.h"
#include "reporting/Clock.h"
#include "results/DuplicateResults.h"
#include "results/JsonReport.h"
#include "results/KeepRule.h"
#include "ui/BusyState.h"
#include "ui/FolderListModel.h"
#include "ui/LogModel.h"
#include "ui/RunRelay.h"
#include "ui/WindowActivityView.h"

#include <QMainWindow>
#include <array>
#include <memory>
#include <string>
#include <thread>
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
    // Whether a search, an export, a confirmation, a rebuild or a deletion
    // is under way.
    bool isBusy() const { return m_busy.busy(); }
    BusyState::Task busyWith() const { return m_busy.task(); }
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
    // A rule of "Keep in each group" chosen: remembered as "Keep rule", and
    // every row's mark set by it.
    void keepRuleChosen(KeepRule rule);
    KeepRule keepRule() const { return m_keepRule; }
    // A box of Lista toggled: the files below the entry are protected, or
    // no longer.
    void protectionToggled(const std::string& entry, bool isProtected);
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
    // The views' run mode: bounded relayout and repaint rate.
    void setRunDisplay(bool running);
    // On the search's thread: the run, then its end handed to the window.
    void runSearch(const std::vector<std::string>& folders, const std::string& fileTypes);
    // On the window's thread, once every report of the run was shown.
    void searchEnded(const std::string& escapedError);
    // The controls a busy window refuses get their disabled look, and what
    // waited for the window to be idle is done.
    void busyChanged();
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
    ReportQueue m_reports;
    QueuedActivityView m_queuedView;
    Activity m_activity;
    DuplicateResults m_results;
    QueuedRecorder m_queuedResults;
    SearchRun m_run;
    BusyState m_busy;
    std::thread m_searchThread;
    FolderListModel m_folders;
    LogModel m_log;

    TExceptions* m_exceptions = nullptr;
    PaintRateLimiter* m_paintRate = nullptr;
    ResultsCommands* m_resultsCommands = nullptr;
    QDialog* m_aboutBox = nullptr;
    bool m_shownOnce = false;
    // Where the folder dialog opens: the parent of the folder added last.
    QString m_folderDialogStart;
    // The window was closed while busy: it closes once it is idle.
    bool m_closeWhenIdle = false;
    // Folders dropped while busy, added once the window is idle.
    std::vector<std::pair<std::vector<std::string>, int>> m_waitingDrops;

    QTabWidget* Onglets = nullptr;
    HintedView* TreeView1 = nullptr;
    HintedView* lvSelection = nullptr;
    HintedView* Lista = nullptr;
    HintedView* lvLog = nullptr;
    QLineEdit* eFilesTypes = nullptr;
    QCheckBox* quickSearchCheckBox = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* SpeedButton2 = nullptr;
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
    QMenu* Keepineachgroup = nullptr;
    // The rule in force, with its item in Keepineachgroup.
    KeepRule m_keepRule = KeepRule::First;
    // Whether the run under way or last ended had its marks settled.
    bool m_marksSettled = true;
    std::vector<std::pair<KeepRule, QAction*>> m_keepRuleItems;

    void buildKeepMenu(QAction* before);
    void showKeepRule();
    // The marks of a run once it recorded its last duplicate.
    void settleMarksOfRun();
    // An entry of Lista as the paths found below it begin.
    std::string protectedPrefix(const std::string& entry) const;
    JsonReportSource jsonReportSource() const;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/MainWindow.h"

#include "engine/run/RemainingTime.h"
#include "engine/walk/DirectoryWalk.h"
#include "results/ResultsEditor.h"
#include "ui/ColumnFitter.h"
#include "ui/Dialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/GuardedHandler.h"
#include "ui/HintedView.h"
#include "ui/Icons.h"
#include "ui/OverflowingCellDelegate.h"
#include "ui/PaintRateLimiter.h"
#include "ui/ResultsCommands.h"
#include "ui/ScreenFit.h"
#include "ui/SettingsStore.h"
#include "ui/StatusPanel.h"
#include "ui/TExceptions.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace mff {

namespace {

QString fromBytes(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

std::string toBytes(const QString& text)
{
    const QByteArray bytes = QFile::encodeName(text);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The path a file URL names, byte for byte: the desktop percent-encodes
// names that are not UTF-8, and decoding them as text would lose them.
std::string localPathBytes(const QUrl& url)
{
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// How an entry of the folder list is opened for editing, while the window
// is idle.
constexpr QAbstractItemView::EditTriggers kListaEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;

// Whether the object belongs to the owner, however many levels down: a
// dialog is a window of its own, which isAncestorOf does not look into.
bool ownedBy(const QObject* object, const QObject* owner)
{
    for (; object; object = object->parent())
        if (object == owner)
            return true;
    return false;
}

QAction* addNamedAction(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction* addNamedSeparator(QMenu* menu, const char* name)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

// pmList's items, each with its command in the same row, so that no item
// can be left without one. A row without a command is a separator.
struct ListMenuItem
{
    const char* name;
    const char* caption;
    void (ResultsCommands::*command)();
};
constexpr ListMenuItem kListMenu[] = {
    {"ExporttoCSVfile", "Export to &CSV file", &ResultsCommands::ExporttoCSVfileClick},
    {"ExporttoXMLfile", "Export to &XML file", &ResultsCommands::ExporttoXMLfileClick},
    {"ExporttoJSONfile", "Export to &JSON file", &ResultsCommands::ExporttoJSONfileClick},
    {"N4", nullptr, nullptr},
    {"Selectonlyduplicatefiles", "Select &only duplicate files", &ResultsCommands::SelectonlyduplicatefilesClick},
    {"Selectall", "Select &all", &ResultsCommands::SelectallClick},
    {"Selectnone", "Select &none", &ResultsCommands::SelectnoneClick},
    {"Revertselection", "&Revert selection", &ResultsCommands::RevertselectionClick},
    {"N5", nullptr, nullptr},
    {"Deleteselectedfiles", "&Delete selected files", &ResultsCommands::DeleteselectedfilesClick},
};

// Keepineachgroup's items: the rules with their captions.
struct KeepMenuItem
{
    KeepRule rule;
    const char* name;
    const char* caption;
};
constexpr KeepMenuItem kKeepMenu[] = {
    {KeepRule::First, "KeepFirst", "The &first file found"},
    {KeepRule::Oldest, "KeepOldest", "The &oldest file"},
    {KeepRule::Newest, "KeepNewest", "The &newest file"},
    {KeepRule::ShortestPath, "KeepShortestPath", "The &shortest path"},
    {KeepRule::LongestPath, "KeepLongestPath", "The lon&gest path"},
    {KeepRule::LeastDeep, "KeepLeastDeep", "The &least deep file"},
    {KeepRule::Deepest, "KeepDeepest", "The &deepest file"},
};

} // namespace

TForm1::TForm1(SettingsStore& settings, FolderLauncher& launcher, FileSystem& fileSystem, Dialogs& dialogs,
               QWidget* parent)
    : QMainWindow(parent), m_settings(settings),
      m_launcher(std::make_unique<ReportingFolderLauncher>(
          launcher,
          [this](const std::string& folder) {
              m_activity.AddLogEntry(LogLevel::Information, "Can not open this folder", folder, {});
          })),
      m_fs(fileSystem), m_dialogs(dialogs), m_queuedView(m_reports, m_view), m_activity(m_queuedView, m_clock),
      m_queuedResults(m_reports, m_results), m_run(m_fs, m_activity, m_queuedResults)
{
    // Exceptions1 comes first: from here on an error that escapes a handler
    // is the window's business, not the platform's error box.
    m_exceptions = new TExceptions(m_dialogs, this);
    m_exceptions->setObjectName(QStringLiteral("Exceptions1"));
    m_exceptions->setActivation(true);
    m_exceptions->setTermineSiErreur(false);
    m_exceptions->setAfficheMessage(false);
    m_exceptions->setOnException(
        [this](TExceptions* sender, const std::string& info) { Exceptions1Exception(sender, info); });

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Morvane Files Finder"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_paintRate = new PaintRateLimiter(this);

    buildWidgets();
    buildMenus();
    buildKeys();

    m_busy.setOnChange([this] { busyChanged(); });
    connect(&m_results, &DuplicateResults::groupCreated, this,
            guarded(this, [this] { TreeView1->expand(m_results.tree().rootIndex()); }));
    connect(&m_results, &DuplicateResults::runRecorded, this, guarded(this, [this] { settleMarksOfRun(); }));
    connect(
        &m_folders, &FolderListModel::protectionToggled, this,
        guarded(this, [this](const std::string& entry, bool isProtected) { protectionToggled(entry, isProtected); }));

    connectResultsCommands();

    // The starting size, or what a small screen at a large scale holds.
    fitIntoScreen(*this, QSize(747, 563));
    keepOnScreenWhenShown(*this);
    FormCreate();
}

TForm1::~TForm1()
{
    // FormDestroy: no more drops. A search still under way is stopped and
    // waited for (it releases its index), its reports dropped. From here on
    // an escaped error must not reach this window, and the views go before
    // the models they show.
    setAcceptDrops(false);
    if (m_searchThread.joinable()) {
        m_activity.setStopRequested(true);
        m_reports.close();
        m_searchThread.join();
    }
    delete m_exceptions;
    m_exceptions = nullptr;
    delete centralWidget();
}

void TForm1::buildWidgets()
{
    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(panel1);

    // The pages.
    Onglets = new QTabWidget;
    Onglets->setObjectName(QStringLiteral("Onglets"));
    Onglets->setTabPosition(QTabWidget::East);

    auto* onglet1 = new QWidget;
    onglet1->setObjectName(QStringLiteral("Onglet1"));
    TreeView1 = new HintedView(HintedView::Variant::Tree, onglet1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setModel(&m_results.tree());
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    const QList<QIcon> imageList1 = Icons::imageList1();
    QList<QVariant> treeIcons;
    for (const QIcon& icon : imageList1)
        treeIcons.append(QVariant::fromValue(icon));
    while (treeIcons.size() < DuplicateTreeModel::ProtectedFileIcon)
        treeIcons.append(QVariant());
    const QVariant padlock = QVariant::fromValue(Icons::padlock());
    treeIcons.append(padlock);
    m_results.tree().setIcons(treeIcons);
    m_results.list().setProtectedIcon(padlock);
    TreeView1->setSelectedIcon(imageList1.value(0));
    auto* onglet1Layout = new QVBoxLayout(onglet1);
    onglet1Layout->setContentsMargins(0, 0, 0, 0);
    onglet1Layout->addWidget(TreeView1);

    auto* onglet2 = new QWidget;
    onglet2->setObjectName(QStringLiteral("Onglet2"));
    lvSelection = new HintedView(HintedView::Variant::List, onglet2);
    lvSelection->setObjectName(QStringLiteral("lvSelection"));
    lvSelection->setModel(&m_results.list());
    lvSelection->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSelection->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSelection->setContextMenuPolicy(Qt::CustomContextMenu);
    lvSelection->header()->setStretchLastSection(true);
    // 250 pixels hold a signature in the font the column was laid out for; a
    // wider font gets what the 32 characters and the check box need.
    const int signatureWidth = lvSelection->fontMetrics().horizontalAdvance(QString(32, QLatin1Char('D'))) +
                               lvSelection->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, lvSelection) + 16;
    lvSelection->header()->resizeSection(0, std::max(250, signatureWidth));
    new ColumnFitter(lvSelection, {1});
    // A path too long for its column keeps both ends, the file's name among
    // them; its tooltip gives it whole.
    lvSelection->setTextElideMode(Qt::ElideMiddle);
    auto* onglet2Layout = new QVBoxLayout(onglet2);
    onglet2Layout->setContentsMargins(0, 0, 0, 0);
    onglet2Layout->addWidget(lvSelection);

    auto* onglet3 = new QWidget;
    onglet3->setObjectName(QStringLiteral("Onglet3"));
    Lista = new HintedView(HintedView::Variant::List, onglet3);
    Lista->setObjectName(QStringLiteral("Lista"));
    Lista->setModel(&m_folders);
    Lista->setToolTip(QStringLiteral("Drag'n drop directories here"));
    Lista->setEditTriggers(kListaEditTriggers);
    Lista->header()->setSectionsClickable(false);
    // The one column takes the list's whole width.
    Lista->header()->setStretchLastSection(true);

    auto* panel2 = new QFrame;
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // 79 high, or what a style with taller buttons needs.
    panel2->setMinimumHeight(79);
    panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* typeLabel = new QLabel(QStringLiteral("File type :"));
    typeLabel->setObjectName(QStringLiteral("Label1"));
    eFilesTypes = new QLineEdit(QString::fromLatin1(kStartFileTypes));
    eFilesTypes->setObjectName(QStringLiteral("eFilesTypes"));
    QFont typesFont = eFilesTypes->font();
    typesFont.setPointSize(10);
    typesFont.setBold(true);
    eFilesTypes->setFont(typesFont);
    eFilesTypes->setAcceptDrops(false);
    quickSearchCheckBox = new QCheckBox(QStringLiteral("Quick search (skip files of unique size)"));
    quickSearchCheckBox->setObjectName(QStringLiteral("quickSearchCheckBox"));
    quickSearchCheckBox->setToolTip(QStringLiteral("A file whose size no other file has cannot have a copy: "
                                                   "it is not read. The groups found are the same."));
    auto* speedButton1 = new QPushButton(QStringLiteral("Reset"));
    speedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton2 = new QPushButton(QStringLiteral("Clear list"));
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    // Folders come in by the keyboard too, under the same rules as a drop.
    addFolderButton = new QPushButton(QStringLiteral("Add folder..."));
    addFolderButton->setObjectName(QStringLiteral("addFolderButton"));
    // Reached with Tab, Enter presses it, as a focused button takes Enter
    // on other desktops (see enterPressed); a click leaves the focus where
    // it was, so that Enter after a click still starts the search.
    addFolderButton->setFocusPolicy(Qt::TabFocus);
    sbStop = new QPushButton;
    sbStop->setObjectName(QStringLiteral("sbStop"));
    sbStop->setIcon(Icons::stopSign());
    sbStop->setIconSize(QSize(33, 33));
    sbStop->setFixedSize(41, 41);
    sbStop->setToolTip(QStringLiteral("Stop finding..."));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setMinimumSize(90, 41);
    // Enter belongs to Start wherever the focus is (see buildKeys): no
    // button may take it for itself, as a focused auto-default button would.
    for (QPushButton* button : {speedButton1, SpeedButton2, addFolderButton, sbStop, BitBtn1}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Two rows, each laid out on its own, so that the strip's narrowest
    // width is that of its wider row and the window fits a small screen.
    auto* typesRow = new QHBoxLayout;
    typesRow->setSpacing(6);
    typesRow->addWidget(typeLabel);
    typesRow->addWidget(eFilesTypes, 1);
    typesRow->addWidget(speedButton1);
    typesRow->addWidget(quickSearchCheckBox);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->setSpacing(6);
    buttonsRow->addWidget(SpeedButton2);
    buttonsRow->addWidget(addFolderButton);
    buttonsRow->addStretch(1);
    buttonsRow->addWidget(sbStop);
    buttonsRow->addWidget(BitBtn1);
    auto* strip = new QVBoxLayout(panel2);
    strip->setContentsMargins(8, 6, 8, 6);
    strip->setSpacing(4);
    strip->addLayout(typesRow);
    strip->addLayout(buttonsRow);

    auto* onglet3Layout = new QVBoxLayout(onglet3);
    onglet3Layout->setContentsMargins(0, 0, 0, 0);
    onglet3Layout->setSpacing(0);
    onglet3Layout->addWidget(Lista, 1);
    onglet3Layout->addWidget(panel2);

    Onglets->addTab(onglet1, QStringLiteral("Tree"));
    Onglets->addTab(onglet2, QStringLiteral("List"));
    Onglets->addTab(onglet3, QStringLiteral("Action"));

    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar2 = new QProgressBar;
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setFixedHeight(12);
        bar->setTextVisible(false);
    }

    auto* upper = new QWidget;
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    upperLayout->addWidget(Onglets, 1);
    upperLayout->addWidget(ProgressBar1);
    upperLayout->addWidget(ProgressBar2);

    lvLog = new HintedView(HintedView::Variant::Plain);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    m_log.setIcons(Icons::imageList2());
    lvLog->setModel(&m_log);
    lvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLog->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLog->header()->setSectionsClickable(false);
    // Every column stays in view, however long a message or a path: Info
    // and Directory/File follow their entries up to a share of the width,
    // Comment takes the rest, and a text cut short (in its middle, so both
    // ends of a path show) gives its whole self as a tooltip.
    lvLog->header()->setStretchLastSection(true);
    fitLogTimeColumn();
    lvLog->setTextElideMode(Qt::ElideMiddle);
    // A text whose row leaves the columns after it empty runs on over them
    // instead, and needs no room of its own column.
    auto* logCells = new OverflowingCellDelegate(LogModel::InfoColumn, lvLog);
    lvLog->setItemDelegate(logCells);
    auto* logColumns = new ColumnFitter(lvLog, {LogModel::InfoColumn, LogModel::FileColumn});
    logColumns->setMaximumShare(LogModel::InfoColumn, 0.4);
    logColumns->setMaximumShare(LogModel::FileColumn, 0.3);
    logColumns->setMeasuredCells([logCells](const QModelIndex& cell) { return !logCells->overflows(cell); });
    // The log only ever grows, so its relayout can always wait for a
    // bounded moment instead of following every row.
    lvLog->setDeferredLayout(true);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(12);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(upper);
    Splitter1->addWidget(lvLog);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({400, 117});

    auto* panel1Layout = new QVBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(Splitter1);

    auto* statusBar1 = new QStatusBar;
    statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_panels[0] = new StatusPanel(Qt::AlignHCenter);
    // 200 pixels held the estimate in the font the panel was laid out for;
    // the system's font may need more.
    m_panels[0]->setWidthToFit(QStringLiteral("Remaining time: ") + QLatin1String(TStimazioni::kNoEstimate), 200);
    m_panels[0]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_panels[1] = new StatusPanel(Qt::AlignHCenter);
    m_panels[1]->setFixedWidth(100);
    m_panels[1]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_panels[2] = new StatusPanel(Qt::AlignLeft);
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        statusBar1->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    // The run shows the Tree page, where sbStop is out of sight: the status
    // bar holds a stop button of its own while a run is under way.
    m_statusStop = new QToolButton;
    m_statusStop->setObjectName(QStringLiteral("statusStopButton"));
    m_statusStop->setIcon(Icons::stopSign());
    m_statusStop->setText(QStringLiteral("Stop"));
    m_statusStop->setToolTip(QStringLiteral("Stop finding..."));
    m_statusStop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_statusStop->setAutoRaise(true);
    m_statusStop->hide();
    statusBar1->addPermanentWidget(m_statusStop);
    setStatusBar(statusBar1);

    m_view.attach({&m_log, lvLog, m_panels, ProgressBar1, ProgressBar2});

    connect(speedButton1, &QPushButton::clicked, this, guarded(this, &TForm1::SpeedButton1Click));
    connect(SpeedButton2, &QPushButton::clicked, this, guarded(this, &TForm1::SpeedButton2Click));
    connect(addFolderButton, &QPushButton::clicked, this, guarded(this, &TForm1::AddFolder1Click));
    connect(sbStop, &QPushButton::clicked, this, guarded(this, &TForm1::sbStopClick));
    connect(m_statusStop, &QToolButton::clicked, this, guarded(this, &TForm1::sbStopClick));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(this, &TForm1::BitBtn1Click));
    connect(lvLog, &QAbstractItemView::doubleClicked, this, guarded(this, &TForm1::lvLogDblClick));
    connect(TreeView1, &QAbstractItemView::doubleClicked, this, guarded(this, &TForm1::TreeView1DblClick));
    connect(Onglets, &QTabWidget::currentChanged, this, guarded(this, [this](int page) {
                if (page == 2)
                    Onglet3Show();
            }));
}

void TForm1::fitLogTimeColumn()
{
    // 100 pixels held a time and its icon in the font the column was laid
    // out for; a larger font gets what they need. Every time has the same
    // form, so the first row's stands for all.
    int needed = 0;
    if (m_log.rowCount() > 0)
        needed = lvLog->cellSizeHint(m_log.index(0, LogModel::TimeColumn)).width();
    lvLog->header()->resizeSection(LogModel::TimeColumn, std::max(100, needed));
}

void TForm1::buildMenus()
{
    QMenuBar* mainMenu1 = menuBar();
    mainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    // Every title and item has its letter for Alt and the open menu; F10
    // opens the bar from the keyboard (buildKeys).
    QMenu* file1 = mainMenu1->addMenu(QStringLiteral("&File"));
    file1->setObjectName(QStringLiteral("File1"));
    AddFolder1 = addNamedAction(file1, "AddFolder1", QStringLiteral("&Add folder..."));
    connect(AddFolder1, &QAction::triggered, this, guarded(this, &TForm1::AddFolder1Click));
    connect(addNamedAction(file1, "Quit1", QStringLiteral("&Quit")), &QAction::triggered, this,
            guarded(this, &TForm1::Quit1Click));

    Action1 = mainMenu1->addMenu(QStringLiteral("&Action"));
    Action1->setObjectName(QStringLiteral("Action1"));
    connect(Action1, &QMenu::aboutToShow, this, guarded(this, &TForm1::Action1Click));
    connect(addNamedAction(Action1, "Find1", QStringLiteral("&Find duplicate files...")), &QAction::triggered, this,
            guarded(this, &TForm1::Find1Click));
    Stop1 = addNamedAction(Action1, "Stop1", QStringLiteral("&Stop finding..."));
    connect(Stop1, &QAction::triggered, this, guarded(this, &TForm1::Stop1Click));
    addNamedSeparator(Action1, "N1");
    ShowactionsinTree = addNamedAction(Action1, "ShowactionsinTree", QStringLiteral("Show actions in &Tree"));
    connect(ShowactionsinTree, &QAction::triggered, this, guarded(this, &TForm1::ShowactionsinTreeClick));
    ShowactionsinList = addNamedAction(Action1, "ShowactionsinList", QStringLiteral("Show actions in &List"));
    connect(ShowactionsinList, &QAction::triggered, this, guarded(this, &TForm1::ShowactionsinListClick));

    QAction* about1 = mainMenu1->addAction(QStringLiteral("&About"));
    about1->setObjectName(QStringLiteral("About1"));
    connect(about1, &QAction::triggered, this, guarded(this, &TForm1::About1Click));

    pmTree = new QMenu(this);
    pmTree->setObjectName(QStringLiteral("pmTree"));
    Expandallnodes = addNamedAction(pmTree, "Expandallnodes", QStringLiteral("&Expand all nodes"));
    Collapseallnodes = addNamedAction(pmTree, "Collapseallnodes", QStringLiteral("&Collapse all nodes"));
    connect(pmTree, &QMenu::aboutToShow, this, guarded(this, &TForm1::pmTreePopup));
    connect(Expandallnodes, &QAction::triggered, this, guarded(this, &TForm1::ExpandallnodesClick));
    connect(Collapseallnodes, &QAction::triggered, this, guarded(this, &TForm1::CollapseallnodesClick));
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            guarded(this, [this](const QPoint& at) { pmTree->popup(TreeView1->viewport()->mapToGlobal(at)); }));

    pmList = new QMenu(this);
    pmList->setObjectName(QStringLiteral("pmList"));
    // Its items come with the commands they run (connectResultsCommands).
    connect(pmList, &QMenu::aboutToShow, this, guarded(this, &TForm1::pmListPopup));
    connect(lvSelection, &QWidget::customContextMenuRequested, this,
            guarded(this, [this](const QPoint& at) { pmList->popup(lvSelection->viewport()->mapToGlobal(at)); }));
}

void TForm1::buildKeys()
{
    // A main window has no default button: Enter presses Start through a
    // shortcut of the window, whatever has the focus. Lista's in-place
    // editor keeps Enter while it is open (HintedView), and a dialog is a
    // window of its own, so neither sees Start pressed.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setObjectName(QStringLiteral("enterStartsShortcut"));
        enter->setAutoRepeat(false);
        connect(enter, &QShortcut::activated, this, guarded(this, &TForm1::enterPressed));
    }
    // F10 opens the menu bar, as on other desktops; Qt leaves it to the
    // platform, and this one does nothing with it.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("menuBarShortcut"));
    f10->setAutoRepeat(false);
    connect(f10, &QShortcut::activated, this, guarded(this, &TForm1::openMenuBar));
    // Escape stops a run; only during a run, so that it is left to the
    // views and editors the rest of the time. An open editor or menu takes
    // it first.
    m_escapeStops = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escapeStops->setObjectName(QStringLiteral("escapeStopsShortcut"));
    m_escapeStops->setAutoRepeat(false);
    m_escapeStops->setEnabled(false);
    connect(m_escapeStops, &QShortcut::activated, this, guarded(this, &TForm1::sbStopClick));
}

void TForm1::connectResultsCommands()
{
    m_resultsCommands = new ResultsCommands(
        this, m_activity, m_results, m_busy, m_fs, m_dialogs,
        [this](const std::string& folder) { m_launcher->openFolder(folder); }, this);
    m_resultsCommands->setSelectionView(lvSelection);
    m_resultsCommands->setSettingsStore(&m_settings);
    // The window's hint text is what the tree shows as its tooltip.
    m_resultsCommands->setHintSetter([this](const QString& hint) { TreeView1->setToolTip(hint); });
    m_resultsCommands->setJsonReportSource([this] { return jsonReportSource(); });

    ResultsCommands* commands = m_resultsCommands;
    lvSelection->header()->setSectionsClickable(true);
    connect(lvSelection->header(), &QHeaderView::sectionClicked, commands,
            guarded(commands, &ResultsCommands::lvSelectionColumnClick));
    connect(lvSelection, &QAbstractItemView::doubleClicked, commands,
            guarded(commands, &ResultsCommands::lvSelectionDblClick));
    for (const ListMenuItem& item : kListMenu) {
        if (!item.command) {
            addNamedSeparator(pmList, item.name);
            continue;
        }
        QAction* action = addNamedAction(pmList, item.name, QString::fromLatin1(item.caption));
        connect(action, &QAction::triggered, commands, guarded(commands, item.command));
        m_listCommands.push_back(action);
    }
    buildKeepMenu(pmList->findChild<QAction*>(QStringLiteral("N5")));
}

void TForm1::buildKeepMenu(QAction* before)
{
    Keepineachgroup = new QMenu(QStringLiteral("&Keep in each group"), pmList);
    Keepineachgroup->setObjectName(QStringLiteral("Keepineachgroup"));
    QAction* submenu = Keepineachgroup->menuAction();
    submenu->setObjectName(QStringLiteral("Keepineachgroup"));
    pmList->insertAction(before, submenu);
    // Enabled and disabled with the list's other commands.
    m_listCommands.push_back(submenu);
    auto* rules = new QActionGroup(Keepineachgroup);
    rules->setExclusive(true);
    for (const KeepMenuItem& item : kKeepMenu) {
        QAction* action = addNamedAction(Keepineachgroup, item.name, QString::fromLatin1(item.caption));
        action->setCheckable(true);
        rules->addAction(action);
        const KeepRule rule = item.rule;
        connect(action, &QAction::triggered, this, guarded(this, [this, rule] { keepRuleChosen(rule); }));
        m_keepRuleItems.emplace_back(rule, action);
    }
    showKeepRule();
}

void TForm1::showKeepRule()
{
    for (const auto& [rule, action] : m_keepRuleItems)
        action->setChecked(rule == m_keepRule);
}

void TForm1::keepRuleChosen(KeepRule rule)
{
    // The item's mark moved with the click; whatever happens below, the
    // menu shows the rule in force.
    struct ShowRule
    {
        TForm1* form;
        ~ShowRule() { form->showKeepRule(); }
    } showRule{this};
    if (!m_resultsCommands->listCommandsEnabled())
        return;
    // The settings store throws on a value it cannot write: the rule stays
    // as it was.
    m_settings.WriteSetting(QStringLiteral("Keep rule"), QString::fromLatin1(keepRuleName(rule)));
    m_keepRule = rule;
    m_resultsCommands->editor().applyKeepRule(rule);
}

void TForm1::settleMarksOfRun()
{
    m_marksSettled = true;
    // The search set the marks of the first file found, protected files
    // unchecked; another rule, or a protected copy, settles them once every
    // row is in, before the run's last rows.
    if (m_keepRule != KeepRule::First || !m_results.protectedFolders().empty())
        m_resultsCommands->editor().applyKeepRule(m_keepRule);
}

std::string TForm1::protectedPrefix(const std::string& entry) const
{
    return WithTrailingBackslash(entry, m_fs.separator());
}

void TForm1::protectionToggled(const std::string& entry, bool isProtected)
{
    // The results follow a box toggled after the search; an entry cleared or
    // replaced since leaves the files it protected as they are, so a new
    // list never unprotects what the user saw protected.
    std::vector<std::string> folders = m_results.protectedFolders();
    const std::string prefix = protectedPrefix(entry);
    std::erase(folders, prefix);
    if (isProtected)
        folders.push_back(prefix);
    m_results.setProtectedFolders(std::move(folders));
    if (!m_results.list().marksSetByHand() && m_results.list().rowCount() > 0)
        m_resultsCommands->editor().applyKeepRule(m_keepRule);
}

JsonReportSource TForm1::jsonReportSource() const
{
    JsonReportSource source;
    for (const ListedFolder& folder : m_results.listedFolders()) {
        const std::vector<std::string>& protectedFolders = m_results.protectedFolders();
        const bool isProtected =
            std::find(protectedFolders.begin(), protectedFolders.end(), folder.path) != protectedFolders.end();
        source.folders.push_back({folder.path, isProtected});
    }
    source.keepRule = keepRuleName(m_keepRule);
    return source;
}

void TForm1::FormCreate()
{
    ProgressBar1->hide();
    ProgressBar2->hide();
    m_results.clearResults();
    Onglets->setCurrentIndex(2);
    const std::string blanks(40, ' ');
    m_activity.AddLogEntry(LogLevel::Ready, "Ready!", blanks, blanks);
    fitLogTimeColumn();
    setAcceptDrops(true);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The settings store throws on a value it cannot read.
        guarded(this, &TForm1::FormShow)();
    }
}

void TForm1::FormShow()
{
    eFilesTypes->setText(m_settings.ReadSetting(QStringLiteral("Files types"), QString::fromLatin1(kDefaultFileTypes)));
    quickSearchCheckBox->setChecked(m_settings.ReadSetting(QStringLiteral("Quick search"), QStringLiteral("0")) ==
                                    QLatin1String("1"));
    const QString keepName =
        m_settings.ReadSetting(QStringLiteral("Keep rule"), QString::fromLatin1(keepRuleName(KeepRule::First)));
    if (const std::optional<KeepRule> rule = keepRuleFromName(keepName.toStdString())) {
        m_keepRule = *rule;
    } else {
        m_keepRule = KeepRule::First;
        m_activity.AddLogEntry(LogLevel::Warning, "Unknown keep rule in the settings", toBytes(keepName),
                               "The first file found is kept");
    }
    showKeepRule();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLogTimeColumn();
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TForm1::FormActivate()
{
    // The hint is set when the window is built; changing it on a shown
    // window would hide it, so it is only put back if something took it.
    if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_busy.busy()) {
        // Nothing is cut off halfway: a search is asked to stop, as the Stop
        // command does, and releases its index; an export or a deletion
        // ends. The window stays (saying so) until then, and closes as soon
        // as it is idle (busyChanged).
        event->ignore();
        if (!m_closeWhenIdle) {
            m_closeWhenIdle = true;
            if (m_busy.task() == BusyState::Task::Search) {
                const std::string operation = m_activity.CurrentOperation();
                m_activity.setStopRequested(true);
                m_activity.AddLogEntry(LogLevel::Warning, "The program will close when the search has stopped...", {},
                                       operation.empty() ? std::string() : "Operation: " + operation);
            } else {
                m_activity.AddLogEntry(LogLevel::Warning,
                                       "The program will close when the current operation has ended...");
            }
        }
        // A question the task waits on (where to export, whether to delete)
        // is answered as Cancel answers it: nothing more is done.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && ownedBy(dialog, this))
            dialog->reject();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::enterPressed()
{
    if (QAction* item = keyboardBarItem()) {
        // Out of the bar's keyboard mode first, as Escape leaves it: the
        // item may open a window of its own.
        QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menuBar(), &leave);
        item->trigger();
        return;
    }
    if (addFolderButton->hasFocus()) {
        addFolderButton->click();
        return;
    }
    if (!Lista->isEditing())
        BitBtn1->click();
}

QAction* TForm1::keyboardBarItem() const
{
    // Reached with the arrow keys after F10 or Alt and a letter, About is
    // the bar's one item without a menu, and the styles here leave Enter on
    // the bar to the window, which would press Start. An item lit up by the
    // mouse passing over the bar is not a keyboard choice: Enter stays
    // Start's then.
    QMenuBar* bar = menuBar();
    QAction* item = bar->activeAction();
    if (!item || item->menu() || !item->isEnabled())
        return nullptr;
    return bar->hasFocus() || !bar->underMouse() ? item : nullptr;
}

void TForm1::openMenuBar()
{
    const QList<QAction*> menus = menuBar()->actions();
    if (!menus.isEmpty())
        menuBar()->setActiveAction(menus.constFirst());
}

void TForm1::setRunControlsVisible(bool visible)
{
    m_statusStop->setVisible(visible);
    m_escapeStops->setEnabled(visible);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    int notLocal = 0;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(localPathBytes(url));
        else
            ++notLocal;
    }
    event->acceptProposedAction();
    addDroppedItems(paths, notLocal);
}

void TForm1::WMDropFiles(const std::vector<std::string>& paths)
{
    addDroppedItems(paths, 0);
}

void TForm1::addDroppedItems(const std::vector<std::string>& paths, int notLocal)
{
    if (m_busy.busy()) {
        // The list stays as the task under way found it; the folders wait.
        m_waitingDrops.emplace_back(paths, notLocal);
        m_activity.AddLogEntry(LogLevel::Information,
                               "The folders dropped will be added once the current operation has ended", {}, {});
        return;
    }
    Onglets->setCurrentIndex(2);
    const int notFolders = m_folders.addDropped(paths, m_fs) + notLocal;
    if (notFolders > 0) {
        const std::string items = notFolders == 1 ? "1 item was" : std::to_string(notFolders) + " items were";
        m_activity.AddLogEntry(LogLevel::Information, "Only folders can be dropped: " + items + " not added", {}, {});
    }
}

void TForm1::AddFolder1Click()
{
    // A fresh dialog each time, as for the exports: nothing of the last
    // choice lingers in its name field.
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FolderDialog1"));
    dialog.setWindowTitle(QStringLiteral("Add folder"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly);
    const bool startExists = !m_folderDialogStart.isEmpty() && QFileInfo(m_folderDialogStart).isDir();
    dialog.setDirectory(startExists ? m_folderDialogStart : QDir::homePath());
    const std::optional<std::string> chosen = m_dialogs.chooseFolder(dialog);
    if (!chosen || chosen->empty())
        return;
    m_folderDialogStart = QFileInfo(fromBytes(*chosen)).absolutePath();
    WMDropFiles({*chosen});
}

void TForm1::Onglet3Show()
{
    Lista->setFocus();
}

void TForm1::Action1Click()
{
    Stop1->setEnabled(m_busy.task() == BusyState::Task::Search);
    ShowactionsinTree->setEnabled(m_results.tree().rowCount() > 0 && !m_busy.busy());
    ShowactionsinList->setEnabled(m_results.list().rowCount() > 0 && !m_busy.busy());
}

void TForm1::Find1Click()
{
    Onglets->setCurrentIndex(2);
}

void TForm1::Quit1Click()
{
    close();
}

void TForm1::SpeedButton1Click()
{
    eFilesTypes->setText(QString::fromLatin1(kDefaultFileTypes));
}

void TForm1::SpeedButton2Click()
{
    m_folders.clear();
}

void TForm1::BitBtn1Click()
{
    // One thing at a time: a second Start, or a Start during an export or a
    // deletion, is refused (the button shows it disabled meanwhile).
    if (m_busy.busy())
        return;
    if (!mayDiscardHandSetMarks())
        return;
    // The run works on the list as it is now.
    const std::vector<std::string> folders = m_folders.entries();
    const std::string fileTypes = toBytes(eFilesTypes->text());
    const bool quick = quickSearchCheckBox->isChecked();
    Onglets->setCurrentIndex(0);
    // The settings store throws on a value it cannot write: the run ends
    // here, before it began.
    m_settings.WriteSetting(QStringLiteral("Files types"), fromBytes(fileTypes));
    m_settings.WriteSetting(QStringLiteral("Quick search"), quick ? QStringLiteral("1") : QStringLiteral("0"));
    m_run.setQuickSearch(quick);
    std::vector<std::string> protectedFolders;
    for (const std::string& entry : m_folders.protectedEntries())
        protectedFolders.push_back(protectedPrefix(entry));
    m_results.setProtectedFolders(std::move(protectedFolders));
    m_marksSettled = false;
    // Begun here, so that a Stop pressed from now on is this run's.
    if (!m_run.begin())
        return;
    m_busy.enter(BusyState::Task::Search);
    setRunControlsVisible(true);
    setRunDisplay(true);
    try {
        m_searchThread = std::thread([this, folders, fileTypes] { runSearch(folders, fileTypes); });
    } catch (const std::system_error&) {
        // No thread to be had: the search runs here, and the window waits.
        runSearch(folders, fileTypes);
    }
}

void TForm1::runSearch(const std::vector<std::string>& folders, const std::string& fileTypes)
{
    std::string escaped;
    try {
        m_run.run(folders, fileTypes);
    } catch (const std::exception& error) {
        escaped = error.what();
    } catch (...) {
        escaped = "Unknown error";
    }
    // Behind every report of the run: the window ends it once all are shown.
    m_reports.post([this, escaped] { searchEnded(escaped); });
}

void TForm1::searchEnded(const std::string& escapedError)
{
    if (m_searchThread.joinable())
        m_searchThread.join();
    // An error that ended the run goes where an error of a handler goes.
    if (!escapedError.empty() && m_exceptions)
        m_exceptions->ExceptionHook(this, escapedError);
    // A run that ended on an error recorded no end of its own.
    if (!m_marksSettled)
        settleMarksOfRun();
    setRunDisplay(false);
    setRunControlsVisible(false);
    m_busy.leave();
}

void TForm1::busyChanged()
{
    const bool busy = m_busy.busy();
    for (QWidget* control : std::initializer_list<QWidget*>{BitBtn1, addFolderButton, SpeedButton2})
        control->setEnabled(!busy);
    AddFolder1->setEnabled(!busy);
    Lista->setEditTriggers(busy ? QAbstractItemView::NoEditTriggers : kListaEditTriggers);
    m_folders.setLocked(busy);
    if (busy)
        return;
    std::vector<std::pair<std::vector<std::string>, int>> drops;
    drops.swap(m_waitingDrops);
    for (const auto& [paths, notLocal] : drops)
        addDroppedItems(paths, notLocal);
    if (m_closeWhenIdle) {
        m_closeWhenIdle = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TForm1::setRunDisplay(bool running)
{
    m_paintRate->setActive(running);
    for (HintedView* view : {TreeView1, lvSelection})
        view->setDeferredLayout(running);
}

bool TForm1::mayDiscardHandSetMarks()
{
    if (!m_results.list().marksSetByHand() || m_results.list().rowCount() == 0)
        return true;
    return m_dialogs.askYesNo(this, QStringLiteral("Morvane Files Finder"),
                              QStringLiteral("Start a new search? The check marks you set will be lost."));
}

void TForm1::Stop1Click()
{
    m_activity.requestStop();
}

void TForm1::sbStopClick()
{
    // The menu item's enabled state is only brought up to date when the
    // Action menu opens; the button must stop a run whatever it says.
    if (m_busy.task() == BusyState::Task::Search)
        Stop1Click();
}

void TForm1::Exceptions1Exception(TExceptions* /*sender*/, const std::string& info)
{
    m_activity.logEscapedError(info);
}

void TForm1::lvLogDblClick()
{
    const QModelIndexList rows = lvLog->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    openFolderOrFileFolder(m_log.row(rows.first().row()).file, m_fs, *m_launcher);
}

void TForm1::TreeView1DblClick()
{
    const QModelIndexList selected = TreeView1->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QByteArray text = selected.first().data(DuplicateTreeModel::BytesRole).toByteArray();
    openFolderOfFile(std::string(text.constData(), std::size_t(text.size())), m_fs, *m_launcher);
}

void TForm1::ExpandallnodesClick()
{
    TreeView1->setUpdatesEnabled(false);
    TreeView1->expandAll();
    TreeView1->setUpdatesEnabled(true);
}

void TForm1::CollapseallnodesClick()
{
    TreeView1->setUpdatesEnabled(false);
    TreeView1->collapseAll();
    TreeView1->expand(m_results.tree().rootIndex());
    TreeView1->setUpdatesEnabled(true);
}

void TForm1::pmTreePopup()
{
    const bool enabled = m_results.tree().rowCount() > 0 && !m_busy.busy();
    Expandallnodes->setEnabled(enabled);
    Collapseallnodes->setEnabled(enabled);
}

void TForm1::pmListPopup()
{
    const bool enabled = m_resultsCommands->listCommandsEnabled();
    for (QAction* command : m_listCommands)
        command->setEnabled(enabled);
}

QPoint TForm1::popupPointFor(const QWidget* view) const
{
    const QRect frame = frameGeometry();
    return QPoint(frame.left() + view->width() / 2, frame.top() + view->height() / 2);
}

void TForm1::ShowactionsinTreeClick()
{
    Onglets->setCurrentIndex(0);
    pmTree->popup(popupPointFor(TreeView1));
}

void TForm1::ShowactionsinListClick()
{
    Onglets->setCurrentIndex(1);
    pmList->popup(popupPointFor(lvSelection));
}

void TForm1::About1Click()
{
    if (m_aboutBox)
        m_aboutBox->exec();
}

} // namespace mff

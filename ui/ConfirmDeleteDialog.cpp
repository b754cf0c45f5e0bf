// SPDX-License-Identifier: MIT
#include "ui/ConfirmDeleteDialog.h"

#include "results/FileDeletion.h"
#include "ui/ScreenFit.h"
#include "ui/SettingsStore.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace mff {

namespace {

// The icon side, for the drawn pixmaps and for the list's icon size alike.
constexpr int kIconSize = 16;
// The status line is repainted at once, as the deleting loop lets no event
// run, but not more often than this: a repaint per file would cost more
// than the deletions themselves.
constexpr qint64 kStatusPaintIntervalMs = 100;
// Rows measured for the column widths: enough to see the long paths of a
// large list without measuring 100,000 texts.
constexpr int kMeasuredRows = 1000;
// Rows the list shows at least, and at most before it scrolls.
constexpr int kFewestRows = 6;
constexpr int kMostRows = 24;
// The fill of the rows flagged EveryCopyCheckedRole, handed to the model in the dialog's
// constructor.
const QColor kEveryCopyBackground(255, 220, 220);

// The choices as the user reads them, in the order of Disposal.
const char* const kActionTexts[] = {
    "Delete",
    "Move to the trash",
    "Replace with a hard link to the copy kept",
    "Replace with a symbolic link to the copy kept",
    "Replace with a clone of the copy kept",
    "Move to a folder...",
};

// The pale red of the every-copy rows stays under a dark style; the text on
// it must be dark too, not the palette's light text.
class EveryCopyRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class fills in the row's data first; the text colour is then forced to black
        // for flagged rows only.
        if (index.data(ConfirmListModel::EveryCopyCheckedRole).toBool())
            option->palette.setColor(QPalette::Text, Qt::black);
    }
};

// Bold, 10 point and red, for both the every-copy line and the warning.
void setWarningStyle(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(10);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
}

QPixmap blankPixmap()
{
    QPixmap pixmap(kIconSize, kIconSize);
    // Transparent, so the corners outside a drawn shape show the row beneath.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon informationIcon()
{
    QPixmap pixmap = blankPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 160), 1));
    p.setBrush(QColor(40, 110, 220));
    // The circle starts half a pixel in, so a 1-pixel pen stays inside the 16-pixel square.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3, 2.2, 2.2));
    p.drawRect(QRectF(7, 6.5, 2.2, 6.5));
    return QIcon(pixmap);
}

QIcon lockedIcon()
{
    QPixmap pixmap = blankPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shackle, then body.
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(Qt::NoBrush);
    // Qt takes angles in sixteenths of a degree: 0 to 180*16 draws the upper half of the ellipse.
    p.drawArc(QRectF(3.5, 1, 8, 9), 0, 180 * 16);
    p.drawLine(QPointF(3.5, 5.5), QPointF(3.5, 7.5));
    p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(220, 170, 40));
    p.drawRect(QRectF(1.5, 7.5, 12, 8));
    // The red cross over it.
    p.setPen(QPen(QColor(210, 0, 0), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(15, 15));
    p.drawLine(QPointF(15, 8), QPointF(8, 15));
    return QIcon(pixmap);
}

} // namespace

ConfirmImageList::ConfirmImageList(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ImageList1"));
    // The order fixes the decorations handed to the model: first no icon, then information, then
    // locked.
    m_icons = {QIcon(), informationIcon(), lockedIcon()};
}

TForm3::TForm3(FileSystem& fileSystem, QWidget* parent) : QDialog(parent), m_fileSystem(fileSystem)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Morvane Files Finder"));

    ImageList1 = new ConfirmImageList(this);
    // The model takes the icons as QVariants, in the image list's order.
    QList<QVariant> decorations;
    for (const QIcon& icon : ImageList1->icons())
        decorations << QVariant(icon);
    m_confirm.setIcons(decorations);
    m_confirm.setEveryCopyBackground(QVariant::fromValue(QBrush(kEveryCopyBackground)));

    everyCopyLabel = new QLabel(this);
    everyCopyLabel->setObjectName(QStringLiteral("everyCopyLabel"));
    everyCopyLabel->setContentsMargins(8, 4, 8, 4);
    everyCopyLabel->setWordWrap(true);
    setWarningStyle(everyCopyLabel);
    everyCopyLabel->hide();

    lvConfirm = new QTableView(this);
    lvConfirm->setObjectName(QStringLiteral("lvConfirm"));
    lvConfirm->setModel(&m_confirm);
    lvConfirm->setItemDelegate(new EveryCopyRowDelegate(lvConfirm));
    lvConfirm->setShowGrid(true);
    lvConfirm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvConfirm->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvConfirm->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConfirm->setWordWrap(false);
    // The end of a path tells the copies apart.
    lvConfirm->setTextElideMode(Qt::ElideMiddle);
    lvConfirm->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvConfirm->setIconSize(QSize(kIconSize, kIconSize));
    lvConfirm->verticalHeader()->hide();
    // Each row is one line of text plus 6 pixels high.
    lvConfirm->verticalHeader()->setDefaultSectionSize(lvConfirm->fontMetrics().height() + 6);
    lvConfirm->horizontalHeader()->setSectionsClickable(true);
    lvConfirm->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // These starting widths are replaced by fitColumns when the dialog is shown.
    lvConfirm->horizontalHeader()->resizeSection(ConfirmListModel::FilenameColumn, 500);
    lvConfirm->horizontalHeader()->resizeSection(ConfirmListModel::CommentColumn, 300);
    connect(lvConfirm->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm3::lvConfirmColumnClick);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // 41 high, or what a warning that wraps on a narrow screen needs.
    Panel1->setMinimumHeight(41);
    Label1 = new QLabel(QStringLiteral("WARNING: All the above files will be deleted. Are you sure ?"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    setWarningStyle(Label1);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogNoButton), QStringLiteral("&No"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogYesButton), QStringLiteral("&Yes"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), Panel1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    // Every button goes through done(), so only Yes makes the action run, and it may keep the
    // dialog open.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(No); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { done(Cancel); });

    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(8, 4, 8, 4);
    panelLayout->addWidget(Label1, 1);
    panelLayout->addWidget(BitBtn1);
    panelLayout->addWidget(BitBtn2);
    panelLayout->addWidget(BitBtn3);

    auto* actionStrip = new QWidget(this);
    auto* actionLabel = new QLabel(QStringLiteral("Action on checked files:"), actionStrip);
    actionComboBox = new QComboBox(actionStrip);
    actionComboBox->setObjectName(QStringLiteral("actionComboBox"));
    for (const char* text : kActionTexts)
        actionComboBox->addItem(QString::fromLatin1(text));
    actionLabel->setBuddy(actionComboBox);
    // activated is emitted only on a user's choice, not on setCurrentIndex, so showChoice can set
    // the combo box without calling choose again.
    connect(actionComboBox, &QComboBox::activated, this, &TForm3::choose);
    auto* actionLayout = new QHBoxLayout(actionStrip);
    actionLayout->setContentsMargins(8, 4, 8, 0);
    actionLayout->addWidget(actionLabel);
    actionLayout->addWidget(actionComboBox);
    actionLayout->addStretch(1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // A plain label rather than showMessage, which repaints at every call.
    m_statusText = new QLabel(StatusBar1);
    StatusBar1->addWidget(m_statusText, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(everyCopyLabel);
    layout->addWidget(lvConfirm, 1);
    layout->addWidget(actionStrip);
    layout->addWidget(Panel1);
    layout->addWidget(StatusBar1);
    keepOnScreenWhenShown(*this);
}

TForm3::~TForm3() = default;

QString TForm3::statusLine() const
{
    return m_statusText->text();
}

void TForm3::setStatusLine(const std::string& text)
{
    m_statusText->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The text is always set but painted at once only while shown, and at most every 100 ms; the
    // first call, with the timer not yet started, paints at once. A run of 1,000 deletions over
    // one second repaints about ten times.
    if (isVisible() && (!m_sinceStatusPaint.isValid() || m_sinceStatusPaint.elapsed() >= kStatusPaintIntervalMs)) {
        m_statusText->repaint();
        m_sinceStatusPaint.start();
    }
}

bool TForm3::FormCloseQuery()
{
    // Any result but Yes closes the dialog at once, with nothing done.
    if (result() != Yes)
        return true;
    // Updates are off while the files are acted on, so the list is painted once afterwards rather
    // than at each row removed.
    lvConfirm->setUpdatesEnabled(false);
    // Each row acted on adds its path to m_actedOn, and progress goes to the status line.
    actOnListedFiles(
        m_confirm, m_fileSystem, m_choice, [this](const std::string& text) { setStatusLine(text); },
        [this](const ConfirmRow& row) { m_actedOn.insert(row.path); });
    // The rows left say why they were kept: their comments need room now.
    fitColumns(lvConfirm->viewport()->width());
    lvConfirm->setUpdatesEnabled(true);
    // The dialog closes only when no row is left; the rows kept stay on screen with their reason.
    return m_confirm.rowCount() == 0;
}

void TForm3::done(int result)
{
    // The result is set first because FormCloseQuery reads it; when closing is refused it goes
    // back to None and the dialog stays open.
    setResult(result);
    if (!FormCloseQuery()) {
        setResult(None);
        return;
    }
    QDialog::done(result);
}

void TForm3::reject()
{
    // Esc and the close box take the Cancel path, which closes without acting.
    done(Cancel);
}

void TForm3::lvConfirmColumnClick(int column)
{
    sortConfirmList(m_confirm, column, m_sort);
}

QString TForm3::everyCopyText(int groups, bool toTrash)
{
    // One group reads "1 group", three read "3 groups".
    const QString what = groups == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(groups);
    return toTrash ? QStringLiteral("Every copy of %1 is checked: no copy of these files will be left outside the "
                                    "trash.")
                         .arg(what)
                   : QStringLiteral("Every copy of %1 is checked: these files will be gone for good.").arg(what);
}

void TForm3::updateEveryCopyLine()
{
    // The line is hidden when no group has every copy checked; its wording depends on whether the
    // files go to the trash.
    const int groups = m_confirm.everyCopyCheckedGroups();
    everyCopyLabel->setVisible(groups > 0);
    if (groups > 0)
        everyCopyLabel->setText(everyCopyText(groups, m_choice.disposal == Disposal::MoveToTrash));
}

// The names stored in the settings, in the order of Disposal, as kActionTexts is; loading and
// storing the setting index this array with the choice's value.
const char* const TForm3::kActionNames[] = {"delete", "trash", "hard-link", "symbolic-link", "clone", "move-to-folder"};

QString TForm3::warningText(Disposal disposal, const QString& folder)
{
    // Delete leaves the switch and shares the final return, as does any value outside the
    // enumeration.
    switch (disposal) {
    case Disposal::Delete:
        break;
    case Disposal::MoveToTrash:
        return QStringLiteral("WARNING: All the above files will be moved to the trash. Are you sure ?");
    case Disposal::HardLink:
        return QStringLiteral(
            "WARNING: All the above files will be replaced with hard links to the copies kept. Are you sure ?");
    case Disposal::SymbolicLink:
        return QStringLiteral(
            "WARNING: All the above files will be replaced with symbolic links to the copies kept. Are you sure ?");
    case Disposal::Clone:
        return QStringLiteral(
            "WARNING: All the above files will be replaced with clones of the copies kept. Are you sure ?");
    case Disposal::MoveToFolder:
        return QStringLiteral("WARNING: All the above files will be moved to %1. Are you sure ?").arg(folder);
    }
    return QStringLiteral("WARNING: All the above files will be deleted. Are you sure ?");
}

void TForm3::showChoice()
{
    // Brings the combo box, the warning and the every-copy line into line with m_choice; after a
    // cancelled folder choice, this puts the box back on the choice in force.
    actionComboBox->setCurrentIndex(static_cast<int>(m_choice.disposal));
    Label1->setText(warningText(m_choice.disposal, QString::fromStdString(m_choice.folder)));
    updateEveryCopyLine();
}

void TForm3::choose(int index)
{
    // The combo box's index is the Disposal value, as kActionTexts follows its order.
    const auto disposal = static_cast<Disposal>(index);
    if (disposal == Disposal::MoveToFolder) {
        // Asked at each choice, so that the folder is the one in mind now.
        const QString folder =
            m_askFolder ? m_askFolder() : QFileDialog::getExistingDirectory(this, QStringLiteral("Move to a folder"));
        // An empty folder, from a cancelled dialog, leaves the earlier choice and its folder as
        // they were.
        if (folder.isEmpty()) {
            showChoice();
            return;
        }
        m_choice.folder = folder.toStdString();
    }
    m_choice.disposal = disposal;
    showChoice();
    storeActionSetting();
}

void TForm3::loadActionSetting()
{
    // Starts from the default, deletion, so a setting that is missing or unknown leaves Delete.
    m_choice = DisposalChoice{};
    if (m_settings) {
        try {
            const QString stored = m_settings->ReadSetting(QString::fromLatin1(kActionSetting), QString());
            if (stored.isEmpty()) {
                // With no action stored, the trash setting decides: "1" means the trash, anything
                // else deletion.
                if (m_settings->ReadSetting(QString::fromLatin1(kTrashSetting), QStringLiteral("0")) ==
                    QStringLiteral("1"))
                    m_choice.disposal = Disposal::MoveToTrash;
            } else {
                // A stored name that matches none of kActionNames leaves Delete.
                for (int i = 0; i <= static_cast<int>(Disposal::MoveToFolder); ++i)
                    if (stored == QString::fromLatin1(kActionNames[i]))
                        m_choice.disposal = static_cast<Disposal>(i);
                m_choice.folder = m_settings->ReadSetting(QString::fromLatin1(kFolderSetting), QString()).toStdString();
                // A move without its folder is no choice: deletion, the default.
                if (m_choice.disposal == Disposal::MoveToFolder && m_choice.folder.empty())
                    m_choice.disposal = Disposal::Delete;
            }
        } catch (const SettingsError& error) {
            // A settings error goes to m_reportError when there is one; the choice keeps whatever
            // was read before the error.
            if (m_reportError)
                m_reportError(error.what());
        }
    }
    // The controls are updated in every case, error or not.
    showChoice();
}

void TForm3::storeActionSetting()
{
    if (!m_settings)
        return;
    try {
        m_settings->WriteSetting(QString::fromLatin1(kActionSetting),
                                 QString::fromLatin1(kActionNames[static_cast<int>(m_choice.disposal)]));
        // The folder is written only for a move, so a folder stored earlier stays for a later
        // move.
        if (m_choice.disposal == Disposal::MoveToFolder)
            m_settings->WriteSetting(QString::fromLatin1(kFolderSetting), QString::fromStdString(m_choice.folder));
    } catch (const SettingsError& error) {
        if (m_reportError)
            m_reportError(error.what());
    }
}

int TForm3::columnContentWidth(int column) const
{
    const QFontMetrics metrics = lvConfirm->fontMetrics();
    // Each cell gets the focus frame's margin twice, plus 12 pixels.
    const int cellPadding = 2 * lvConfirm->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvConfirm) + 12;
    int widest = metrics.horizontalAdvance(m_confirm.headerData(column, Qt::Horizontal).toString());
    // Only the first 1,000 rows are measured; an empty list is as wide as its caption.
    const int measured = std::min(m_confirm.rowCount(), kMeasuredRows);
    for (int row = 0; row < measured; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(m_confirm.index(row, column).data().toString()));
    if (column == ConfirmListModel::FilenameColumn)
        widest += lvConfirm->iconSize().width();
    return widest + cellPadding;
}

void TForm3::fitColumns(int inside)
{
    // The path first: it gets all it needs beside the comments present; when
    // both do not fit, the comments keep their room unless that would leave
    // the paths less than two thirds. The comments take the rest.
    const int pathWidth = columnContentWidth(ConfirmListModel::FilenameColumn);
    const int commentWidth = columnContentWidth(ConfirmListModel::CommentColumn);
    int path = pathWidth;
    if (pathWidth + commentWidth > inside)
        path = std::min(pathWidth, std::max(inside - commentWidth, inside * 2 / 3));
    QHeaderView* header = lvConfirm->horizontalHeader();
    header->setStretchLastSection(true);
    // At least one pixel, so a tiny view never gives the section a zero width.
    header->resizeSection(ConfirmListModel::FilenameColumn, std::max(1, path));
    // The stretch follows the view's resizes, not the other column's: the
    // comments are given the rest here.
    header->resizeSection(ConfirmListModel::CommentColumn, std::max(commentWidth, inside - path));
}

void TForm3::fitToContent()
{
    const int pathWidth = columnContentWidth(ConfirmListModel::FilenameColumn);
    const int commentWidth = columnContentWidth(ConfirmListModel::CommentColumn);
    const QSize most = roomFor(*this);
    // Room for the frame on both sides and for a vertical scroll bar.
    const int tableChrome = 2 * lvConfirm->frameWidth() + lvConfirm->verticalScrollBar()->sizeHint().width();
    // The warning wraps only where the screen is too narrow for it on one
    // line beside the buttons.
    const QMargins margins = Panel1->layout()->contentsMargins();
    int stripWidth = margins.left() + margins.right() + Label1->fontMetrics().horizontalAdvance(Label1->text());
    for (const QPushButton* button : {BitBtn1, BitBtn2, BitBtn3})
        stripWidth += Panel1->layout()->spacing() + button->sizeHint().width();
    // The strip is never narrower than the layout's own minimum.
    stripWidth = std::max(stripWidth, layout()->minimumSize().width());
    // The width that the strip or both columns need, whichever is more, but no more than the
    // screen's room.
    const int width = std::min(most.width(), std::max(stripWidth, pathWidth + commentWidth + tableChrome));

    // A list of 3 rows still gets room for 6, and one of 100 rows is 24 rows high and scrolls.
    const int rows = std::clamp(m_confirm.rowCount(), kFewestRows, kMostRows);
    const int tableHeight = lvConfirm->horizontalHeader()->sizeHint().height() +
                            rows * lvConfirm->verticalHeader()->defaultSectionSize() + 2 * lvConfirm->frameWidth() +
                            lvConfirm->horizontalScrollBar()->sizeHint().height();
    // The height of all but the list: the every-copy line, the action strip, the panel and the
    // status bar.
    const int others = layout()->sizeHint().height() - lvConfirm->sizeHint().height();
    const int height = std::min(most.height(), tableHeight + others);
    fitIntoScreen(*this, QSize(width, height));
    // The columns are fitted to the width the dialog has after fitIntoScreen, less the list's
    // frame and scroll bar.
    fitColumns(this->width() - tableChrome);
}

void TForm3::showEvent(QShowEvent* event)
{
    // The stored action is read again at each showing, and the size is fitted to the rows given
    // before the dialog is shown.
    loadActionSetting();
    fitToContent();
    QDialog::showEvent(event);
}

} // namespace mff

#include "ui/ConfirmDeleteDialog.h"

#include "engine/PosixFileSystem.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace mff {

namespace {

constexpr int kIconSize = 16;
// The status line is repainted at once, as the deleting loop lets no event
// run, but not more often than this: a repaint per file would cost more
// than the deletions themselves.
constexpr qint64 kStatusPaintIntervalMs = 100;

QPixmap blankPixmap()
{
    QPixmap pixmap(kIconSize, kIconSize);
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
    m_icons = {QIcon(), informationIcon(), lockedIcon()};
}

TForm3::TForm3(QWidget* parent)
    : QDialog(parent), m_ownFileSystem(std::make_unique<PosixFileSystem>()), m_fileSystem(m_ownFileSystem.get())
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Morvane Files Finder"));
    resize(928, 480);

    ImageList1 = new ConfirmImageList(this);
    QList<QVariant> decorations;
    for (const QIcon& icon : ImageList1->icons())
        decorations << QVariant(icon);
    m_confirm.setIcons(decorations);

    lvConfirm = new QTableView(this);
    lvConfirm->setObjectName(QStringLiteral("lvConfirm"));
    lvConfirm->setModel(&m_confirm);
    lvConfirm->setShowGrid(true);
    lvConfirm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvConfirm->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvConfirm->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConfirm->setWordWrap(false);
    lvConfirm->setIconSize(QSize(kIconSize, kIconSize));
    lvConfirm->verticalHeader()->hide();
    lvConfirm->verticalHeader()->setDefaultSectionSize(lvConfirm->fontMetrics().height() + 6);
    lvConfirm->horizontalHeader()->setSectionsClickable(true);
    lvConfirm->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvConfirm->horizontalHeader()->resizeSection(ConfirmListModel::FilenameColumn, 500);
    lvConfirm->horizontalHeader()->resizeSection(ConfirmListModel::CommentColumn, 300);
    connect(lvConfirm->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm3::lvConfirmColumnClick);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Label1 = new QLabel(QStringLiteral("WARNING: All the above files will be deleted. Are you sure ?"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont warningFont = Label1->font();
    warningFont.setBold(true);
    warningFont.setPointSize(10);
    Label1->setFont(warningFont);
    QPalette warningPalette = Label1->palette();
    warningPalette.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(warningPalette);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogNoButton), QStringLiteral("&No"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogYesButton), QStringLiteral("&Yes"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), Panel1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(No); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { done(Cancel); });

    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(8, 4, 8, 4);
    panelLayout->addWidget(Label1, 1);
    panelLayout->addWidget(BitBtn1);
    panelLayout->addWidget(BitBtn2);
    panelLayout->addWidget(BitBtn3);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // A plain label rather than showMessage, which repaints at every call.
    m_statusText = new QLabel(StatusBar1);
    StatusBar1->addWidget(m_statusText, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lvConfirm, 1);
    layout->addWidget(Panel1);
    layout->addWidget(StatusBar1);
}

TForm3::~TForm3() = default;

void TForm3::setFileSystem(FileSystem* fileSystem)
{
    m_fileSystem = fileSystem ? fileSystem : m_ownFileSystem.get();
}

QString TForm3::statusLine() const
{
    return m_statusText->text();
}

void TForm3::setStatusLine(const std::string& text)
{
    m_statusText->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (isVisible() && (!m_sinceStatusPaint.isValid() || m_sinceStatusPaint.elapsed() >= kStatusPaintIntervalMs)) {
        m_statusText->repaint();
        m_sinceStatusPaint.start();
    }
}

bool TForm3::FormCloseQuery()
{
    if (result() != Yes)
        return true;
    lvConfirm->setUpdatesEnabled(false);
    deleteListedFiles(m_confirm, *m_fileSystem, [this](const std::string& text) { setStatusLine(text); });
    lvConfirm->setUpdatesEnabled(true);
    return m_confirm.rowCount() == 0;
}

void TForm3::done(int result)
{
    setResult(result);
    if (!FormCloseQuery()) {
        setResult(None);
        return;
    }
    QDialog::done(result);
}

void TForm3::reject()
{
    done(Cancel);
}

void TForm3::lvConfirmColumnClick(int column)
{
    sortConfirmList(m_confirm, column, m_sort);
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* where = screen())
        move(where->availableGeometry().center() - rect().center());
}

} // namespace mff

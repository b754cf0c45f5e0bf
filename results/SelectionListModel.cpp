#include "results/SelectionListModel.h"

namespace mff {

namespace {

QString displayText(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

const std::string& cellText(const SelectionListModel::Row& row, int column)
{
    switch (column) {
    case SelectionListModel::Md5Column:
        return row.signature;
    case SelectionListModel::SizeColumn:
        return row.sizeText;
    default:
        return row.path;
    }
}

} // namespace

SelectionListModel::SelectionListModel(QObject* parent) : QAbstractTableModel(parent) {}

void SelectionListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void SelectionListModel::appendRow(Row row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void SelectionListModel::removeRowAt(int index)
{
    beginRemoveRows({}, index, index);
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
}

void SelectionListModel::setChecked(int index, bool checked)
{
    Row& r = m_rows[static_cast<std::size_t>(index)];
    if (r.checked == checked)
        return;
    r.checked = checked;
    const QModelIndex cell = createIndex(index, Md5Column);
    Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
}

void SelectionListModel::replaceRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SelectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SelectionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SelectionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(cellText(r, index.column()));
    case BytesRole: {
        const std::string& text = cellText(r, index.column());
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::CheckStateRole:
        if (index.column() == Md5Column)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

bool SelectionListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Md5Column || role != Qt::CheckStateRole)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant SelectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case Md5Column:
            return QStringLiteral("MD5");
        case SizeColumn:
            return QStringLiteral("Size");
        case PathColumn:
            return QStringLiteral("Path");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags SelectionListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Md5Column)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// What the flat lists of the program share: rows of a plain struct held in a
// vector, one column per header caption, and the changes made to them with
// the signals Qt's views expect. Each list says in data() what its cells
// show, and makes public the changes it allows (the log only grows).

#include <QAbstractTableModel>
#include <QStringList>
#include <utility>
#include <vector>

namespace mff {

template <class Row> class RowTableModel : public QAbstractTableModel
{
public:
    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_captions.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_captions.size())
            return {};
        return m_captions[section];
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

protected:
    RowTableModel(QStringList captions, QObject* parent) : QAbstractTableModel(parent), m_captions(std::move(captions))
    {}

    // The row an index of this model stands for, or nullptr.
    const Row* rowAt(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() >= rowCount())
            return nullptr;
        return &m_rows[static_cast<std::size_t>(index.row())];
    }
    // For changing a row's fields in place; the caller says which cells
    // changed (dataChanged).
    std::vector<Row>& editableRows() { return m_rows; }

    void appendRow(Row row)
    {
        const int at = rowCount();
        beginInsertRows({}, at, at);
        m_rows.push_back(std::move(row));
        endInsertRows();
    }

    // Batch forms for lists of 100,000 rows, where one signal per row would
    // make the views' bookkeeping quadratic.
    void appendRows(std::vector<Row> rows)
    {
        if (rows.empty())
            return;
        const int at = rowCount();
        beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        endInsertRows();
    }

    // Every row at once: the views start over.
    void replaceRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // Removes the rows at these ascending positions in one change.
    void removeRowsAt(const std::vector<int>& ascending)
    {
        if (ascending.empty())
            return;
        // Contiguous runs, last first, so earlier positions stay valid.
        std::vector<std::pair<int, int>> runs;
        for (int row : ascending) {
            if (!runs.empty() && runs.back().second + 1 == row)
                runs.back().second = row;
            else
                runs.emplace_back(row, row);
        }
        // A few runs are plain removals. Many would cost a pass over the rows
        // and over every persistent index per run, so they become one layout
        // change that compacts the rows once and drops the removed indexes.
        constexpr std::size_t kMaxSeparateRuns = 64;
        if (runs.size() <= kMaxSeparateRuns) {
            for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
                beginRemoveRows({}, it->first, it->second);
                m_rows.erase(m_rows.begin() + it->first, m_rows.begin() + it->second + 1);
                endRemoveRows();
            }
            return;
        }
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
        std::vector<int> newRow(m_rows.size(), -1);
        std::size_t kept = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (next < ascending.size() && static_cast<std::size_t>(ascending[next]) == i) {
                ++next;
                continue;
            }
            newRow[i] = static_cast<int>(kept);
            if (kept != i)
                m_rows[kept] = std::move(m_rows[i]);
            ++kept;
        }
        m_rows.resize(kept);
        movePersistentIndexes(newRow);
        Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    }

    // Puts the rows in the order given (order[i] is the old position of the
    // new row i); selections and other persistent indexes follow their rows.
    void reorderRows(const std::vector<int>& order)
    {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<Row> sorted;
        sorted.reserve(m_rows.size());
        std::vector<int> newRow(m_rows.size(), -1);
        for (std::size_t i = 0; i < order.size(); ++i) {
            sorted.push_back(std::move(m_rows[static_cast<std::size_t>(order[i])]));
            newRow[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        }
        m_rows = std::move(sorted);
        movePersistentIndexes(newRow);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    // newRow[old] is where the row at old went, or -1 when it went away.
    void movePersistentIndexes(const std::vector<int>& newRow)
    {
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from) {
            const int row = newRow[static_cast<std::size_t>(index.row())];
            to << (row < 0 ? QModelIndex() : createIndex(row, index.column()));
        }
        changePersistentIndexList(from, to);
    }

    QStringList m_captions;
    std::vector<Row> m_rows;
};

} // namespace mff

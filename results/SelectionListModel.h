#pragma once

// The check-box list of duplicate files: one row per file with the group's
// signature, the size text and the path; a checked row is a copy to delete.
// Rows are not linked to tree nodes: the two agree by text only.

#include "engine/FileSystem.h"

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace mff {

class SelectionListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Md5Column = 0,
        SizeColumn = 1,
        PathColumn = 2,
    };
    enum Role
    {
        // The cell's text as the bytes the program holds.
        BytesRole = Qt::UserRole + 1,
    };

    struct Row
    {
        std::string signature;
        std::string sizeText;
        std::string path;
        bool checked = false;
        // What the file was when the search read it: a deletion acts only on
        // that file.
        FileStamp stamp;
    };

    explicit SelectionListModel(QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }

    void clear();
    void appendRow(Row row);
    void removeRowAt(int index);
    void setChecked(int index, bool checked);
    // Replaces every row at once, for sorting and rebuilding.
    void replaceRows(std::vector<Row> rows);

    // Batch forms for lists of 100,000 rows, where one signal per row would
    // make the views' bookkeeping quadratic.
    void appendRows(std::vector<Row> rows);
    // Removes the rows at these ascending positions in one change.
    void removeRowsAt(const std::vector<int>& ascending);
    // Puts the rows in the order given (order[i] is the old position of the
    // new row i); selections and other persistent indexes follow their rows.
    void reorderRows(const std::vector<int>& order);
    void setAllChecked(bool checked);
    void invertAllChecked();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void emitCheckMarksChanged();

    std::vector<Row> m_rows;
};

} // namespace mff

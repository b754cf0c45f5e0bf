// SPDX-License-Identifier: MIT
#pragma once

// The check-box list of duplicate files: one row per file with the group's
// signature, the size text and the path; a checked row is a copy to delete.
// Rows are not linked to tree nodes: the two agree by text only.

#include "engine/fs/FileSystem.h"
#include "results/RowTableModel.h"

#include <functional>
#include <string>
#include <vector>

namespace mff {

struct SelectionRow
{
    std::string signature;
    std::string sizeText;
    std::string path;
    bool checked = false;
    // What the file was when the search read it: a deletion acts only on
    // that file.
    FileStamp stamp;
    // Below a protected folder: never checked, whatever asks.
    bool isProtected = false;
};

class SelectionListModel : public RowTableModel<SelectionRow>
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
        // True on the row of a file below a protected folder.
        ProtectedRole,
    };
    static constexpr const char* kProtectedHint = "Protected folder";

    using Row = SelectionRow;

    explicit SelectionListModel(QObject* parent = nullptr);

    using RowTableModel::appendRow;
    using RowTableModel::appendRows;
    using RowTableModel::removeRowsAt;
    using RowTableModel::reorderRows;
    using RowTableModel::replaceRows;
    void clear() { replaceRows({}); }

    void setChecked(int index, bool checked);
    void setAllChecked(bool checked);
    void invertAllChecked();
    // Every row's mark at once, in one change: marks[i] for row i. A
    // protected row stays unchecked, here as in every other setter.
    void setAllMarks(const std::vector<bool>& marks);
    // Finds again which rows are protected, after the protected folders
    // changed; a row that becomes protected loses its mark.
    void setProtection(const std::function<bool(const std::string&)>& isProtected);
    // The image of a protected row, set by the window so the model needs no
    // GUI library.
    void setProtectedIcon(QVariant icon) { m_protectedIcon = std::move(icon); }

    // Whether the user changed marks since the rows were put in (a search,
    // a rebuild): a box clicked in a view, or a check-mark command. A new
    // set of rows (a reset) starts without.
    bool marksSetByHand() const { return m_marksSetByHand; }
    void setMarksSetByHand(bool byHand) { m_marksSetByHand = byHand; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void emitCheckMarksChanged();

    bool m_marksSetByHand = false;
    QVariant m_protectedIcon;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// The rows of the deletion's confirmation list: the path of each checked
// file, a comment and an image index (1 listed, 2 could not be deleted),
// with what the deletion needs to act on the file the search found only:
// its stamp, and the copies of its group as the selection list held them.

#include "engine/fs/FileSystem.h"
#include "results/RowTableModel.h"

#include <QVariant>
#include <string>
#include <unordered_map>
#include <vector>

namespace mff {

struct ConfirmRow
{
    // The dialog's image for the row.
    enum ImageIndex
    {
        ListedImage = 1,
        FailedImage = 2,
    };

    std::string path;
    std::string comment;
    int imageIndex = ListedImage;
    std::string signature;
    FileStamp stamp;
    // The folder of the list it was found below.
    ListedFolder listed;
    // Every copy of the file's group is checked: none will be left.
    bool everyCopyChecked = false;
    // Below a protected folder: it stays, whatever its mark.
    bool isProtected = false;
};

class ConfirmListModel : public RowTableModel<ConfirmRow>
{
    Q_OBJECT

public:
    enum Column
    {
        FilenameColumn = 0,
        CommentColumn = 1,
    };
    enum Role
    {
        ImageIndexRole = Qt::UserRole + 1,
        // The path as the bytes the program holds.
        BytesRole,
        // True on the rows of a group whose every copy is checked.
        EveryCopyCheckedRole,
    };

    using Row = ConfirmRow;
    using enum ConfirmRow::ImageIndex;

    // A file of a group, checked or not, as the selection list held it when
    // the rows were listed.
    struct Copy
    {
        std::string path;
        FileStamp stamp;
        ListedFolder listed;
        bool isProtected = false;
    };
    // The copies of each group that has a listed row, by signature.
    using GroupCopies = std::unordered_map<std::string, std::vector<Copy>>;

    explicit ConfirmListModel(QObject* parent = nullptr);

    using RowTableModel::reorderRows;
    using RowTableModel::replaceRows;
    // New rows with the copies of their groups.
    void setRows(std::vector<Row> rows, GroupCopies copies);
    const GroupCopies& groupCopies() const { return m_copies; }
    // How many groups the rows name whose every copy is checked.
    int everyCopyCheckedGroups() const;
    void clear() { setRows({}, {}); }
    // Decoration for each image index, set by the dialog.
    void setIcons(QList<QVariant> icons) { m_icons = std::move(icons); }
    // The background of the rows whose every copy is checked, set by the
    // dialog so the model needs no GUI library.
    void setEveryCopyBackground(QVariant background) { m_everyCopyBackground = std::move(background); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    GroupCopies m_copies;
    QList<QVariant> m_icons;
    QVariant m_everyCopyBackground;
};

class SortState;

// lvConfirmColumnClick: sorts by the clicked column (0 "Filename", 1
// "Comment") in text mode, then toggles that column's direction flag.
void sortConfirmList(ConfirmListModel& confirm, int column, SortState& state);

} // namespace mff

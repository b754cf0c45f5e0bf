#pragma once

// The rows of the deletion's confirmation list: the path of each checked
// file, a comment and an image index (1 listed, 2 could not be deleted).

#include <QAbstractTableModel>
#include <QVariant>
#include <functional>
#include <string>
#include <vector>

namespace mff {

class ConfirmListModel : public QAbstractTableModel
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
    };
    enum ImageIndex
    {
        ListedImage = 1,
        FailedImage = 2,
    };

    struct Row
    {
        std::string path;
        std::string comment;
        int imageIndex = ListedImage;
    };

    explicit ConfirmListModel(QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    void replaceRows(std::vector<Row> rows);
    // order[i] is the old position of the new row i.
    void reorderRows(const std::vector<int>& order);
    void clear() { replaceRows({}); }
    // Decoration for each image index, set by the dialog.
    void setIcons(QList<QVariant> icons) { m_icons = std::move(icons); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> m_rows;
    QList<QVariant> m_icons;
};

class FileSystem;
class SortState;

// lvConfirmColumnClick: sorts by the clicked column (0 "Filename", 1
// "Comment") in text mode, then toggles that column's direction flag.
void sortConfirmList(ConfirmListModel& confirm, int column, SortState& state);

// The deleting loop of the dialog's close query, when its result is Yes:
// each listed file that is gone or could be deleted leaves the list, each
// that could not gets image 2 and "Can not delete this file". statusLine
// shows "Deleting " + path for each row, then an empty text. Deletion acts
// on the path's exact bytes; a symbolic link is removed, not its target.
// Returns the number of rows left.
int deleteListedFiles(ConfirmListModel& confirm, FileSystem& fs,
                      const std::function<void(const std::string&)>& statusLine);

} // namespace mff

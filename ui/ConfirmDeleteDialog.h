// SPDX-License-Identifier: MIT
#pragma once

// Form3, the confirmation dialog of "Delete selected files": the checked
// files in lvConfirm, the red warning, No / Yes / Cancel. Its close query
// does the deleting: after Yes it deletes every listed file, keeps on screen
// those it could not delete, and closes only when none is left.
//
// Above the list, a line says when every copy of some groups is checked,
// and their rows are marked. Below it, a choice of what becomes of the
// files (deleted, the trash, a link or a clone of the copy kept, a move to
// a folder), remembered in the settings store.

#include "results/CompareRows.h"
#include "results/ConfirmListModel.h"
#include "results/FileDeletion.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;

namespace mff {

class FileSystem;
class SettingsStore;

// The dialog's ImageList1: 1 an information sign (listed), 2 a padlock with a
// red cross (could not be deleted); 0 is not used.
class ConfirmImageList : public QObject
{
    Q_OBJECT

public:
    explicit ConfirmImageList(QObject* parent = nullptr);
    const QList<QIcon>& icons() const { return m_icons; }

private:
    QList<QIcon> m_icons;
};

class TForm3 : public QDialog
{
    Q_OBJECT

public:
    // The dialog's results. None is the cleared result of a refused close.
    enum Answer
    {
        None = 0,
        Yes = 1,
        No = 2,
        Cancel = 3,
    };

    static constexpr const char* kActionSetting = "Action on checked files";
    // The folder of the last "Move to a folder...".
    static constexpr const char* kFolderSetting = "Folder to move to";
    // The setting of the check box the choice replaced, read when the
    // choice was never stored.
    static constexpr const char* kTrashSetting = "Move to trash";
    // The choices, in the order of actionComboBox, as the setting stores them.
    static const char* const kActionNames[];

    // fileSystem is what deletes the files.
    explicit TForm3(FileSystem& fileSystem, QWidget* parent = nullptr);
    ~TForm3() override;

    // Where the choice is remembered; none keeps it for this run.
    void setSettingsStore(SettingsStore* settings) { m_settings = settings; }
    // Where an error of the settings store goes (the exception hook's row).
    void setErrorReporter(std::function<void(const std::string&)> report) { m_reportError = std::move(report); }
    // Asks for the folder of "Move to a folder..."; an empty answer keeps
    // the choice as it was. A folder dialog unless set.
    void setFolderAsker(std::function<QString()> ask) { m_askFolder = std::move(ask); }
    // "Every copy of N groups is checked: ...", for the listed rows.
    static QString everyCopyText(int groups, bool toTrash);
    // The red warning for a choice.
    static QString warningText(Disposal disposal, const QString& folder);
    // The files acted on since the last call, for the results to drop
    // their rows.
    std::unordered_set<std::string> takeActedOn() { return std::exchange(m_actedOn, {}); }
    // What the dialog will do after Yes.
    const DisposalChoice& choice() const { return m_choice; }

    ConfirmListModel& confirmList() { return m_confirm; }
    // The dialog's own sort state, kept from one showing to the next.
    SortState& sortState() { return m_sort; }
    QString statusLine() const;

    // The close query: deletes when the result is Yes. True when the dialog
    // may close: the result is not Yes, or no row is left.
    bool FormCloseQuery();

    QTableView* lvConfirm = nullptr;
    ConfirmImageList* ImageList1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* everyCopyLabel = nullptr;
    QComboBox* actionComboBox = nullptr;

public Q_SLOTS:
    void lvConfirmColumnClick(int column);
    // Every close goes through here: a refused close keeps the dialog open
    // with its result cleared.
    void done(int result) override;
    // Esc and the close box answer Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setStatusLine(const std::string& text);
    void updateEveryCopyLine();
    void loadActionSetting();
    void storeActionSetting();
    void choose(int index);
    void showChoice();
    // The size the rows and the strips need, within the screen.
    void fitToContent();
    // The columns' widths from their content, the path first, in this room.
    void fitColumns(int inside);
    int columnContentWidth(int column) const;

    ConfirmListModel m_confirm;
    SortState m_sort{2};
    FileSystem& m_fileSystem;
    QLabel* m_statusText = nullptr;
    SettingsStore* m_settings = nullptr;
    std::function<void(const std::string&)> m_reportError;
    std::function<QString()> m_askFolder;
    DisposalChoice m_choice;
    std::unordered_set<std::string> m_actedOn;
    QElapsedTimer m_sinceStatusPaint;
};

} // namespace mff

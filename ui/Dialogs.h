// SPDX-License-Identifier: MIT
#pragma once

// The questions the program puts to the user through the platform's own
// dialogs: the save dialog of an export, the folder dialog of "Add folder...",
// a yes-or-no question and the box of an escaped error.
// One object, made by main(), asks them for the whole window; tests hand in
// one that answers by script (tests/support/ScriptedDialogs.h), so no test
// waits on a modal loop it cannot see.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace mff {

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Shows the save dialog as its caller set it up; the chosen file's name
    // as bytes, or nothing when the user cancels.
    virtual std::optional<std::string> chooseSaveFile(QFileDialog& dialog) = 0;
    // Shows the folder dialog as its caller set it up; the chosen folder as
    // bytes, or nothing when the user cancels.
    virtual std::optional<std::string> chooseFolder(QFileDialog& dialog) = 0;
    // A question with Yes and No buttons, No the default; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // A warning with an OK button, over the active window.
    virtual void showWarning(const QString& title, const QString& text) = 0;
};

// The one entry a file or folder dialog was asked for, from what it returned
// (returned must not be empty). Qt's own dialog now and then returns,
// before the entry typed in its name field, one that its completion
// selected on the way there (typing /home/a/b can bring back /home/a too):
// the entry typed wins, read in the dialog's folder.
QString chosenEntry(const QStringList& returned, const QString& typed, const QString& folder);

// The platform's modal dialogs.
class PlatformDialogs : public Dialogs
{
public:
    std::optional<std::string> chooseSaveFile(QFileDialog& dialog) override;
    std::optional<std::string> chooseFolder(QFileDialog& dialog) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    void showWarning(const QString& title, const QString& text) override;
};

} // namespace mff

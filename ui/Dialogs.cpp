// SPDX-License-Identifier: MIT
#include "ui/Dialogs.h"

#include "ui/ScreenFit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace mff {

QString chosenEntry(const QStringList& returned, const QString& typed, const QString& folder)
{
    if (returned.size() > 1 && !typed.isEmpty()) {
        const QString wanted = QDir::cleanPath(QDir(folder).absoluteFilePath(typed));
        for (const QString& entry : returned) {
            if (QDir::cleanPath(entry) == wanted)
                return entry;
        }
    }
    return returned.constFirst();
}

namespace {

std::optional<std::string> runFileDialog(QFileDialog& dialog)
{
    fitIntoScreen(dialog);
    keepOnScreenWhenShown(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The name field of Qt's own dialog has carried this name since Qt 4;
    // a dialog without it gives one entry anyway.
    const auto* nameField = dialog.findChild<const QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString chosen = chosenEntry(dialog.selectedFiles(), nameField ? nameField->text() : QString(),
                                       dialog.directory().absolutePath());
    // The platform's encoding of file names, so the bytes are the path's.
    return QFile::encodeName(chosen).toStdString();
}

} // namespace

std::optional<std::string> PlatformDialogs::chooseSaveFile(QFileDialog& dialog)
{
    return runFileDialog(dialog);
}

std::optional<std::string> PlatformDialogs::chooseFolder(QFileDialog& dialog)
{
    return runFileDialog(dialog);
}

bool PlatformDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter pressed once more by habit must not throw the work away.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void PlatformDialogs::showWarning(const QString& title, const QString& text)
{
    // Over the active window, which may be one that stays above the others.
    QMessageBox::warning(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/Dialogs.h"

#include "ui/ScreenFit.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace mff {

namespace {

std::optional<std::string> runFileDialog(QFileDialog& dialog)
{
    fitIntoScreen(dialog);
    keepOnScreenWhenShown(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The platform's encoding of file names, so the bytes are the path's.
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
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

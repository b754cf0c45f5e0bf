// SPDX-License-Identifier: MIT
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace mff {

std::optional<std::string> PlatformDialogs::chooseSaveFile(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The platform's encoding of file names, so the bytes are the path's.
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

void PlatformDialogs::showWarning(const QString& title, const QString& text)
{
    // Over the active window, which may be one that stays above the others.
    QMessageBox::warning(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

} // namespace mff

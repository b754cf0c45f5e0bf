// SPDX-License-Identifier: MIT
// Start-up: the application, then the main window, the deletion dialog and
// the about box, then the event loop. The one file system and the one way
// to ask through the platform's dialogs are made here and handed down.
#include "engine/hash/HashThreads.h"
#include "platform/posix/DescriptorLimit.h"
#include "platform/posix/PosixFileSystem.h"
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/MainWindow.h"
#include "ui/SettingsStore.h"
#include "ui/TExceptions.h"

#include <QIcon>

int main(int argc, char* argv[])
{
    mff::RaiseDescriptorLimit();
    mff::Application app(argc, argv);
    mff::Application::setApplicationName(QStringLiteral("MorvaneFilesFinder"));
    // Ties the window to its launcher entry and icon (Wayland has no other way).
    mff::Application::setDesktopFileName(QStringLiteral("org.morvane.FilesFinder"));
    mff::Application::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.morvane.FilesFinder")));

    unsigned threadCap = 0;
    if (!mff::threadCapFromEnvironment(threadCap))
        qWarning("%s is not a whole number from 1 up: files are read with one thread per processor",
                 mff::kThreadsVariable);

    mff::SettingsStore settings;
    mff::DesktopFolderLauncher launcher;
    mff::PosixFileSystem fileSystem;
    mff::PlatformDialogs dialogs;
    mff::TForm1 form1(settings, launcher, fileSystem, dialogs);
    // Owned by the main window so that it stays above it: the main window
    // stays above ordinary windows.
    mff::TForm4 form4(&form1);
    form1.setAboutBox(&form4);

    form1.show();
    return app.exec();
}

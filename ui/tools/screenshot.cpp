// SPDX-License-Identifier: MIT
// Makes the README's screenshot: the program's main window, on whatever
// display it is given (scripts/screenshot.sh starts a virtual one), after a
// finished search over a small tree of files made for the purpose.
//
//   mff-screenshot OUTPUT.png TREE-FOLDER
//
// The window is the program's own; only the drop is done by hand (the
// handler a drop from the file browser runs), and the settings go to a
// temporary file so the user's own stay untouched.

#include "platform/posix/PosixFileSystem.h"
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/MainWindow.h"
#include "ui/SettingsStore.h"
#include "ui/TExceptions.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

namespace {

class NoLauncher : public mff::FolderLauncher
{
public:
    bool openFolder(const std::string&) override { return true; }
};

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray contentOf(int seed, int size)
{
    QByteArray bytes(size, '\0');
    unsigned state = unsigned(seed) * 2654435761u + 7;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    return bytes;
}

// Pictures, music and papers, with a backup folder holding copies.
bool makeTree(const QString& root)
{
    struct File
    {
        const char* path;
        int content;
        int size;
    };
    const File files[] = {
        {"Pictures/2023/holiday-beach.jpg", 1, 412000},
        {"Pictures/2023/holiday-sunset.jpg", 2, 388000},
        {"Pictures/2024/birthday.jpg", 3, 265000},
        {"Pictures/2024/garden.jpg", 4, 301000},
        {"Music/Album/01 Opening.mp3", 5, 921000},
        {"Music/Album/02 Rain.mp3", 6, 1204000},
        {"Documents/invoice-2024-03.pdf", 7, 58000},
        {"Documents/lease.pdf", 8, 143000},
        {"Backup/old-phone/IMG_0412.jpg", 1, 412000},
        {"Backup/old-phone/IMG_0413.jpg", 2, 388000},
        {"Backup/old-phone/IMG_0577.jpg", 3, 265000},
        {"Backup/music/Opening.mp3", 5, 921000},
        {"Backup/papers/invoice copy.pdf", 7, 58000},
        {"Desktop/beach.jpg", 1, 412000},
        {"Desktop/todo.pdf", 9, 12000},
    };
    for (const File& file : files) {
        if (!writeFile(root + QLatin1Char('/') + QLatin1String(file.path), contentOf(file.content, file.size)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    mff::Application app(argc, argv);
    mff::Application::setApplicationName(QStringLiteral("MorvaneFilesFinder"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png TREE-FOLDER\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString root = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    if (!makeTree(root)) {
        std::fprintf(stderr, "cannot write the tree in %s\n", argv[2]);
        return 1;
    }

    QTemporaryDir settingsDir;
    mff::SettingsStore settings(settingsDir.filePath(QStringLiteral("settings.ini")));
    NoLauncher launcher;
    mff::PosixFileSystem fileSystem;
    mff::PlatformDialogs dialogs;
    mff::TForm1 form(settings, launcher, fileSystem, dialogs);
    mff::TForm4 about(&form);
    form.setAboutBox(&about);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    const std::string rootBytes = QFile::encodeName(root).toStdString();
    form.WMDropFiles({rootBytes + "/Pictures", rootBytes + "/Music", rootBytes + "/Backup", rootBytes + "/Desktop",
                      rootBytes + "/Documents"});
    QTest::qWait(300);
    form.findChild<QLineEdit*>(QStringLiteral("eFilesTypes"))->setText(QStringLiteral("jpg;mp3;pdf"));
    form.BitBtn1Click();
    form.findChild<QAction*>(QStringLiteral("Expandallnodes"))->trigger();
    QTest::qWait(800);

    const QRect frame = form.frameGeometry();
    const QPixmap shot = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || !shot.save(output)) {
        std::fprintf(stderr, "cannot save %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

// What the window tests share: a main window with its settings in a
// temporary INI file, a launcher that records the folders it is asked to
// open, the real file system and dialogs answered by the test, and a main()
// that runs the tests under the program's own application class (so that
// escaped errors reach the exception hook).

#include "platform/posix/PosixFileSystem.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/MainWindow.h"
#include "ui/SettingsStore.h"
#include "ui/TExceptions.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace mff::test {

class RecordingLauncher : public FolderLauncher
{
public:
    bool openFolder(const std::string& folder) override
    {
        opened.push_back(folder);
        return opens;
    }
    std::vector<std::string> opened;
    // Whether the desktop has a program that opens folders.
    bool opens = true;
};

class WindowFixture
{
public:
    WindowFixture() : settings(iniPath()), form(makeForm()) {}

    std::unique_ptr<TForm1> makeForm() { return std::make_unique<TForm1>(settings, launcher, fileSystem, dialogs); }

    QString iniPath() const { return dir.filePath(QStringLiteral("settings.ini")); }

    template <class T> T* child(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no child named %s", name);
        return found;
    }

    // The Info texts of the log, in order.
    std::vector<std::string> infos() const
    {
        std::vector<std::string> out;
        for (const LogRow& row : form->log().rows())
            out.push_back(row.info);
        return out;
    }
    const LogRow& lastRow() const { return form->log().rows().back(); }

    QTemporaryDir dir;
    SettingsStore settings;
    RecordingLauncher launcher;
    PosixFileSystem fileSystem;
    ScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;
};

// Runs a test object the way QTEST_MAIN would, with the user's own settings
// out of reach.
inline int runWindowTests(QObject& test, int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("MorvaneFilesFinder"));
    return QTest::qExec(&test, argc, argv);
}

} // namespace mff::test

#define MFF_WINDOW_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        TestClass test;                                                                                                \
        return mff::test::runWindowTests(test, argc, argv);                                                            \
    }

// SPDX-License-Identifier: MIT
#pragma once

// What the window tests share: a main window with its settings in a
// temporary INI file, a launcher that records the folders it is asked to
// open, the real file system and dialogs answered by the test, and a main()
// that runs the tests under the program's own application class (so that
// escaped errors reach the exception hook).

#include "tests/support/GatedFileSystem.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/MainWindow.h"
#include "ui/SettingsStore.h"
#include "ui/TExceptions.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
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
    // A search held at a gate goes on and ends before the window goes.
    ~WindowFixture()
    {
        fileSystem.openGate();
        form.reset();
    }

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

    // Waits for the window to be idle again: a search, say, has ended and
    // every row of it is shown.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy(), 120000); }
    // Presses Start and waits for the search to end.
    void search() const
    {
        child<QPushButton>("BitBtn1")->click();
        waitIdle();
    }
    // Presses Start and runs code once the search comes to list the folder,
    // while it waits there; then lets it go on and waits for its end.
    void searchActingAt(const std::string& folder, const std::function<void()>& code)
    {
        fileSystem.closeGateAt(folder);
        child<QPushButton>("BitBtn1")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fileSystem.gateReached(), 60000);
        code();
        fileSystem.openGate();
        waitIdle();
    }

    QTemporaryDir dir;
    SettingsStore settings;
    RecordingLauncher launcher;
    GatedFileSystem fileSystem;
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

// SPDX-License-Identifier: MIT
#pragma once

// What the deletion tests share: results with a selection list and a tree,
// the results commands with their confirmation dialog and a settings store
// of their own, file systems that refuse or pretend (handed to the fixture,
// which otherwise works on real files), and a script that answers the modal
// dialog step by step.

#include "platform/posix/PosixFileSystem.h"
#include "results/ResultsEditor.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestTree.h"
#include "ui/ConfirmDeleteDialog.h"
#include "ui/ResultsCommands.h"
#include "ui/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace mff::test {

inline const std::string kSigA = "A0000000000000000000000000000000";
inline const std::string kSigB = "B0000000000000000000000000000000";
inline const std::string kSigC = "C0000000000000000000000000000000";

// Real files, except that the paths in `locked` refuse to be deleted, as a
// file in use or on a read-only medium would (root deletes anything here).
class LockingFileSystem : public PosixFileSystem
{
public:
    FileOutcome removeFileIfUnchanged(const std::string& path, const FileStamp& stamp, const ListedFolder& listed,
                                      SysError* error) override
    {
        if (locked.count(path)) {
            if (error)
                *error = {EBUSY, "Device or resource busy"};
            return FileOutcome::Failed;
        }
        return PosixFileSystem::removeFileIfUnchanged(path, stamp, listed, error);
    }
    std::set<std::string> locked;
};

// No disk at all: a set of present paths.
class FakeFileSystem : public PosixFileSystem
{
public:
    bool fileExists(const std::string& path) override { return present.count(path) != 0; }
    FileOutcome checkFile(const std::string& path, const FileStamp&, const ListedFolder&, SysError*) override
    {
        return present.count(path) ? FileOutcome::Unchanged : FileOutcome::Missing;
    }
    FileOutcome removeFileIfUnchanged(const std::string& path, const FileStamp&, const ListedFolder&,
                                      SysError*) override
    {
        return present.erase(path) ? FileOutcome::Removed : FileOutcome::Missing;
    }
    std::set<std::string> present;
};

struct Fixture
{
    // Every step of a long command moves the clock past the status
    // throttle, so each ShowStatus text is recorded, unless a test's own
    // onPump runs there instead.
    explicit Fixture(FileSystem& files) : fileSystem(files)
    {
        commands.editor().setPump([this] {
            if (onPump)
                onPump();
            else
                clock.advance(501);
        });
        commands.setSettingsStore(&settings);
    }
    Fixture() : Fixture(realFiles) {}

    PosixFileSystem realFiles;
    FileSystem& fileSystem;
    ScriptedDialogs dialogs;
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
    DuplicateResults results;
    BusyState busy;
    QTemporaryDir configFolder;
    SettingsStore settings{configFolder.filePath(QStringLiteral("settings.ini"))};
    QWidget window;
    std::vector<std::string> launched;
    ResultsCommands commands{&window, activity, results, busy, fileSystem, dialogs, [this](const std::string& folder) {
                                 launched.push_back(folder);
                             }};
    QAbstractItemModelTester treeTester{&results.tree(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester listTester{&results.list(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    TForm3& form3() { return *commands.Form3(); }
    std::function<void()> onPump;

    // By path alone, stamps not known.
    void record(const std::string& signature, const std::string& first, const std::vector<std::string>& more)
    {
        for (const std::string& path : more)
            results.RecordDuplicate(signature, path, first, 10);
    }
    // As a search records files on disk: with their stamps.
    void recordFound(const std::string& signature, const std::string& first, const std::vector<std::string>& more)
    {
        for (const std::string& path : more)
            results.RecordDuplicate(signature, RecordedFile{path, stampOf(path)}, RecordedFile{first, stampOf(first)},
                                    10);
    }
    std::vector<std::string> listPaths() const
    {
        std::vector<std::string> out;
        for (const auto& row : results.list().rows())
            out.push_back(row.path);
        return out;
    }
    std::vector<std::vector<std::string>> treeGroups() const
    {
        std::vector<std::vector<std::string>> out;
        for (int g = 0; g < results.tree().groupCount(); ++g) {
            out.push_back({results.tree().group(g).signature});
            for (const auto& f : results.tree().group(g).files)
                out.back().push_back(f);
        }
        return out;
    }
    std::vector<std::string> panel2() const
    {
        std::vector<std::string> out;
        for (const auto& [panel, text] : view.panelTexts)
            if (panel == 2)
                out.push_back(text);
        return out;
    }
};

// Runs the steps one after the other while the dialog's own loop runs;
// each step sees the dialog as the previous one left it. The script's timers
// die with it, and a closed dialog ends the script.
class DialogScript : public QObject
{
public:
    DialogScript(TForm3& dialog, std::vector<std::function<void(TForm3&)>> steps)
        : m_dialog(dialog), m_steps(std::move(steps))
    {
        connect(&m_dialog, &QDialog::finished, this, [this] { m_steps.clear(); });
        scheduleNext();
    }

private:
    void scheduleNext()
    {
        if (!m_steps.empty())
            QTimer::singleShot(0, this, [this] { runNext(); });
    }
    void runNext()
    {
        if (m_steps.empty() || !m_dialog.isVisible())
            return scheduleNext();
        auto step = m_steps.front();
        m_steps.erase(m_steps.begin());
        step(m_dialog);
        scheduleNext();
    }

    TForm3& m_dialog;
    std::vector<std::function<void(TForm3&)>> m_steps;
};

inline void clickYes(TForm3& d)
{
    d.BitBtn2->click();
}

inline bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

} // namespace mff::test

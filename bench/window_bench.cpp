// SPDX-License-Identifier: MIT
// The window's cost over the engine's: the same search run headless (a view
// that shows nothing and pumps nothing) and through the real main window on
// the offscreen platform, side by side, with the longest time the window's
// event loop went without a turn during the window's run.
//
//   mff-window-bench [--runs N] [--window-only] [--show-gaps MS] [--make-groups DIR [COUNT]] TREE...
//
// --window-only leaves out the headless runs (to profile the window alone);
// --show-gaps MS lists every gap between two turns longer than MS, with the
// moment of the run it ended at.
// --make-groups writes a tree of COUNT (default 20,000) pairs of identical
// small files under DIR first (kept if complete) and measures it too.
// Figures go to standard output; the program never fails a build.

#include "engine/run/SearchRun.h"
#include "platform/posix/PosixFileSystem.h"
#include "reporting/Activity.h"
#include "results/DuplicateResults.h"
#include "ui/Dialogs.h"
#include "ui/FolderLauncher.h"
#include "ui/MainWindow.h"
#include "ui/SettingsStore.h"
#include "ui/TExceptions.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool g_windowOnly = false;
double g_showGapsMs = -1;

class NoLauncher : public mff::FolderLauncher
{
public:
    bool openFolder(const std::string&) override { return true; }
};

// Processor time of this process, user and system, in seconds: on a busy
// machine it shows the window's own cost better than the wall clock.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures
{
    double seconds = 0;
    double cpu = 0;
};

struct WindowFigures
{
    double seconds = 0;
    double cpu = 0;
    double longestGapMs = 0;
    long turns = 0;
    int groups = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void makeParents(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

bool writeFile(const std::string& path, const std::string& content)
{
    makeParents(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, content.data(), content.size()) == ssize_t(content.size());
    close(fd);
    return ok;
}

// COUNT groups of two identical files of 200 to 1,200 bytes, the two copies
// in different folders, 200 files per folder.
bool makeGroupsTree(const std::string& dir, int count)
{
    const std::string marker = dir + "/.complete-" + std::to_string(count);
    if (access(marker.c_str(), F_OK) == 0)
        return true;
    std::string content;
    for (int i = 0; i < count; ++i) {
        const std::size_t size = 200 + std::size_t(i * 7919 % 1000);
        content.assign(size, '\0');
        unsigned state = unsigned(i) * 2654435761u + 1;
        for (char& c : content) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 16);
        }
        char name[96];
        std::snprintf(name, sizeof name, "/a%03d/g%06d.bin", i / 200, i);
        if (!writeFile(dir + name, content))
            return false;
        std::snprintf(name, sizeof name, "/b%03d/g%06d-copy.bin", (i * 37) % (count / 200 + 1), i);
        if (!writeFile(dir + name, content))
            return false;
    }
    return writeFile(marker, "");
}

Figures headlessRun(const std::string& tree)
{
    mff::PosixFileSystem fs;
    mff::MonotonicClock clock;
    mff::NullActivityView view;
    mff::Activity activity(view, clock);
    mff::DuplicateResults results;
    mff::SearchRun run(fs, activity, results);
    QElapsedTimer timer;
    const double cpu = cpuSeconds();
    timer.start();
    run.run({mff::WithTrailingBackslash(tree, '/')}, "");
    return {double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

WindowFigures windowRun(const std::string& tree)
{
    QTemporaryDir settingsDir;
    mff::SettingsStore settings(settingsDir.filePath(QStringLiteral("settings.ini")));
    NoLauncher launcher;
    mff::PosixFileSystem fileSystem;
    mff::PlatformDialogs dialogs;
    mff::TForm1 form(settings, launcher, fileSystem, dialogs);
    form.show();
    // A user presses Start in a window already drawn: its first drawing
    // (fonts, icons, styles) is no part of the run.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    form.folderList().setEntries({mff::WithTrailingBackslash(tree, '/')});
    form.findChild<QLineEdit*>(QStringLiteral("eFilesTypes"))->setText(QString());

    WindowFigures figures;
    QElapsedTimer sinceTurn;
    QElapsedTimer timer;
    qint64 longest = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection turns = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &form, [&] {
        const qint64 gap = sinceTurn.nsecsElapsed();
        if (g_showGapsMs >= 0 && double(gap) / 1e6 > g_showGapsMs)
            std::fprintf(stderr, "gap of %.1f ms ending %.3f s into the run, at: %.120s\n", double(gap) / 1e6,
                         double(timer.nsecsElapsed()) / 1e9, form.activity().CurrentOperation().c_str());
        longest = std::max(longest, gap);
        sinceTurn.restart();
        ++figures.turns;
    });
    // The search runs on a thread of its own: an idle window thread sleeps,
    // and a gap between two turns says nothing of it. A timer that asks
    // for a turn every 5 ms makes every gap a time the thread could not
    // have answered input.
    QTimer heartbeat;
    heartbeat.setInterval(5);
    heartbeat.start();
    const double cpu = cpuSeconds();
    timer.start();
    sinceTurn.start();
    form.BitBtn1Click();
    // The search runs on its own thread; the window's thread shows what it
    // reports until it has ended.
    while (form.isBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    figures.seconds = double(timer.nsecsElapsed()) / 1e9;
    figures.cpu = cpuSeconds() - cpu;
    const qint64 last = sinceTurn.nsecsElapsed();
    if (g_showGapsMs >= 0 && double(last) / 1e6 > g_showGapsMs)
        std::fprintf(stderr, "gap of %.1f ms at the end of the run\n", double(last) / 1e6);
    longest = std::max(longest, last);
    QObject::disconnect(turns);
    figures.longestGapMs = double(longest) / 1e6;
    figures.groups = form.results().tree().groupCount();
    QCoreApplication::processEvents();
    return figures;
}

void measure(const std::string& tree, int runs)
{
    std::vector<double> headless;
    std::vector<double> window;
    std::vector<double> headlessCpu;
    std::vector<double> windowCpu;
    double longestGap = 0;
    long turns = 0;
    int groups = 0;
    if (!g_windowOnly)
        (void)headlessRun(tree); // warms the page cache
    for (int i = 0; i < runs; ++i) {
        const Figures bare = g_windowOnly ? Figures{1, 1} : headlessRun(tree);
        headless.push_back(bare.seconds);
        headlessCpu.push_back(bare.cpu);
        const WindowFigures figures = windowRun(tree);
        window.push_back(figures.seconds);
        windowCpu.push_back(figures.cpu);
        longestGap = std::max(longestGap, figures.longestGapMs);
        turns = figures.turns;
        groups = figures.groups;
    }
    const double h = median(headless);
    const double w = median(window);
    const double hc = median(headlessCpu);
    const double wc = median(windowCpu);
    std::printf("%-32s %7d %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f %10.1f %9ld\n", tree.c_str(), groups, h, w, w / h, hc,
                wc, wc / hc, longestGap, turns);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    mff::Application app(argc, argv);
    int runs = 3;
    std::vector<std::string> trees;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window-only") {
            g_windowOnly = true;
        } else if (arg == "--show-gaps" && i + 1 < argc) {
            g_showGapsMs = std::atof(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--make-groups" && i + 1 < argc) {
            const std::string dir = argv[++i];
            int count = 20000;
            if (i + 1 < argc && std::atoi(argv[i + 1]) > 0)
                count = std::atoi(argv[++i]);
            if (!makeGroupsTree(dir, count)) {
                std::fprintf(stderr, "cannot write the groups tree in %s\n", dir.c_str());
                return 0;
            }
            trees.push_back(dir);
        } else {
            trees.push_back(arg);
        }
    }
    if (trees.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--window-only] [--show-gaps MS] [--make-groups DIR [COUNT]] TREE...\n",
                     argv[0]);
        return 0;
    }
    std::printf("platform %s, median of %d run(s), hot cache\n", qPrintable(QGuiApplication::platformName()), runs);
    std::printf("%-32s %7s %9s %9s %6s %9s %9s %6s %10s %9s\n", "tree", "groups", "headless", "window", "ratio",
                "cpu bare", "cpu win", "ratio", "gap ms", "turns");
    for (const std::string& tree : trees)
        measure(tree, runs);
    return 0;
}

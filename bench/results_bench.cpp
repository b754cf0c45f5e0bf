// SPDX-License-Identifier: MIT
// Timings of the results commands on 100,000 list rows, with both views shown
// (offscreen) and every pump running Qt's event loop, as in the window:
// sorting, the check-mark commands, the rebuild from the tree, both exports,
// the confirmation list and the pruning after a deletion.
//
//   QT_QPA_PLATFORM=offscreen build/bench/mff-results-bench [rows]

#include "platform/posix/PosixFileSystem.h"
#include "reporting/Activity.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "results/ResultsEditor.h"
#include "ui/SelectionStripes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace mff;

namespace {

// The window's side of the reporting: rows go to standard error.
class PrintingView : public ActivityView
{
public:
    void appendLogRow(const LogRow& row) override { std::fprintf(stderr, "log: %s\n", row.info.c_str()); }
    void setPanelText(int, const std::string&) override {}
    void setProgressPosition(ProgressBarId, int) override {}
    void setProgressVisible(bool) override {}
};

void report(const char* what, const QElapsedTimer& timer, double goalSeconds)
{
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (goalSeconds > 0)
        std::printf("%-44s %8.3f s   (goal %.0f s)\n", what, seconds, goalSeconds);
    else
        std::printf("%-44s %8.3f s\n", what, seconds);
}

void touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int wantedRows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";

    PrintingView view;
    MonotonicClock clock;
    Activity activity(view, clock);
    DuplicateResults results;
    PosixFileSystem fs;
    ResultsEditor editor(activity, results, fs);
    // The window's pump: the real event loop, as the commands run it.
    long pumps = 0;
    editor.setPump([&pumps] {
        ++pumps;
        QCoreApplication::processEvents();
    });

    QTreeView tree;
    tree.setModel(&results.tree());
    tree.setUniformRowHeights(true);
    tree.resize(600, 500);
    QTreeView list;
    list.setModel(&results.list());
    list.setRootIsDecorated(false);
    list.setUniformRowHeights(true);
    list.setItemDelegate(new SelectionStripeDelegate(&list));
    list.header()->resizeSection(0, 250);
    list.resize(900, 500);
    editor.setListRedrawHook([&list](bool suspended) { list.setUpdatesEnabled(!suspended); });
    QObject::connect(&results, &DuplicateResults::groupCreated, &tree,
                     [&] { tree.expand(results.tree().rootIndex()); });

    // Groups of two, three and four copies in turn; one file in three of
    // each group is present on disk, the others are the copies "deleted".
    QElapsedTimer timer;
    timer.start();
    int rows = 0;
    for (int g = 0; rows < wantedRows; ++g) {
        char signature[33];
        std::snprintf(signature, sizeof signature, "%08X%024X", 0x9E3779B9u * static_cast<unsigned>(g), g);
        const int copies = 2 + g % 3;
        const std::string folder = root + "album_" + std::to_string(g % 500) + "/";
        ::mkdir(folder.c_str(), 0755);
        const std::string first = folder + "IMG_" + std::to_string(g) + "_0.jpg";
        touch(first);
        for (int c = 1; c < copies; ++c) {
            const std::string path = folder + "IMG_" + std::to_string(g) + "_" + std::to_string(c) + ".jpg";
            if (c % 3 == 2)
                touch(path);
            results.RecordDuplicate(signature, path, first, 1000 + g % 77777);
        }
        rows += copies;
    }
    std::printf("%d rows in %d groups\n", results.list().rowCount(), results.tree().groupCount());
    report("recording, views hidden", timer, 0);
    // The search run's own display is the window's matter; the commands
    // below run with both views on screen.
    tree.show();
    list.show();
    QCoreApplication::processEvents();

    timer.restart();
    editor.sortSelection(2);
    report("sort by Path", timer, 1);
    timer.restart();
    editor.sortSelection(1);
    report("sort by Size", timer, 1);
    timer.restart();
    editor.sortSelection(0);
    report("sort by MD5", timer, 1);
    QCoreApplication::processEvents();

    timer.restart();
    editor.selectAll();
    QCoreApplication::processEvents();
    report("Select all", timer, 1);
    timer.restart();
    editor.revertSelection();
    QCoreApplication::processEvents();
    report("Revert selection", timer, 1);
    timer.restart();
    editor.selectNone();
    QCoreApplication::processEvents();
    report("Select none", timer, 1);

    timer.restart();
    long pumpsBefore = pumps;
    editor.rebuildListFromTree([&list] { list.setToolTip(QStringLiteral("Double clic to open the container...")); });
    QCoreApplication::processEvents();
    report("rebuild from the tree", timer, 3);
    std::printf("  (%ld pumps)\n", pumps - pumpsBefore);

    timer.restart();
    editor.exportTree(ExportFormat::Csv, root + "out.csv");
    report("export to CSV", timer, 2);
    timer.restart();
    editor.exportTree(ExportFormat::Xml, root + "out.xml");
    report("export to XML", timer, 2);

    ConfirmListModel confirm;
    timer.restart();
    editor.fillConfirmList(confirm);
    report("confirmation list", timer, 0);
    std::printf("  (%d checked rows)\n", confirm.rowCount());

    tree.expandAll();
    QCoreApplication::processEvents();
    timer.restart();
    pumpsBefore = pumps;
    editor.pruneResults();
    QCoreApplication::processEvents();
    report("pruning, tree fully expanded", timer, 5);
    std::printf("  (%ld pumps; %d rows and %d groups left)\n", pumps - pumpsBefore, results.list().rowCount(),
                results.tree().groupCount());
    return 0;
}

// SPDX-License-Identifier: MIT
// morvane-scan: the search of the window, without a window. Drives the same
// SearchRun, writes the groups in the window's export formats, and logs the
// activity rows on standard error.

#include "cli/ApplyCommand.h"
#include "cli/LastResort.h"
#include "cli/OutputPlace.h"
#include "cli/PhaseTimings.h"
#include "cli/ReportFile.h"
#include "cli/ScanFolders.h"
#include "cli/ScanOptions.h"
#include "cli/StopSignals.h"
#include "cli/TerminalView.h"
#include "engine/hash/HashThreads.h"
#include "engine/run/SearchRun.h"
#include "platform/posix/DescriptorLimit.h"
#include "platform/posix/PosixFileSystem.h"
#include "reporting/Activity.h"
#include "reporting/Clock.h"
#include "results/DuplicateResults.h"
#include "results/Export.h"
#include "results/JsonReport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

constexpr const char* kProgram = "morvane-scan";

void printTo(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int usageError(const std::string& message)
{
    printTo(stderr, std::string(kProgram) + ": " + message + "\nTry '" + kProgram + " --help' for more information.\n");
    return kExitUsage;
}

const char* exportFailureText(mff::OutputFormat format)
{
    switch (format) {
    case mff::OutputFormat::Xml:
        return "Can not export to XML file";
    case mff::OutputFormat::Json:
        return "Can not export to JSON file";
    case mff::OutputFormat::Csv:
        break;
    }
    return "Can not export to CSV file";
}

// The results in the format asked for. The JSON report names the folders as
// the search listed them with their protection, and keeps in each group the
// copy the rule picks, or its protected copies.
bool writeResults(const mff::DuplicateResults& results, const mff::ScanOptions& options,
                  const std::vector<std::string>& folders, std::FILE* out, const std::function<void()>& pump,
                  std::string* error)
{
    const mff::DuplicateTreeModel& tree = results.tree();
    const mff::OutputFormat format = options.format;
    if (format == mff::OutputFormat::Json) {
        mff::JsonReportSource source;
        const std::vector<std::string>& protectedFolders = results.protectedFolders();
        for (const std::string& folder : folders)
            source.folders.push_back({folder, std::find(protectedFolders.begin(), protectedFolders.end(), folder) !=
                                                  protectedFolders.end()});
        source.keepRule = mff::keepRuleName(options.keepRule);
        source.marks = mff::ruleMarks(tree, options.keepRule, '/');
        return mff::writeJsonReport(tree, source, out, pump, error);
    }
    const mff::ExportFormat exportFormat =
        format == mff::OutputFormat::Xml ? mff::ExportFormat::Xml : mff::ExportFormat::Csv;
    return mff::exportGroups(tree, exportFormat, out, pump, error);
}

// Ctrl-C, SIGTERM or a hang-up becomes the Stop command, once, when the
// main thread next looks: every few milliseconds while the search runs on its
// own thread, and at every step of the export.
class StopWatch
{
public:
    // How often the main thread looks while it waits for the search.
    static constexpr std::chrono::milliseconds kInterval{20};

    StopWatch(mff::StopSignals& signals, mff::Activity& activity, mff::TerminalView& view)
        : m_signals(signals), m_activity(activity), m_view(view)
    {}

    void look()
    {
        const int received = m_signals.received();
        if (received == m_seen)
            return;
        if (m_seen == 0)
            m_activity.requestStop();
        // Any signal beyond the first asks to hurry, also one that came
        // before the first was seen: the index is being released, which
        // a stop does not cut short.
        if (received > 1 && !m_noted) {
            m_noted = true;
            m_view.writeNote(std::string(kProgram) + ": stopping; the working folder is being released, please wait");
        }
        m_seen = received;
    }

    // The signals received so far are taken as seen, with no stop asked for.
    void settleAfterRun() { m_seen = std::max(m_seen, m_signals.received()); }

    bool stopped() const { return m_seen > 0 || m_signals.received() > 0; }

private:
    mff::StopSignals& m_signals;
    mff::Activity& m_activity;
    mff::TerminalView& m_view;
    int m_seen = 0;
    bool m_noted = false;
};

// The search on a thread of its own, the main thread looking at the signals
// and redrawing the progress line meanwhile. What escapes the search is
// thrown again here.
mff::RunOutcome runWatched(mff::SearchRun& run, const std::vector<std::string>& folders, const std::string& fileTypes,
                           StopWatch& watch, mff::TerminalView& view)
{
    // Begun here: a signal from now on stops this run, one before it too.
    run.begin();
    watch.look();
    mff::RunOutcome outcome;
    std::exception_ptr escaped;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    const auto search = [&] {
        try {
            outcome = run.run(folders, fileTypes);
        } catch (...) {
            escaped = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    };
    std::thread thread;
    try {
        thread = std::thread(search);
    } catch (const std::system_error&) {
        // No thread to be had: the search runs here, unwatched.
        search();
    }
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, StopWatch::kInterval, [&done] { return done; })) {
            lock.unlock();
            watch.look();
            view.refresh();
            lock.lock();
        }
    }
    if (thread.joinable())
        thread.join();
    // A signal that came as the run ended had nothing left to stop: no row
    // says it was asked for after "Ready!".
    watch.settleAfterRun();
    if (escaped)
        std::rethrow_exception(escaped);
    return outcome;
}

// The second step: acting on a report an earlier search wrote.
int apply(const std::vector<std::string>& arguments)
{
    const mff::ParsedApply parsed = mff::parseApplyArguments(arguments);
    if (!parsed.error.empty())
        return usageError(parsed.error);
    mff::PosixFileSystem fs;
    return mff::applyReport(parsed.options, fs, kProgram, stdout, stderr);
}

int scan(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (mff::asksToApply(arguments))
        return apply(arguments);
    const mff::ParsedArguments parsed = mff::parseScanArguments(arguments);
    if (!parsed.error.empty())
        return usageError(parsed.error);
    const mff::ScanOptions& options = parsed.options;
    if (options.help) {
        printTo(stdout, mff::scanUsageText(kProgram) + mff::applyUsageText(kProgram));
        return kExitDone;
    }
    if (options.version) {
        printTo(stdout, mff::scanVersionText());
        return kExitDone;
    }
    if (options.folders.empty())
        return usageError("no folder given");
    unsigned threadCap = options.threads;
    if (threadCap == 0 && !mff::threadCapFromEnvironment(threadCap))
        return usageError(std::string(mff::kThreadsVariable) + " must be a whole number from 1 up");

    // Signals are taken from here on, so that none can end the process while
    // the working folder exists.
    mff::StopSignals signals;
    mff::MonotonicClock clock;
    mff::TerminalView view(STDERR_FILENO, isatty(STDERR_FILENO) == 1, clock);

    mff::PosixFileSystem posix;
    mff::PhaseTimings timings(clock);
    mff::TimingFileSystem timed(posix, timings, clock);
    mff::FileSystem& fs = options.timings ? static_cast<mff::FileSystem&>(timed) : posix;

    const mff::ScanFolders folders = mff::buildScanFolders(options.folders, posix);
    for (const std::string& warning : folders.warnings)
        view.writeNote(std::string(kProgram) + ": " + mff::escapeForLine(warning));
    if (folders.list.empty())
        return usageError("none of the folders given exists");
    const mff::ProtectedFolders protectedFolders =
        mff::findProtectedFolders(options.protectedFolders, folders.list, posix);
    if (!protectedFolders.error.empty())
        return usageError(mff::escapeForLine(protectedFolders.error));
    // Before anything is read: the search would hash the file, the report
    // then overwrite it.
    if (!options.outputPath.empty()) {
        const std::string clash = mff::OutputFileClash(options.outputPath, folders.list);
        if (!clash.empty())
            return usageError("the output file " + mff::escapeForLine(options.outputPath) + " " +
                              mff::escapeForLine(clash) + "; write the results outside the searched folders");
    }

    mff::Activity activity(view, clock);
    StopWatch watch(signals, activity, view);

    const bool toFile = !options.outputPath.empty();
    const std::string destination = toFile ? options.outputPath : std::string("standard output");
    std::string error;
    std::unique_ptr<mff::ReportFile> direct;
    if (toFile && mff::ReportFile::writtenDirectly(options.outputPath))
        direct = mff::ReportFile::open(options.outputPath, &error);
    if (toFile && !direct && !mff::ReportFile::writable(options.outputPath, nullptr)) {
        activity.AddLogEntry(mff::LogLevel::Error, exportFailureText(options.format), options.outputPath,
                             "Please check the destination");
        if (!error.empty())
            view.writeNote(std::string(kProgram) + ": " + mff::escapeForLine(options.outputPath) + ": " + error);
        return kExitNotWritten;
    }

    mff::DuplicateResults results;
    results.setProtectedFolders(protectedFolders.list);
    mff::SearchRun run(fs, activity, results);
    run.setQuickSearch(options.quick);
    run.setHashThreads(mff::hashThreadCount(threadCap));
    if (options.timings)
        view.setRowObserver([&timings](const mff::LogRow& row) { timings.observe(row); });
    timings.start();
    const mff::RunOutcome outcome = runWatched(run, folders.list, options.fileTypes, watch, view);
    if (options.timings)
        view.writeNote(std::string(kProgram) + ": " + timings.report());

    const std::function<void()> exportPump = [&watch] { watch.look(); };
    bool written = false;
    if (!toFile) {
        written = writeResults(results, options, folders.list, stdout, exportPump, &error);
    } else if (const std::unique_ptr<mff::ReportFile> report =
                   direct ? std::move(direct) : mff::ReportFile::open(options.outputPath, &error)) {
        written = writeResults(results, options, folders.list, report->stream(), exportPump, &error) &&
                  report->finish(&error);
    }
    if (!written) {
        activity.AddLogEntry(mff::LogLevel::Error, exportFailureText(options.format), destination,
                             "Please check the destination");
        view.writeNote(std::string(kProgram) + ": " + mff::escapeForLine(destination) + ": " + error);
        return kExitNotWritten;
    }
    if (outcome.failed())
        return kExitNotWritten;
    return outcome.stopped || watch.stopped() ? kExitStopped : kExitDone;
}

} // namespace

int main(int argc, char** argv)
{
    mff::RaiseDescriptorLimit();
    return mff::runWithLastResort(kProgram, [argc, argv] { return scan(argc, argv); });
}

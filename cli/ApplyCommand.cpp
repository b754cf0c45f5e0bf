// SPDX-License-Identifier: MIT
#include "cli/ApplyCommand.h"

#include "cli/ReportReader.h"
#include "cli/TerminalView.h"
#include "results/ConfirmListModel.h"
#include "results/FileDeletion.h"

namespace mff {

namespace {

// Flushes after every write so each line shows at once, in the order written across out and err.
void printTo(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

std::string actedText(const DisposalChoice& choice)
{
    // Indexed by the numeric value of choice.disposal, so both tables must keep the order of those
    // values, entry for entry.
    static const char* const done[] = {"Deleted",
                                       "Moved to the trash",
                                       "Replaced with a hard link",
                                       "Replaced with a symbolic link",
                                       "Replaced with a clone",
                                       "Moved"};
    static const char* const would[] = {"Would delete",
                                        "Would move to the trash",
                                        "Would replace with a hard link",
                                        "Would replace with a symbolic link",
                                        "Would replace with a clone",
                                        "Would move"};
    const auto index = static_cast<std::size_t>(choice.disposal);
    return choice.dryRun ? would[index] : done[index];
}

// Checks the move target, reads the report, then acts. Rows go through a ConfirmListModel to
// actOnListedFiles, whose callback counts and prints each file acted on; the final line on err
// sums acted and left-alone files.
int applyReport(const ApplyOptions& options, FileSystem& fs, const std::string& program, std::FILE* out, std::FILE* err)
{
    const std::string prefix = program + ": ";
    // The move target is opened before the report is read, so an unusable folder ends with
    // kApplyBadReport before any file is touched.
    if (options.choice.disposal == Disposal::MoveToFolder) {
        SysError error;
        if (!fs.openFolder(options.choice.folder, &error)) {
            printTo(err, prefix + "the folder to move to, " + escapeForLine(options.choice.folder) +
                             ", can not be opened: " + error.message + "\n");
            return kApplyBadReport;
        }
    }
    ReadReport report;
    std::string error;
    if (!readJsonReport(options.reportPath, fs, report, error)) {
        printTo(err, prefix + escapeForLine(options.reportPath) + ": " + escapeForLine(error) + "\n");
        return kApplyBadReport;
    }
    // Unstamped rows never enter the confirm list; they count as left alone from the start.
    std::size_t leftAlone = report.unstamped.size();
    for (const ConfirmRow& row : report.unstamped)
        printTo(err, prefix + "left alone: " + escapeForLine(row.path) + ": " + kNoStampComment + "\n");
    ConfirmListModel confirm;
    confirm.setRows(std::move(report.rows), std::move(report.copies));
    std::size_t acted = 0;
    const std::string verb = actedText(options.choice) + ": ";
    actOnListedFiles(confirm, fs, options.choice, {}, [&](const ConfirmRow& row) {
        ++acted;
        printTo(out, verb + escapeForLine(row.path) + "\n");
    });
    // Each row the confirm list still holds once acting is over is counted and reported as left
    // alone, with that row's comment.
    for (const ConfirmRow& row : confirm.rows()) {
        ++leftAlone;
        printTo(err, prefix + "left alone: " + escapeForLine(row.path) + ": " + escapeForLine(row.comment) + "\n");
    }
    // Singular only for one: 1 gives "1 file", 0 gives "0 files".
    const std::string files = std::to_string(acted) + (acted == 1 ? " file" : " files");
    printTo(err, prefix + files + (options.choice.dryRun ? " would be acted on, " : " acted on, ") +
                     std::to_string(leftAlone) + " left alone\n");
    // Any row left alone, even one that was only unstamped, yields kApplyLeftSome instead of
    // kApplyDone.
    return leftAlone == 0 ? kApplyDone : kApplyLeftSome;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "cli/ApplyOptions.h"

namespace mff {

namespace {

struct ActOption
{
    const char* name;
    Disposal disposal;
};

// Each act flag with the Disposal it selects; only names found here count as acts, and the error
// message at the end of parseApplyArguments lists the same six.
constexpr ActOption kActs[] = {
    {"--delete", Disposal::Delete},      {"--trash", Disposal::MoveToTrash},
    {"--hard-link", Disposal::HardLink}, {"--symbolic-link", Disposal::SymbolicLink},
    {"--clone", Disposal::Clone},        {"--move-to", Disposal::MoveToFolder},
};

// A linear search over kActs; it returns a pointer into the table itself, so two lookups of the
// same name give the same pointer, and nullptr means the name is not an act.
const ActOption* actNamed(const std::string& name)
{
    for (const ActOption& act : kActs)
        if (name == act.name)
            return &act;
    return nullptr;
}

} // namespace

bool asksToApply(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        // Anything after "--" is not an option, so {"--", "--apply"} does not ask for the second
        // step.
        if (argument == "--")
            return false;
        // rfind with position 0 tests for a prefix, so both "--apply" and "--apply=r.json" count.
        if (argument == "--apply" || argument.rfind("--apply=", 0) == 0)
            return true;
    }
    return false;
}

ParsedApply parseApplyArguments(const std::vector<std::string>& arguments)
{
    ParsedApply parsed;
    bool haveReport = false;
    const ActOption* chosen = nullptr;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool inlineValue = false;
        // Only arguments that start with "--" are split, at their first '=': "--move-to=/a=b"
        // gives the name "--move-to" and the value "/a=b". Any other argument stays whole and
        // reaches the "not understood" error.
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            inlineValue = true;
        }
        // Only these two options take a value; without an inline one, the next argument is taken
        // whatever it looks like, so "--apply --delete" makes "--delete" the report path.
        const bool takesValue = name == "--apply" || name == "--move-to";
        if (takesValue && !inlineValue) {
            if (i + 1 >= arguments.size()) {
                parsed.error = "option '" + name + "' needs a value";
                return parsed;
            }
            value = arguments[++i];
        } else if (!takesValue && inlineValue) {
            parsed.error = "option '" + name + "' takes no value";
            return parsed;
        }
        if (name == "--apply") {
            // A second --apply is refused even when it names the same report.
            if (haveReport) {
                parsed.error = "only one report can be applied at a time";
                return parsed;
            }
            parsed.options.reportPath = value;
            haveReport = true;
        } else if (name == "--dry-run") {
            parsed.options.choice.dryRun = true;
        } else if (const ActOption* act = actNamed(name)) {
            // Pointer equality lets the same act be repeated, while two different acts are
            // refused; with --move-to given twice, the last folder wins.
            if (chosen && chosen != act) {
                parsed.error = std::string("choose one act: ") + chosen->name + " or " + act->name;
                return parsed;
            }
            chosen = act;
            parsed.options.choice.disposal = act->disposal;
            if (act->disposal == Disposal::MoveToFolder)
                parsed.options.choice.folder = value;
        } else {
            // The message quotes the argument as typed, with any "=value" still on it.
            parsed.error = "with --apply, '" + arguments[i] + "' is not understood";
            return parsed;
        }
    }
    // The checks run in this order: report, then act, then folder. "--apply=" leaves the path
    // empty and fails the first check, and "--move-to=" fails the last.
    if (parsed.options.reportPath.empty())
        parsed.error = "--apply needs the path of a JSON report";
    else if (!chosen)
        parsed.error = "--apply needs an act: --delete, --trash, --hard-link, --symbolic-link, --clone or --move-to";
    else if (chosen->disposal == Disposal::MoveToFolder && parsed.options.choice.folder.empty())
        parsed.error = "--move-to needs a folder";
    // When error is set, options may be partly filled; callers must check error first.
    return parsed;
}

std::string applyUsageText(const std::string& program)
{
    // The text starts with a newline so it can follow the rest of --help directly.
    return "\n"
           "Usage: " +
           program +
           " --apply REPORT ACT [--dry-run]\n"
           "Acts on the files that REPORT, a JSON report of an earlier search, marks\n"
           "\"keep\": false. Each is acted on only while it is still the file reported\n"
           "(device, inode, size, modification and change times), the copy its group\n"
           "keeps too, and the two hold the same bytes, compared in full just before.\n"
           "\n"
           "      --apply REPORT  act on the files REPORT marks as not kept\n"
           "      --delete        delete them\n"
           "      --trash         move them to the trash\n"
           "      --hard-link     replace each with a hard link to its group's copy\n"
           "                      kept (on the same file system only)\n"
           "      --symbolic-link\n"
           "                      replace each with a symbolic link to the absolute\n"
           "                      path of its group's copy kept\n"
           "      --clone         replace each with a copy-on-write clone of the copy\n"
           "                      kept, keeping its own owner, mode and times (Btrfs,\n"
           "                      XFS and the like)\n"
           "      --move-to FOLDER\n"
           "                      move each below FOLDER, keeping its path below the\n"
           "                      searched folder it was found in; nothing is\n"
           "                      overwritten\n"
           "      --dry-run       say what would be done and change nothing\n"
           "\n"
           "Each file acted on is named on standard output, each file left alone on\n"
           "standard error with the reason. Exit status: 0 when every file was acted\n"
           "on, 1 when some were left alone, 2 for a report that cannot be read or a\n"
           "usage error.\n";
}

} // namespace mff

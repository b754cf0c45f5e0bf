// SPDX-License-Identifier: MIT
#include "cli/ScanOptions.h"

#include "engine/hash/HashThreads.h"

#include <optional>

namespace mff {

namespace {

// One option the command line accepts; both finders search the table below in order.
struct OptionSpec
{
    const char* longName;
    // '\0' when the option has no short form.
    char shortName;
    // Whether a value follows, either attached ("--output=FILE", "-oFILE") or as the next
    // argument.
    bool takesValue;
};

// Each option appears once. --json, --format, --timings, --threads, --keep and --protect have only
// the long form.
constexpr OptionSpec kOptions[] = {
    {"types", 't', true},     {"xml", 'x', false},     {"json", '\0', false}, {"format", '\0', true},
    {"output", 'o', true},    {"quick", 'q', false},   {"help", 'h', false},  {"version", 'V', false},
    {"timings", '\0', false}, {"threads", '\0', true}, {"keep", '\0', true},  {"protect", '\0', true},
};

// The whole name is compared, so an abbreviation such as "--out" is unknown.
const OptionSpec* findLong(const std::string& name)
{
    for (const OptionSpec& spec : kOptions)
        if (name == spec.longName)
            return &spec;
    return nullptr;
}

const OptionSpec* findShort(char name)
{
    // Options with no short form are skipped, so '\0' never matches.
    for (const OptionSpec& spec : kOptions)
        if (spec.shortName != '\0' && spec.shortName == name)
            return &spec;
    return nullptr;
}

// The formats --format takes, by name.
std::optional<OutputFormat> formatNamed(const std::string& name)
{
    // parseScanArguments uses these same three names to refuse a bad value before apply is
    // reached.
    if (name == "csv")
        return OutputFormat::Csv;
    if (name == "xml")
        return OutputFormat::Xml;
    if (name == "json")
        return OutputFormat::Json;
    return std::nullopt;
}

// Called only after parseScanArguments has checked the value, so the fallbacks to the current
// format and keep rule never replace a refused name. Later options overwrite earlier ones, so of
// --format, --xml and --json the last given decides. Each --protect adds one more folder.
void apply(ScanOptions& options, const OptionSpec& spec, const std::string& value)
{
    const std::string name = spec.longName;
    if (name == "types")
        options.fileTypes = value;
    else if (name == "xml")
        options.format = OutputFormat::Xml;
    else if (name == "json")
        options.format = OutputFormat::Json;
    else if (name == "format")
        options.format = formatNamed(value).value_or(options.format);
    else if (name == "output")
        options.outputPath = value;
    else if (name == "quick")
        options.quick = true;
    else if (name == "help")
        options.help = true;
    else if (name == "version")
        options.version = true;
    else if (name == "timings")
        options.timings = true;
    else if (name == "threads")
        options.threads = parseThreadCount(value);
    else if (name == "keep")
        options.keepRule = keepRuleFromName(value).value_or(options.keepRule);
    else if (name == "protect")
        options.protectedFolders.push_back(value);
}

} // namespace

ParsedArguments parseScanArguments(const std::vector<std::string>& arguments)
{
    ParsedArguments parsed;
    ScanOptions& options = parsed.options;
    bool optionsEnded = false;
    // The index also advances inside the loop when an option takes its value from the next
    // argument.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" are folders, as is everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const OptionSpec* spec = nullptr;
        std::optional<std::string> value;
        std::string shown;
        if (argument[1] == '-') {
            // For "--output=r.csv", equals is 8 and the name is the six characters from index 2,
            // "output", with the value "r.csv". Without '=' the name runs to the end.
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            shown = "--" + name;
            spec = findLong(name);
            // A '=' after an unknown name is not looked at; only the name is reported below.
            if (spec && equals != std::string::npos) {
                if (!spec->takesValue) {
                    parsed.error = "option '" + shown + "' takes no value";
                    return parsed;
                }
                value = argument.substr(equals + 1);
            }
        } else {
            // One short option per argument, its value attached or next.
            shown = argument.substr(0, 2);
            spec = findShort(argument[1]);
            // Short options are never bundled. "-qx" is refused whole because -q takes no value,
            // while "-tjpg" gives -t the value "jpg".
            if (spec && argument.size() > 2) {
                if (!spec->takesValue) {
                    parsed.error = "unknown option '" + argument + "'";
                    return parsed;
                }
                value = argument.substr(2);
            }
        }
        // Every error returns at once, leaving in parsed the options read so far.
        if (!spec) {
            parsed.error = "unknown option '" + shown + "'";
            return parsed;
        }
        // Reached without a value only when none was attached, so a value-taking option that ends
        // the line is an error.
        if (spec->takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = "option '" + shown + "' needs a value";
                return parsed;
            }
            // The next argument becomes the value whatever it looks like, so "-o --xml" writes to
            // a file named "--xml".
            value = arguments[++i];
        }
        // value is set for every option checked from here on, as each of them takes a value.
        // "--output=" reaches this check with an empty one.
        if (std::string(spec->longName) == "output" && value->empty()) {
            parsed.error = "option '" + shown + "' needs a file name";
            return parsed;
        }
        // Validated here, before apply, so a bad --format or --keep stops the parse instead of
        // being passed over.
        if (std::string(spec->longName) == "format" && !formatNamed(*value)) {
            parsed.error = "option '" + shown + "' needs csv, xml or json";
            return parsed;
        }
        if (std::string(spec->longName) == "keep" && !keepRuleFromName(*value)) {
            parsed.error = "option '" + shown +
                           "' needs first, oldest, newest, shortest-path, longest-path, least-deep or deepest";
            return parsed;
        }
        // An empty folder, as in "--protect=", is refused.
        if (std::string(spec->longName) == "protect" && value->empty()) {
            parsed.error = "option '" + shown + "' needs a folder";
            return parsed;
        }
        // A count that parseThreadCount turns into 0 is refused here, so apply never stores 0,
        // which in ScanOptions means "not given".
        if (std::string(spec->longName) == "threads" && parseThreadCount(*value) == 0) {
            parsed.error = "option '" + shown + "' needs a whole number from 1 up";
            return parsed;
        }
        // Options without a value get an empty string, which apply does not use for them.
        apply(options, *spec, value.value_or(std::string()));
    }
    return parsed;
}

std::string scanUsageText(const std::string& program)
{
    // The program name given goes into the first line; the rest is fixed text.
    return "Usage: " + program +
           " [OPTION]... FOLDER...\n"
           "Finds the files with identical content below the FOLDERs and writes the\n"
           "groups of duplicates, as CSV (one \"SIGNATURE;PATH\" line per file), XML\n"
           "or JSON.\n"
           "\n"
           "  -t, --types TEXT    search only files with these extensions, separated\n"
           "                      by ';' (\"jpg;mov\"); without it every file is searched\n"
           "  -x, --xml           write XML instead of CSV\n"
           "      --json          write JSON instead of CSV: the groups with each\n"
           "                      file's device, inode, size and times, and the copy\n"
           "                      kept in each group\n"
           "      --format NAME   write NAME: csv (the default), xml or json; of\n"
           "                      --format, --xml and --json the last one given wins\n"
           "  -o, --output FILE   write to FILE instead of standard output\n"
           "      --keep RULE     the copy kept in each group, as the JSON report\n"
           "                      tells: first (the first file found, the default),\n"
           "                      oldest or newest (modification time),\n"
           "                      shortest-path, longest-path, least-deep or deepest\n"
           "                      (folder depth); ties go to the first file found\n"
           "      --protect FOLDER  keep every file below FOLDER, one of the FOLDERs\n"
           "                      searched (repeatable); a group with a protected\n"
           "                      copy keeps it and no other copy\n"
           "  -q, --quick         quick search: do not read in full the files whose\n"
           "                      size, or whose first 4 Kb, no other file of their\n"
           "                      size has, as they cannot have a copy; the groups\n"
           "                      found are the same\n"
           "      --threads N     read and hash files with at most N threads (default:\n"
           "                      one per processor, or $MFF_THREADS); 1 reads each\n"
           "                      file in turn on the searching thread\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "\n"
           "Every file is read in full and reduced to its MD5 signature (with --quick,\n"
           "every file that starts as another file of its size); empty files, symbolic\n"
           "links and special files are passed over.\n"
           "Activity-log rows go to standard error, one per line: time, level, info,\n"
           "directory/file and comment, separated by tabs (control characters and\n"
           "backslashes in them written as C escapes). On a terminal a progress line\n"
           "is shown as well.\n"
           "\n"
           "Exit status: 0 when the search ended, 1 when the results could not be\n"
           "written, the search could not keep its index or a folder could not be\n"
           "read (a FOLDER given whose access is denied included), 2 for a usage\n"
           "error, 130 after a stop (Ctrl-C, SIGTERM or SIGHUP, unless ignored from\n"
           "the start; the results found so far are written).\n";
}

std::string scanVersionText()
{
    // MFF_VERSION must be defined as text wherever this file is compiled.
    return std::string("morvane-scan (Morvane Files Finder) ") + MFF_VERSION + "\n";
}

} // namespace mff

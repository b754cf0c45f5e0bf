// SPDX-License-Identifier: MIT
#pragma once

// The scanner's command line. Arguments are taken as the bytes the shell
// passed: a folder whose name is not valid UTF-8 reaches the search intact.

#include "results/KeepRule.h"

#include <string>
#include <vector>

namespace mff {

enum class OutputFormat
{
    Csv,
    Xml,
    Json,
};

struct ScanOptions
{
    std::string fileTypes;
    OutputFormat format = OutputFormat::Csv;
    // Empty: standard output.
    std::string outputPath;
    // Pass over the files whose size no other accepted file has.
    bool quick = false;
    // 0: not given.
    unsigned threads = 0;
    bool help = false;
    bool version = false;
    // Hidden: the time spent in each phase, for the benchmark kit.
    bool timings = false;
    // The rule that picks the copy kept in each group ("first", "oldest"...).
    KeepRule keepRule = KeepRule::First;
    // Searched folders whose files are always kept, as given.
    std::vector<std::string> protectedFolders;
    std::vector<std::string> folders;
};

struct ParsedArguments
{
    ScanOptions options;
    // Empty when the command line was understood.
    std::string error;
};

// Options may come before, between or after the folders; "--" ends them.
// Does not check that folders were given: --help needs none.
ParsedArguments parseScanArguments(const std::vector<std::string>& arguments);

std::string scanUsageText(const std::string& program);
std::string scanVersionText();

} // namespace mff

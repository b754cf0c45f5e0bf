// SPDX-License-Identifier: MIT
#pragma once

// The scanner's second step: `--apply REPORT` and the act to take on the
// files the JSON report marks as not kept.

#include "results/FileDeletion.h"

#include <string>
#include <vector>

namespace mff {

struct ApplyOptions
{
    std::string reportPath;
    DisposalChoice choice;
};

struct ParsedApply
{
    ApplyOptions options;
    // Empty when the command line was understood.
    std::string error;
};

// Whether the command line asks for the second step rather than a search.
bool asksToApply(const std::vector<std::string>& arguments);
// Exactly one act must be given; "--name=value" is taken as "--name value".
ParsedApply parseApplyArguments(const std::vector<std::string>& arguments);

// The lines of --help that describe the second step.
std::string applyUsageText(const std::string& program);

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// Severity of an activity-log row; the value doubles as the row's icon index.

namespace mff {

enum class LogLevel
{
    Ready = 0,
    Information = 1,
    Warning = 2,
    Error = 3,
};

const char* logLevelName(LogLevel level);

} // namespace mff

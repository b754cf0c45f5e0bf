// SPDX-License-Identifier: MIT
#include "cli/LastResort.h"

#include "cli/TerminalView.h"

#include <exception>
#include <new>

namespace mff {

namespace {

constexpr int kExitFailed = 1;

// The stream is flushed at once so the line is out before the process ends.
void writeLine(std::FILE* errors, const std::string& program, const std::string& text)
{
    const std::string line = program + ": " + escapeForLine(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), errors);
    std::fflush(errors);
}

} // namespace

int runWithLastResort(const std::string& program, const std::function<int()>& body, std::FILE* errors)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        writeLine(errors, program, "out of memory");
    } catch (const std::exception& error) {
        writeLine(errors, program, error.what());
    } catch (...) {
        // This catches thrown values that are not std::exception, so nothing escapes to terminate.
        writeLine(errors, program, "an unknown failure ended the search");
    }
    return kExitFailed;
}

} // namespace mff

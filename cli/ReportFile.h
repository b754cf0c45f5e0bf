// SPDX-License-Identifier: MIT
#pragma once

// The file that --output names, written so that a failure never costs the
// report already there. A regular file, or a name not yet taken, gets the new
// report in a new file beside it, put in its place by a rename only once it
// is whole and on the disk: a full disk, a killed run or a failed write leave
// the previous report as it was. Anything else (a terminal, a pipe, a device
// such as /dev/null) is written directly and never replaced. A symbolic link
// in the name's place is followed: the file it leads to is replaced, the link
// stays.

#include "platform/posix/UniqueFd.h"

#include <cstdio>
#include <memory>
#include <string>

namespace mff {

class ReportFile
{
public:
    // nullptr with error (the system's text) when the report cannot be
    // started there.
    static std::unique_ptr<ReportFile> open(const std::string& path, std::string* error);
    // Whether open() would succeed, asked before the search so that a
    // mistyped path costs nothing. Changes nothing and leaves nothing behind;
    // an existing file that the user may not write to is refused, as writing
    // it in place would be.
    static bool writable(const std::string& path, std::string* error);
    // Whether the destination is written directly, not replaced: then it is
    // opened once, before the search, and kept open. Opened only to be
    // checked and closed again, a FIFO would give its reader the end of the
    // data before the report came.
    static bool writtenDirectly(const std::string& path);

    // A report never finished is taken away; the previous one stays.
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    std::FILE* stream() const { return m_stream; }
    // Puts the report in place once everything is written. False with error
    // when it could not be; the previous report then stays.
    bool finish(std::string* error);

private:
    ReportFile(std::FILE* stream, UniqueFd folder, std::string temporaryName, std::string finalName);

    std::FILE* m_stream;
    // The folder the report goes to; none when the destination is written
    // directly.
    UniqueFd m_folder;
    std::string m_temporaryName;
    std::string m_finalName;
};

} // namespace mff

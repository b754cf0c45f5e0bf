// SPDX-License-Identifier: MIT
#pragma once

// What every export shares: the walk over the groups with the pump, the
// output gathered and handed to the stream in large pieces, and the target
// file opened so that a FIFO cannot hang the caller.

#include "results/DuplicateTreeModel.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace mff {

// Gathers the file's bytes and writes them in large pieces; remembers the
// first failure so that the caller checks once per piece.
class BufferedWriter
{
public:
    explicit BufferedWriter(std::FILE* out);

    void append(const std::string& text) { m_buffer += text; }
    void append(const char* text) { m_buffer += text; }
    void append(char c) { m_buffer += c; }

    bool flushIfFull();
    bool flush();

    int errorCode() const { return m_errorCode; }

private:
    bool fail();

    std::FILE* m_out;
    std::string m_buffer;
    int m_errorCode = 0;
};

// Visits every group of the tree and each of its files in order, the pump
// run before each. Counts are read again at every step: the pump may run
// handlers, and a group or file that is gone is not visited. False as soon
// as onFile says so.
bool forEachGroupFile(const DuplicateTreeModel& tree, const std::function<void()>& pump,
                      const std::function<void(int group)>& beginGroup,
                      const std::function<bool(int group, std::size_t file)>& onFile,
                      const std::function<void(int group)>& endGroup);

// The system's text for code (EIO when 0) into error, when given.
void setExportError(std::string* error, int code);

// Creates or replaces the file at path (raw bytes), hands it to write, and
// closes it. False when it cannot be opened, written or closed; error then
// holds the system's text (write sets it itself when it fails).
bool writeExportFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string* error);

} // namespace mff

// SPDX-License-Identifier: MIT
#include "cli/TerminalView.h"

#include "reporting/LogLevel.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace mff {

namespace {

bool isContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Display columns, counting one per character of UTF-8 and one per stray byte.
std::size_t columnsOf(const std::string& text)
{
    // Counts the bytes that are not continuation bytes: "é" is two bytes and one column, and a
    // lone 0xFF byte is one column.
    std::size_t columns = 0;
    for (unsigned char c : text)
        if (!isContinuationByte(c))
            ++columns;
    return columns;
}

// The last `columns` columns of text, cut at a character boundary.
std::string lastColumns(const std::string& text, std::size_t columns)
{
    std::size_t count = 0;
    // Walks back from the end and stops on the leading byte that brings the count to columns, so
    // no character is split. With fewer characters than that, at reaches 0 and the whole text is
    // returned.
    std::size_t at = text.size();
    while (at > 0) {
        --at;
        if (!isContinuationByte(static_cast<unsigned char>(text[at])) && ++count == columns)
            break;
    }
    return text.substr(at);
}

std::size_t terminalColumns(int fd)
{
    winsize size{};
    // Returns the width of the terminal on fd; when the query fails or reports 0, 80 columns are
    // assumed.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

std::string escapeForLine(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Any other byte below 0x20, and 0x7F, becomes \x with two lowercase hex digits, so
            // byte 0x01 gives \x01. Bytes from 0x80 up are copied unchanged.
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

TerminalView::TerminalView(int fd, bool showProgress, Clock& clock)
    : m_fd(fd), m_showProgress(showProgress), m_clock(clock)
{}

TerminalView::~TerminalView()
{
    if (m_drawnColumns > 0)
        writeOut(eraseText());
}

void TerminalView::writeOut(const std::string& bytes)
{
    // Errors are dropped: a closed or full standard error must not end the
    // search, which still has its working folder to release.
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Loops because write may take only part of the bytes. An interrupted write is retried,
        // and a result of 0 ends the loop so it cannot spin.
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string TerminalView::eraseText() const
{
    if (m_drawnColumns == 0)
        return {};
    // Uses only carriage returns and spaces: the cursor goes back, blanks cover the columns last
    // drawn, and the cursor goes back again.
    return '\r' + std::string(m_drawnColumns, ' ') + "\r";
}

std::string TerminalView::progressLine() const
{
    std::string line = std::to_string(m_overall) + "%";
    if (!m_remaining.empty())
        line += "  " + escapeForLine(m_remaining);
    if (!m_current.empty())
        line += "  " + escapeForLine(m_current);
    // One column short of the width, so the cursor never wraps to a new line.
    const std::size_t width = terminalColumns(m_fd);
    const std::size_t room = width > 1 ? width - 1 : 1;
    if (columnsOf(line) > room) {
        const std::string prefix = std::to_string(m_overall) + "% ...";
        // For example, width 40 gives a room of 39, and with the prefix "57% ..." (7 columns) the
        // line becomes the prefix plus its last 32 columns, keeping the end of the path. When room
        // is not more than the prefix plus 8, only the tail is kept.
        line = room > prefix.size() + 8 ? prefix + lastColumns(line, room - prefix.size()) : lastColumns(line, room);
    }
    return line;
}

void TerminalView::redrawIfDue()
{
    if (!m_showProgress || !m_visible || !m_dirty)
        return;
    const long double now = m_clock.nowMs();
    // The first draw after nothing was shown happens at once, and later draws wait
    // kRedrawIntervalMs. A change held back here stays dirty, so a later refresh draws it.
    if (m_drawnColumns > 0 && now - m_lastDraw < kRedrawIntervalMs)
        return;
    m_lastDraw = now;
    m_dirty = false;
    const std::string line = progressLine();
    writeOut(eraseText() + line);
    m_drawnColumns = columnsOf(line);
}

void TerminalView::appendLogRow(const LogRow& row)
{
    const std::lock_guard lock(m_mutex);
    // The observer runs with the view's lock held, so it must not call back into this view,
    // because std::mutex is not recursive.
    if (m_rowObserver)
        m_rowObserver(row);
    std::string text = eraseText();
    text += escapeForLine(row.time);
    text += '\t';
    text += logLevelName(row.level);
    text += '\t';
    text += escapeForLine(row.info);
    text += '\t';
    text += escapeForLine(row.file);
    text += '\t';
    text += escapeForLine(row.comment);
    text += '\n';
    // The row took the progress line's place; draw it again below the row.
    const bool redraw = m_drawnColumns > 0;
    m_drawnColumns = 0;
    if (redraw) {
        const std::string line = progressLine();
        text += line;
        m_drawnColumns = columnsOf(line);
    }
    writeOut(text);
}

void TerminalView::writeNote(const std::string& line)
{
    const std::lock_guard lock(m_mutex);
    std::string text = eraseText() + line + "\n";
    const bool redraw = m_drawnColumns > 0;
    m_drawnColumns = 0;
    if (redraw) {
        const std::string progress = progressLine();
        text += progress;
        m_drawnColumns = columnsOf(progress);
    }
    writeOut(text);
}

void TerminalView::setPanelText(int panel, const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    // Only panels 0 and 2 are shown; any other panel is ignored without marking the line as
    // changed.
    if (panel == 0)
        m_remaining = text;
    else if (panel == 2)
        m_current = text;
    else
        return;
    m_dirty = true;
    redrawIfDue();
}

void TerminalView::setProgressPosition(ProgressBarId bar, int position)
{
    const std::lock_guard lock(m_mutex);
    // Only the overall bar is shown, and an unchanged position skips the redraw.
    if (bar != ProgressBarId::Overall || position == m_overall)
        return;
    m_overall = position;
    m_dirty = true;
    redrawIfDue();
}

void TerminalView::setProgressVisible(bool visible)
{
    const std::lock_guard lock(m_mutex);
    m_visible = visible;
    if (visible) {
        m_dirty = true;
        redrawIfDue();
    } else if (m_drawnColumns > 0) {
        writeOut(eraseText());
        m_drawnColumns = 0;
    }
}

void TerminalView::refresh()
{
    const std::lock_guard lock(m_mutex);
    // Picks up changes that redrawIfDue held back for the interval, which would otherwise wait for
    // the next setter call.
    redrawIfDue();
}

} // namespace mff

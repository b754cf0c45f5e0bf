// SPDX-License-Identifier: MIT
#include "results/Export.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace mff {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kEol = "\r\n";
// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr const char* kReplacement = "\xEF\xBF\xBD";
// Output is gathered here and handed to the stream in pieces of this size:
// one fwrite per file line would dominate an export of 100,000 paths.
constexpr std::size_t kFlushThreshold = 64 * 1024;

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point,
// or 0 when the byte there does not start one. Overlong forms, surrogates and
// values above U+10FFFF are not well-formed.
std::size_t decodeUtf8(const std::string& bytes, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    const std::size_t left = bytes.size() - i;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// XML 1.0's Char production, less tab, LF and CR which the caller handles.
bool xmlCanHold(char32_t c)
{
    return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isTagNameChar(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Gathers the file's bytes and writes them in large pieces; remembers the
// first failure so that the caller checks once per piece.
class BufferedWriter
{
public:
    explicit BufferedWriter(std::FILE* out) : m_out(out) { m_buffer.reserve(kFlushThreshold + 4096); }

    void append(const std::string& text) { m_buffer += text; }
    void append(const char* text) { m_buffer += text; }

    bool flushIfFull() { return m_buffer.size() < kFlushThreshold || flush(); }

    bool flush()
    {
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size())
            return fail();
        m_buffer.clear();
        if (std::fflush(m_out) != 0)
            return fail();
        return true;
    }

    int errorCode() const { return m_errorCode; }

private:
    bool fail()
    {
        m_errorCode = errno != 0 ? errno : EIO;
        return false;
    }

    std::FILE* m_out;
    std::string m_buffer;
    int m_errorCode = 0;
};

void setError(std::string* error, int code)
{
    if (error)
        *error = std::strerror(code != 0 ? code : EIO);
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens the target for writing, replacing its content. O_NONBLOCK keeps a
// FIFO chosen as target from hanging the window until some reader appears
// (it fails with ENXIO instead); blocking writes are restored afterwards.
std::FILE* openTarget(const std::string& path, int& errorCode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        errorCode = errno;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        errorCode = errno;
        ::close(fd);
    }
    return f;
}

} // namespace

std::string MakeXmlTagName(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        if (isTagNameChar(text[i])) {
            result += text[i];
            ++i;
            continue;
        }
        // One "_" per character: a whole UTF-8 sequence is one character,
        // a byte that starts none is one too.
        char32_t ignored = 0;
        const std::size_t length = decodeUtf8(text, i, ignored);
        result += '_';
        i += length == 0 ? 1 : length;
    }
    if (startsWith(result, "xml"))
        result.insert(0, 1, '_');
    if (startsWith(result, "XML"))
        result.insert(0, 1, '_');
    // An empty text would give no name at all; "_" is the smallest valid one.
    if (result.empty() || !isAsciiLetter(result[0]))
        result.insert(0, 1, '_');
    return result;
}

// The path's characters as XML character data in UTF-8:
// - "&", "<", ">" become the predefined references &amp; &lt; &gt;;
// - tab, LF and CR become &#9; &#10; &#13;: written raw, a line break would
//   split the one-line-per-file layout, and a reader would turn a raw CR into
//   LF, so the references are the only way to give back the exact name;
// - a byte that does not start a well-formed UTF-8 sequence becomes one
//   U+FFFD, one per byte;
// - characters XML 1.0 cannot hold even as a reference (the other C0 controls,
//   U+FFFE, U+FFFF) become U+FFFD too.
// The XML is therefore well-formed for every path; the CSV keeps the bytes.
std::string xmlEscapedText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        switch (c) {
        case '&':
            out += "&amp;";
            ++i;
            continue;
        case '<':
            out += "&lt;";
            ++i;
            continue;
        case '>':
            out += "&gt;";
            ++i;
            continue;
        case '\t':
            out += "&#9;";
            ++i;
            continue;
        case '\n':
            out += "&#10;";
            ++i;
            continue;
        case '\r':
            out += "&#13;";
            ++i;
            continue;
        default:
            break;
        }
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(bytes, i, codePoint);
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else if (!xmlCanHold(codePoint)) {
            out += kReplacement;
            i += length;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

bool exportGroups(const DuplicateTreeModel& tree, ExportFormat format, std::FILE* out,
                  const std::function<void()>& pump, std::string* error)
{
    BufferedWriter writer(out);
    const bool xml = format == ExportFormat::Xml;
    if (xml) {
        writer.append(kXmlDeclaration);
        writer.append(kEol);
        writer.append("<Morvane>");
        writer.append(kEol);
    }
    // Counts are read again at every step: the pump may run handlers, and a
    // group or file that is gone must not be read.
    for (int g = 0; g < tree.groupCount(); ++g) {
        if (pump)
            pump();
        if (g >= tree.groupCount())
            break;
        const std::string signature = tree.group(g).signature;
        std::string tag;
        if (xml) {
            tag = MakeXmlTagName(signature);
            writer.append("\t<");
            writer.append(tag);
            writer.append(">");
            writer.append(kEol);
        }
        for (std::size_t f = 0;; ++f) {
            if (g >= tree.groupCount() || f >= tree.group(g).files.size())
                break;
            if (pump)
                pump();
            if (g >= tree.groupCount() || f >= tree.group(g).files.size())
                break;
            const std::string& path = tree.group(g).files[f];
            if (xml) {
                writer.append("\t\t<Filename>");
                writer.append(xmlEscapedText(path));
                writer.append("</Filename>");
            } else {
                writer.append(signature);
                writer.append(";");
                writer.append(path);
            }
            writer.append(kEol);
            if (!writer.flushIfFull()) {
                setError(error, writer.errorCode());
                return false;
            }
        }
        if (xml) {
            writer.append("\t</");
            writer.append(tag);
            writer.append(">");
            writer.append(kEol);
        }
    }
    if (xml) {
        writer.append("</Morvane>");
        writer.append(kEol);
    }
    if (!writer.flush()) {
        setError(error, writer.errorCode());
        return false;
    }
    return true;
}

bool exportGroups(const DuplicateTreeModel& tree, ExportFormat format, const std::string& path,
                  const std::function<void()>& pump, std::string* error)
{
    int openError = 0;
    std::unique_ptr<std::FILE, FileCloser> file(openTarget(path, openError));
    if (!file) {
        setError(error, openError);
        return false;
    }
    if (!exportGroups(tree, format, file.get(), pump, error))
        return false;
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(file.release()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

} // namespace mff

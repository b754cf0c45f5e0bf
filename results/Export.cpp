// SPDX-License-Identifier: MIT
#include "results/Export.h"

#include "results/ExportStream.h"
#include "results/Utf8.h"

namespace mff {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kEol = "\r\n";
// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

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
    std::string signature;
    std::string tag;
    const bool walked = forEachGroupFile(
        tree, pump,
        [&](int g) {
            signature = tree.group(g).signature;
            if (xml) {
                tag = MakeXmlTagName(signature);
                writer.append("\t<");
                writer.append(tag);
                writer.append(">");
                writer.append(kEol);
            }
        },
        [&](int g, std::size_t f) {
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
            return writer.flushIfFull();
        },
        [&](int) {
            if (xml) {
                writer.append("\t</");
                writer.append(tag);
                writer.append(">");
                writer.append(kEol);
            }
        });
    if (!walked) {
        setExportError(error, writer.errorCode());
        return false;
    }
    if (xml) {
        writer.append("</Morvane>");
        writer.append(kEol);
    }
    if (!writer.flush()) {
        setExportError(error, writer.errorCode());
        return false;
    }
    return true;
}

bool exportGroups(const DuplicateTreeModel& tree, ExportFormat format, const std::string& path,
                  const std::function<void()>& pump, std::string* error)
{
    return writeExportFile(
        path, [&](std::FILE* out) { return exportGroups(tree, format, out, pump, error); }, error);
}

} // namespace mff

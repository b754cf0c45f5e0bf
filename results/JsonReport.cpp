// SPDX-License-Identifier: MIT
#include "results/JsonReport.h"

#include "results/ExportStream.h"
#include "results/TextBytes.h"
#include "results/Utf8.h"

#include <memory>

namespace mff {

namespace {

// Writes the JSON literal for a flag; the report uses it for both the protected and keep members.
const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The numbers of a stamp the search did not record are null: a reader must
// not take a zero for a device or a time.
std::string number(bool known, std::int64_t value)
{
    return known ? std::to_string(value) : std::string("null");
}

// A separate unsigned overload keeps std::to_string from printing a value above the signed maximum
// as a negative number.
std::string number(bool known, std::uint64_t value)
{
    return known ? std::to_string(value) : std::string("null");
}

// Builds the rule's view of one group in the order its files were found; each path is a view into
// group.files, so the result is only valid while the group is unchanged.
std::vector<KeepCandidate> candidatesOf(const DuplicateTreeModel::Group& group)
{
    std::vector<KeepCandidate> candidates;
    candidates.reserve(group.files.size());
    for (std::size_t f = 0; f < group.files.size(); ++f)
        candidates.push_back(
            {group.files[f], f < group.stamps.size() ? group.stamps[f] : FileStamp{}, group.isProtected(f)});
    return candidates;
}

std::string groupSize(const DuplicateTreeModel::Group& group)
{
    const std::int64_t size = group.fileSize();
    // A negative size means the group's size is unknown, and it is written as null like the
    // missing stamp numbers.
    return size < 0 ? std::string("null") : std::to_string(size);
}

std::string fileObject(const std::string& path, const FileStamp& stamp, const FileMarks& marks)
{
    // known is read once, so the device, inode, size and both times are either all numbers or all
    // null for one file.
    const bool known = stamp.known();
    std::string out = "{" + jsonPathMember(path);
    out += ", \"device\": " + number(known, stamp.identity.device);
    out += ", \"inode\": " + number(known, stamp.identity.inode);
    out += ", \"size\": " + number(known, stamp.size);
    out += ", \"mtime_ns\": " + number(known, stamp.modifiedNs);
    out += ", \"ctime_ns\": " + number(known, stamp.changedNs);
    out += std::string(", \"protected\": ") + boolText(marks.isProtected);
    out += std::string(", \"keep\": ") + boolText(marks.keep) + "}";
    return out;
}

} // namespace

std::function<FileMarks(int, int)> ruleMarks(const DuplicateTreeModel& tree, KeepRule rule, char separator)
{
    // Weighed one group at a time, as the report reaches it: the marks of a
    // whole tree would cost a flag per file up front.
    struct Cached
    {
        int group = -1;
        std::vector<bool> kept;
    };
    // The cache is held by a shared_ptr because a std::function may copy the lambda; every copy
    // then shares one cache. The lambda keeps tree by reference, so the tree must outlive the
    // function returned.
    auto cache = std::make_shared<Cached>();
    return [&tree, rule, separator, cache](int groupRow, int fileRow) {
        const DuplicateTreeModel::Group& group = tree.group(groupRow);
        // The cache is weighed again when the row moves to another group or the group's file count
        // no longer matches. Example: calls for (0,0), (0,1), (1,0) run keptCopies twice, once for
        // group 0 and once for group 1.
        if (cache->group != groupRow || cache->kept.size() != group.files.size()) {
            cache->kept = keptCopies(rule, candidatesOf(group), separator);
            cache->group = groupRow;
        }
        const auto f = static_cast<std::size_t>(fileRow);
        // A file row past the cached marks is reported as not kept rather than read out of range.
        return FileMarks{f < cache->kept.size() && cache->kept[f], group.isProtected(f)};
    };
}

std::vector<ReportFolder> unprotectedFolders(const std::vector<std::string>& paths)
{
    std::vector<ReportFolder> folders;
    folders.reserve(paths.size());
    for (const std::string& path : paths)
        folders.push_back(ReportFolder{path, false});
    return folders;
}

std::string jsonQuoted(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    // Bytes of 0x80 and above pass through unchanged, so the output is valid JSON only when the
    // input is valid UTF-8, as jsonPathMember checks first.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string jsonPathMember(const std::string& bytes)
{
    if (isValidUtf8(bytes))
        return "\"path\": " + jsonQuoted(bytes);
    // Any byte string round-trips through base64, and a reader that knows
    // only "path" finds no path rather than a wrong one.
    return "\"path_bytes\": " + jsonQuoted(byteArrayFrom(bytes).toBase64().toStdString());
}

bool writeJsonReport(const DuplicateTreeModel& tree, const JsonReportSource& source, std::FILE* out,
                     const std::function<void()>& pump, std::string* error)
{
    // With no marks given, the report falls back to the First rule with '/' as separator, which
    // also keeps every protected copy of a group that has one.
    const auto marksOf = source.marks ? source.marks : ruleMarks(tree, KeepRule::First, '/');
    BufferedWriter writer(out);
    writer.append("{\n  \"version\": " + std::to_string(kJsonReportVersion) + ",\n  \"folders\": [");
    for (std::size_t i = 0; i < source.folders.size(); ++i) {
        const ReportFolder& folder = source.folders[i];
        // Every folder object but the first is preceded by a comma, so the array never ends with a
        // trailing comma.
        writer.append(i == 0 ? "\n    {" : ",\n    {");
        writer.append(jsonPathMember(folder.path));
        writer.append(std::string(", \"protected\": ") + boolText(folder.isProtected) + "}");
    }
    // An empty folder list closes on the same line. Example: no folders gives "folders": [],
    // followed by the keep_rule member.
    writer.append(source.folders.empty() ? "],\n" : "\n  ],\n");
    writer.append("  \"keep_rule\": " + jsonQuoted(source.keepRule) + ",\n  \"groups\": [");
    int written = 0;
    // The three callbacks open a group, write one file and close the group; a false result from
    // the walk is reported with the writer's error code.
    const bool walked = forEachGroupFile(
        tree, pump,
        [&](int g) {
            const DuplicateTreeModel::Group& group = tree.group(g);
            // written counts the groups opened, so the closing text below can tell an empty groups
            // array from a filled one.
            writer.append(written++ == 0 ? "\n    {" : ",\n    {");
            writer.append("\"signature\": " + jsonQuoted(group.signature) + ", \"size\": " + groupSize(group) +
                          ", \"files\": [");
        },
        [&](int g, std::size_t f) {
            const DuplicateTreeModel::Group& current = tree.group(g);
            const FileStamp stamp = f < current.stamps.size() ? current.stamps[f] : FileStamp{};
            // f is the file's index within its group, so only the group's first file goes without
            // a leading comma.
            writer.append(f == 0 ? "\n      " : ",\n      ");
            writer.append(fileObject(current.files[f], stamp, marksOf(g, static_cast<int>(f))));
            // The buffer is written out whenever it fills, and the result of that write is what
            // the walk sees for this file.
            return writer.flushIfFull();
        },
        [&](int) { writer.append("\n    ]}"); });
    if (!walked) {
        setExportError(error, writer.errorCode());
        return false;
    }
    // Closes the groups array and the document; with no groups the array reads [] on the same
    // line.
    writer.append(written == 0 ? "]\n}\n" : "\n  ]\n}\n");
    // The final flush writes what is still buffered; a report whose last write fails is reported
    // as failed, not as written.
    if (!writer.flush()) {
        setExportError(error, writer.errorCode());
        return false;
    }
    return true;
}

bool writeJsonReport(const DuplicateTreeModel& tree, const JsonReportSource& source, const std::string& path,
                     const std::function<void()>& pump, std::string* error)
{
    // The file overload hands the stream overload to writeExportFile, and both receive the same
    // error pointer.
    return writeExportFile(
        path, [&](std::FILE* out) { return writeJsonReport(tree, source, out, pump, error); }, error);
}

} // namespace mff

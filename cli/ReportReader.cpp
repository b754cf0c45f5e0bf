// SPDX-License-Identifier: MIT
#include "cli/ReportReader.h"

#include "results/JsonReport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mff {

namespace {

// A path from "path" (text) or "path_bytes" (base64 of the exact bytes).
bool pathOf(const QJsonObject& object, std::string& path)
{
    // "path" wins whenever it is a string: an empty one fails here, and "path_bytes" is then not
    // looked at.
    if (object.value(QStringLiteral("path")).isString()) {
        path = object.value(QStringLiteral("path")).toString().toStdString();
        return !path.empty();
    }
    if (object.value(QStringLiteral("path_bytes")).isString()) {
        // The base64 text is taken as Latin-1 bytes. The strict decode fails on any character
        // outside the alphabet instead of skipping it. An empty decoded path is refused like an
        // empty "path".
        const QByteArray encoded = object.value(QStringLiteral("path_bytes")).toString().toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        path = decoded.decoded.toStdString();
        return !path.empty();
    }
    return false;
}

// A whole number of the stamp, or null: false for anything else.
bool numberOf(const QJsonObject& object, const char* name, std::int64_t& value, bool& isNull)
{
    // A member set to null is accepted and reported through isNull, leaving value untouched. A
    // missing member is undefined, not null, so it falls to the isDouble test and fails.
    const QJsonValue member = object.value(QLatin1String(name));
    if (member.isNull()) {
        isNull = true;
        return true;
    }
    if (!member.isDouble())
        return false;
    // toInteger gives -1 for a number with no exact whole value, so -1 is ambiguous and the double
    // tells the cases apart. 7 gives 7. 2.5 gives -1, and 2.5 differs from -1, so it is refused. A
    // real -1 equals -1 and passes.
    const qint64 whole = member.toInteger(-1);
    if (whole < 0 && member.toDouble() != static_cast<double>(whole))
        return false;
    value = whole;
    return true;
}

bool stampOf(const QJsonObject& file, FileStamp& stamp)
{
    // isNull is shared by all five reads, so one null member makes the whole stamp unknown. Each
    // of the other members must still be a number or null, or the stamp fails.
    std::int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
    bool isNull = false;
    if (!numberOf(file, "device", device, isNull) || !numberOf(file, "inode", inode, isNull) ||
        !numberOf(file, "size", size, isNull) || !numberOf(file, "mtime_ns", modified, isNull) ||
        !numberOf(file, "ctime_ns", changed, isNull))
        return false;
    stamp = FileStamp{};
    // A stamp is whole or not known at all.
    if (isNull)
        return true;
    // device and inode are cast to unsigned 64-bit values just as they were read.
    stamp.identity = FileIdentity{static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode)};
    stamp.size = size;
    stamp.modifiedNs = modified;
    stamp.changedNs = changed;
    return true;
}

// The listed folder that holds path: the longest of the report's folders
// that begins it.
ListedFolder listedFolderOf(const std::string& path, const std::vector<ListedFolder>& folders)
{
    // Folder paths end in '/' and a match must be strictly longer, so "/a/bc/x" is not under
    // "/a/b/" and a folder's own path is under none. With "/a/" and "/a/b/" listed, "/a/b/c" gets
    // "/a/b/". Of two equal lengths the first one stays.
    const ListedFolder* best = nullptr;
    for (const ListedFolder& folder : folders)
        if (path.size() > folder.path.size() && path.compare(0, folder.path.size(), folder.path) == 0 &&
            (!best || folder.path.size() > best->path.size()))
            best = &folder;
    // No match gives a default ListedFolder.
    return best ? *best : ListedFolder{};
}

} // namespace

bool readJsonReport(const std::string& path, FileSystem& fs, ReadReport& report, std::string& error)
{
    // The whole file is read into memory as bytes before any parsing.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // bad() catches a read that fails midway; a file that reads as empty goes on and fails as
    // JSON.
    if (in.bad()) {
        error = "can not be read";
        return false;
    }
    return parseJsonReport(text.str(), fs, report, error);
}

bool parseJsonReport(const std::string& text, FileSystem& fs, ReadReport& report, std::string& error)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "not a JSON document: " + parseError.errorString().toStdString() + " at byte " +
                std::to_string(parseError.offset);
        return false;
    }
    // A document whose top level is not an object gives an empty object here, which then fails the
    // version test.
    const QJsonObject root = document.object();
    // A missing or non-integral "version" reads as -1 and is refused like a wrong one.
    if (root.value(QStringLiteral("version")).toInteger(-1) != kJsonReportVersion) {
        error = "not a report of version " + std::to_string(kJsonReportVersion);
        return false;
    }
    std::vector<ListedFolder> folders;
    // A missing "folders" gives an empty array, and then no file lies under a listed folder.
    for (const QJsonValue& value : root.value(QStringLiteral("folders")).toArray()) {
        ListedFolder folder;
        if (!pathOf(value.toObject(), folder.path)) {
            error = "a folder of the report has no path";
            return false;
        }
        // The trailing slash makes the prefix test in listedFolderOf stop at a component boundary.
        if (folder.path.back() != '/')
            folder.path.push_back('/');
        // A folder that is gone or cannot be opened now leaves its files
        // reached from the root, links refused all the way.
        SysError ignored;
        // The identity is that of the folder as it is found now; nothing stored in the report is
        // used.
        if (const std::unique_ptr<OpenFolder> open = fs.openFolder(folder.path, &ignored)) {
            folder.identity = open->identity();
            folders.push_back(folder);
        }
    }
    const QJsonValue groups = root.value(QStringLiteral("groups"));
    if (!groups.isArray()) {
        error = "the report has no groups";
        return false;
    }
    // The caller's report is cleared only here, so every failure above leaves it as it was. A
    // failure further down leaves it partly filled.
    report = ReadReport{};
    // Counted from 1, as shown in the messages.
    int groupNumber = 0;
    for (const QJsonValue& groupValue : groups.toArray()) {
        ++groupNumber;
        const QJsonObject group = groupValue.toObject();
        const std::string signature = group.value(QStringLiteral("signature")).toString().toStdString();
        const QJsonArray files = group.value(QStringLiteral("files")).toArray();
        // A repeated signature is found through copies. copies holds every earlier group, because
        // each one had files and so added at least one copy under its signature.
        if (signature.empty() || files.isEmpty() || report.copies.count(signature)) {
            error = "group " + std::to_string(groupNumber) +
                    " of the report has no signature or no files, "
                    "or one given twice";
            return false;
        }
        for (const QJsonValue& fileValue : files) {
            const QJsonObject file = fileValue.toObject();
            ConfirmListModel::Copy copy;
            if (!pathOf(file, copy.path) || !stampOf(file, copy.stamp) ||
                !file.value(QStringLiteral("keep")).isBool()) {
                error = "a file of group " + std::to_string(groupNumber) +
                        " has no path, no \"keep\", or a stamp that is not whole numbers";
                return false;
            }
            // Matched only against the folders that could be opened above.
            copy.listed = listedFolderOf(copy.path, folders);
            const bool keep = file.value(QStringLiteral("keep")).toBool();
            // A missing "protected" reads as false; "keep" was already checked to be a bool.
            const bool isProtected = file.value(QStringLiteral("protected")).toBool();
            copy.isProtected = isProtected;
            // A protected file is never acted on, whatever its mark. No
            // group is ever left without a copy: its last one stays even
            // when the report marks every copy as not kept.
            ConfirmRow row;
            row.path = copy.path;
            row.signature = signature;
            row.stamp = copy.stamp;
            row.listed = copy.listed;
            // Kept and protected files get no row but still become copies below. A row whose stamp
            // was null in the report goes to unstamped.
            if (!keep && !isProtected)
                (copy.stamp.known() ? report.rows : report.unstamped).push_back(row);
            // copy is moved only after row has taken its fields.
            report.copies[signature].push_back(std::move(copy));
        }
    }
    return true;
}

} // namespace mff

// SPDX-License-Identifier: MIT
#include "ui/FolderLauncher.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace mff {

bool DesktopFolderLauncher::openFolder(const std::string& folder)
{
    const QByteArray bytes(folder.data(), qsizetype(folder.size()));
    const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
    // An invalid URL is never handed to the desktop.
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool ReportingFolderLauncher::openFolder(const std::string& folder)
{
    if (m_inner.openFolder(folder))
        return true;
    if (m_onFailure)
        m_onFailure(folder);
    return false;
}

std::string folderOfFile(const std::string& path, char separator)
{
    // Examples: "/a/b.txt" gives "/a", "/b.txt" gives the root "/", and "b.txt" with no separator
    // gives an empty string.
    const std::size_t cut = path.find_last_of(separator);
    if (cut == std::string::npos)
        return {};
    if (cut == 0)
        return std::string(1, separator);
    return path.substr(0, cut);
}

namespace {

// Only whole paths are looked up: a relative text (the blanks of the first
// log row, say) would otherwise be taken from wherever the program started.
bool isAbsolute(const std::string& path, char separator)
{
    return !path.empty() && path.front() == separator;
}

} // namespace

bool openFolderOfFile(const std::string& path, FileSystem& fs, FolderLauncher& launcher)
{
    if (!isAbsolute(path, fs.separator()) || !fs.fileExists(path))
        return false;
    const std::string folder = folderOfFile(path, fs.separator());
    if (folder.empty())
        return false;
    // True once a launch is asked for; the launcher's own result is not passed back.
    launcher.openFolder(folder);
    return true;
}

bool openFolderOrFileFolder(const std::string& path, FileSystem& fs, FolderLauncher& launcher)
{
    if (!isAbsolute(path, fs.separator()))
        return false;
    // A folder is tested first, so it opens itself rather than its parent.
    if (fs.directoryExists(path)) {
        launcher.openFolder(path);
        return true;
    }
    return openFolderOfFile(path, fs, launcher);
}

} // namespace mff

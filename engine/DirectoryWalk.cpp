#include "engine/DirectoryWalk.h"

#include "engine/FileTypeFilter.h"
#include "engine/QuickSearch.h"

#include <cerrno>
#include <optional>

namespace mff {

std::string WithTrailingBackslash(const std::string& path, char separator)
{
    if (!path.empty() && path.back() == separator)
        return path;
    return path + separator;
}

DirectoryWalk::DirectoryWalk(FileSystem& fs, Activity& activity, RunState& state, FileSignature& signature,
                             SignatureIndex& index)
    : m_fs(fs), m_activity(activity), m_state(state), m_signature(signature), m_index(index)
{}

void DirectoryWalk::beginPass()
{
    m_foldersSeen.clear();
    m_linkedFilesSeen.clear();
}

bool DirectoryWalk::isWorkingFolder(const std::string& folder, const std::string& name) const
{
    const std::string& working = m_state.WorkingFolder;
    if (working.empty())
        return false;
    // Case is kept on this platform's file names, so the comparison is exact.
    return working.size() == folder.size() + name.size() + 1 && working.compare(0, folder.size(), folder) == 0 &&
           working.compare(folder.size(), name.size(), name) == 0;
}

namespace {

// Access denied is the user's own choice of what may be read, and a folder
// without access is passed over without a row; every other failure is news.
bool accessDenied(const SysError& error)
{
    return error.code == EACCES || error.code == EPERM;
}

} // namespace

void DirectoryWalk::reportUnreadable(const std::string& folder, const std::string& reason)
{
    m_activity.AddLogEntry(LogLevel::Error, "Can not read this folder", folder, reason);
}

void DirectoryWalk::WalkDirectory(const std::string& folderPath, Pass pass)
{
    if (folderPath.empty())
        return;
    const std::string folder = WithTrailingBackslash(folderPath, m_fs.separator());
    SysError error;
    std::unique_ptr<DirectoryListing> listing = m_fs.list(folder, true, &error);
    if (!listing) {
        // A listed folder that is gone, or is no folder, names nothing to
        // search: passed over like one whose access is denied.
        if (!accessDenied(error) && error.code != ENOENT && error.code != ENOTDIR)
            reportUnreadable(folder, error.message);
        return;
    }
    // A listed folder already walked in this pass (through an earlier listed
    // folder, or a bind mount) would only bring its files a second time.
    if (!m_foldersSeen.insert(listing->identity()).second)
        return;

    FolderStack folders(m_fs, m_folderWindow > 0 ? m_folderWindow : m_fs.folderWindow());
    folders.start(folder, std::move(listing));
    DirEntry entry;
    while (!folders.empty()) {
        // The stop request is seen only once an entry was handled whole and
        // another fetched, so every folder entered handles its first entry.
        bool first = false;
        if (!folders.next(entry, first) || (!first && m_activity.StopRequested())) {
            leaveFolder(folders);
            continue;
        }
        try {
            handleEntry(folders, entry, pass);
        } catch (const IndexError& error) {
            // The index cannot take more entries (a full or read-only
            // temporary folder): say so, and end this folder as a failed
            // entry ends it.
            m_activity.AddLogEntry(LogLevel::Error, "Can not write the signature index", error.indexPath(),
                                   error.what());
            leaveFolder(folders);
        }
    }
}

void DirectoryWalk::leaveFolder(FolderStack& folders)
{
    if (const std::optional<LostFolder> lost = folders.pop())
        reportUnreadable(lost->path, lost->reason);
}

void DirectoryWalk::handleEntry(FolderStack& folders, const DirEntry& entry, Pass pass)
{
    m_activity.processMessages();
    if (m_activity.statusDue(2))
        m_activity.ShowStatus(2, folders.path() + entry.name);

    if (entry.kind == EntryKind::Directory) {
        enterFolder(folders, entry);
        return;
    }
    if (entry.kind == EntryKind::RegularFile)
        handleFile(folders, entry, pass);
}

void DirectoryWalk::enterFolder(FolderStack& folders, const DirEntry& entry)
{
    if (entry.name == "." || entry.name == "..")
        return;
    if (isWorkingFolder(folders.path(), entry.name))
        return;
    if (entry.detailsKnown && !m_foldersSeen.insert(entry.identity).second)
        return;
    SysError error;
    std::unique_ptr<DirectoryListing> child = folders.openChild(entry.name, &error);
    if (!child) {
        if (!accessDenied(error))
            reportUnreadable(folders.path() + entry.name + m_fs.separator(), error.message);
        return;
    }
    // Another folder put in the listed one's place must not be walked twice
    // either.
    if ((!entry.detailsKnown || child->identity() != entry.identity) && !m_foldersSeen.insert(child->identity()).second)
        return;
    folders.push(entry.name, std::move(child));
}

void DirectoryWalk::handleFile(FolderStack& folders, const DirEntry& entry, Pass pass)
{
    if (!entry.detailsKnown)
        return;
    m_state.CurrentFileSize = entry.size;
    if (m_state.CurrentFileSize <= 0)
        return;
    if (!m_state.FileTypeFilter.empty() && IndexOfFileType(fileExtension(entry.name), m_state.FileTypeFilter,
                                                           [this] { m_activity.processMessages(); }) < 0)
        return;
    if (entry.linkCount > 1 && !m_linkedFilesSeen.insert(entry.identity).second)
        return;

    const std::string path = folders.path() + entry.name;
    if (pass == Pass::Count) {
        m_activity.setCurrentOperation("Checking Size of file " + path);
        m_state.TotalSize += static_cast<long double>(m_state.CurrentFileSize);
        if (m_quick)
            m_quick->noteAccepted(m_state.CurrentFileSize);
        return;
    }
    if (m_quick && m_quick->passesOver(m_state.CurrentFileSize, path))
        return;

    m_activity.setCurrentOperation("Creating MD5 signature of file " + path);
    m_state.ProcessedSize += static_cast<long double>(m_state.CurrentFileSize);
    if (m_state.TotalSize > 0)
        m_activity.setProgressPosition(ProgressBarId::Overall,
                                       progressPercent(m_state.ProcessedSize, m_state.TotalSize));
    if (m_estimator) {
        const std::string text = m_estimator->EstimateRemaining(m_state.ProcessedSize, m_state.TotalSize);
        if (text != TStimazioni::kNoEstimate)
            m_activity.ShowStatus(0, "Remaining time: " + text);
    }
    // Opened relative to its folder: the full path may be longer than the
    // system takes, and the folder is the one the walk is in.
    processFile(path, entry.stamp(),
                [&folders, &entry](SysError* error) { return folders.openFile(entry.name, error); });
}

void DirectoryWalk::ProcessFile(const std::string& path, const FileStamp& stamp)
{
    processFile(path, stamp, [this, &path](SysError* error) { return m_fs.openForRead(path, error); });
}

void DirectoryWalk::processFile(const std::string& path, const FileStamp& stamp, const FileSignature::FileOpener& open)
{
    m_activity.ShowStatus(2, path);
    m_activity.setCurrentOperation("Processing file " + path);
    m_activity.processMessages();
    const Signature signature = m_signature.ComputeFileSignature(path, open);
    if (!signature.Complete)
        return;
    if (m_index.LookupOrInsertSignature(signature.text, path, stamp))
        m_state.RecoverableSize += static_cast<long double>(m_state.CurrentFileSize);
}

} // namespace mff

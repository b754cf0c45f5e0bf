/*
 * Walks a folder tree depth first through nested listings, checking the stop request between
 * entries. In the count pass each accepted file adds its size to the run state's TotalSize. In the
 * hash pass each accepted file goes to the current HashingStage with an opener that reads it on
 * demand, and the stage is finished after each top folder. Folders and hard-linked files are
 * remembered by identity until beginPass clears them, so beginPass must run before each pass.
 */
#include "engine/DirectoryWalk.h"

#include "engine/FileTypeFilter.h"

namespace mff {

std::string WithTrailingBackslash(const std::string& path, char separator)
{
    if (!path.empty() && path.back() == separator)
        return path;
    return path + separator;
}

DirectoryWalk::DirectoryWalk(FileSystem& fs, Activity& activity, RunState& state, FileSignature& signature,
                             SignatureIndex& index)
    : m_fs(fs), m_activity(activity), m_state(state), m_signature(signature), m_index(index),
      m_ownStage(activity, state, signature, index)
{}

void DirectoryWalk::setEstimator(TStimazioni* estimator)
{
    m_estimator = estimator;
    // The estimator goes to whichever stage is current, and setHashingStage hands it on again, so
    // the two setters may come in either order.
    m_stage->setEstimator(estimator);
}

void DirectoryWalk::setHashingStage(HashingStage* stage)
{
    m_stage = stage ? stage : &m_ownStage;
    m_stage->setEstimator(m_estimator);
}

void DirectoryWalk::beginPass()
{
    m_foldersSeen.clear();
    m_linkedFilesSeen.clear();
}

bool DirectoryWalk::isWorkingFolder(const std::string& path) const
{
    const std::string& working = m_state.WorkingFolder;
    // An empty WorkingFolder matches nothing. Otherwise path matches when WorkingFolder is path
    // plus exactly one trailing character, as with path "/d/w" against "/d/w/".
    if (working.empty())
        return false;
    // Case is kept on this platform's file names, so the comparison is exact.
    return working.size() == path.size() + 1 && working.compare(0, path.size(), path) == 0;
}

void DirectoryWalk::WalkDirectory(const std::string& folderPath, Pass pass)
{
    if (folderPath.empty())
        return;
    const std::string folder = WithTrailingBackslash(folderPath, m_fs.separator());
    std::unique_ptr<DirectoryListing> listing = m_fs.list(folder, true, nullptr);
    // A folder that cannot be listed is passed over without a log row here.
    if (!listing)
        return;
    // A listed folder already walked in this pass (through an earlier listed
    // folder, or a bind mount) would only bring its files a second time.
    if (!m_foldersSeen.insert(listing->identity()).second)
        return;
    walkListing(*listing, folder, pass);
    if (pass == Pass::Hash)
        m_stage->finish();
}

void DirectoryWalk::walkListing(DirectoryListing& listing, const std::string& folder, Pass pass)
{
    DirEntry entry;
    if (!listing.next(entry))
        return;
    // The stop request is checked only after an entry is handled, so each listing handles at least
    // its first entry.
    for (;;) {
        handleEntry(listing, entry, folder, pass);
        // The index could not take a signature of this folder's subtree.
        if (m_stage->listingEnded(folder))
            return;
        if (!listing.next(entry))
            return;
        if (m_activity.StopRequested())
            return;
    }
}

void DirectoryWalk::handleEntry(DirectoryListing& listing, const DirEntry& entry, const std::string& folder, Pass pass)
{
    m_activity.processMessages();
    if (m_activity.statusDue(2))
        m_activity.ShowStatus(2, folder + entry.name);

    if (entry.kind == EntryKind::Directory) {
        if (entry.name == "." || entry.name == "..")
            return;
        const std::string path = folder + entry.name;
        if (isWorkingFolder(path))
            return;
        // A subfolder whose details are unknown has no identity to compare and is entered without
        // this check.
        if (entry.detailsKnown && !m_foldersSeen.insert(entry.identity).second)
            return;
        std::unique_ptr<DirectoryListing> child = listing.openChild(entry.name, nullptr);
        if (!child)
            return;
        walkListing(*child, path + m_fs.separator(), pass);
        return;
    }
    if (entry.kind == EntryKind::RegularFile)
        handleFile(entry, folder, pass);
}

void DirectoryWalk::handleFile(const DirEntry& entry, const std::string& folder, Pass pass)
{
    if (!entry.detailsKnown)
        return;
    m_state.CurrentFileSize = entry.size;
    // Files of size 0 or less are skipped in both passes; the size is stored in the run state
    // before the type filter runs.
    if (m_state.CurrentFileSize <= 0)
        return;
    if (!m_state.FileTypeFilter.empty() && IndexOfFileType(fileExtension(entry.name), m_state.FileTypeFilter,
                                                           [this] { m_activity.processMessages(); }) < 0)
        return;
    if (entry.linkCount > 1 && !m_linkedFilesSeen.insert(entry.identity).second)
        return;

    const std::string path = folder + entry.name;
    if (pass == Pass::Count) {
        m_activity.setCurrentOperation("Checking Size of file " + path);
        m_state.TotalSize += static_cast<long double>(m_state.CurrentFileSize);
        return;
    }

    m_stage->submitFile(
        FileToHash{path, folder, m_state.CurrentFileSize},
        [this, &path](SysError* error) { return m_fs.openForRead(path, error); }, entry.stamp());
}

} // namespace mff

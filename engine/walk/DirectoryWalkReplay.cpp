// SPDX-License-Identifier: MIT
// The later passes of a listed folder through what the count pass recorded
// of it, instead of listing each of its folders again.
//
// What a changed tree gives here is what the walk of the disk gives for a
// folder it had read ahead: a folder that is gone, or is no longer a folder,
// gets its row when its turn comes, one replaced by another its "moved or
// replaced" row; none of their files is opened. A file that is gone is
// passed over as a listing would not give it; another file under its name
// is taken as a listing would give it. Nothing is read through a symbolic
// link: each file is opened by its path from the listed folder with links
// refused on the whole way, and must be the file looked at.
#include "engine/quick/PieceStage.h"
#include "engine/quick/QuickSearch.h"
#include "engine/walk/DirectoryWalk.h"
#include "engine/walk/FolderStack.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace mff {

void DirectoryWalk::replay(const WalkRecord::Listed& listed, DirectoryListing& top, Pass pass, bool byFolder)
{
    const std::size_t first = listed.firstFolder;
    // Per folder: whether its files take no part. A folder this pass met
    // already (another listed folder walked from the disk reached it) would
    // bring them a second time.
    std::vector<bool> skipped(listed.endFolder - first, false);
    for (std::size_t i = first + 1; i < listed.endFolder; ++i) {
        const WalkRecord::Folder& folder = m_record.folder(i);
        skipped[i - first] = skipped[folder.parent - first] || !m_foldersSeen.insert(folder.identity).second;
    }
    WalkRecord::Path at(m_record, listed, m_fs.separator());
    const auto entered = [&](std::uint32_t folder) {
        const std::size_t i = folder - first;
        if (skipped[i])
            return;
        if (skipped[m_record.folder(folder).parent - first]) {
            skipped[i] = true;
            return;
        }
        // The hash pass looks at each folder it goes into, as entering it
        // from the disk would; the piece pass only ever saves reading, and
        // whatever it cannot read is read in the hash pass.
        if (pass == Pass::Hash && !m_stage->listingEnded(at.text()) &&
            !folderAsCounted(top, at.text(), listed.path.size(), m_record.folder(folder).identity))
            skipped[i] = true;
    };

    std::size_t nextUnread = listed.firstUnread;
    const auto unreadUpTo = [&](std::size_t file) {
        for (; nextUnread < listed.endUnread && m_record.unread(nextUnread).beforeFile <= file; ++nextUnread) {
            const WalkRecord::Unread& unread = m_record.unread(nextUnread);
            if (skipped[unread.folder - first] || (pass == Pass::Hash && m_stage->listingEnded(unread.path)))
                continue;
            unreadFolder(unread.path, unread.reason, pass, unread.lost, unread.reported);
        }
    };

    // By folder: the one folder held, when it could be opened as counted;
    // where it could not, its files go by their paths from the top, which
    // tells what became of them.
    std::unique_ptr<DirectoryListing> held;
    std::optional<std::uint32_t> heldFolder;
    const auto holdFolder = [&](std::uint32_t folder, const std::string& relativeFolder) {
        if (heldFolder == folder)
            return;
        heldFolder = folder;
        held.reset();
        if (relativeFolder.empty())
            return;
        SysError ignored;
        held = m_fs.openFolderBelow(top, relativeFolder, &ignored);
        if (held && held->identity() != m_record.folder(folder).identity)
            held.reset();
    };

    std::string relative;
    std::string byName;
    for (std::size_t i = listed.firstFile; i < listed.endFile; ++i) {
        unreadUpTo(i);
        if (m_activity.StopRequested())
            return;
        const WalkRecord::File& file = m_record.file(i);
        if (skipped[file.folder - first])
            continue;
        if (file.folder != at.folder())
            at.goTo(file.folder, entered);
        if (skipped[file.folder - first])
            continue;
        const std::string& folderPath = at.text();
        // The index could not take a signature of a folder on this path.
        if (pass == Pass::Hash && m_stage->listingEnded(folderPath))
            continue;
        const std::string_view name = m_record.name(file.nameAt, file.nameLength);
        relative.assign(folderPath, listed.path.size());
        DirectoryListing* base = &top;
        const std::string* below = &relative;
        // The piece pass opens nothing here: its workers open each file by
        // its path from the top.
        if (byFolder && pass == Pass::Hash) {
            holdFolder(file.folder, relative.empty() ? relative : relative.substr(0, relative.size() - 1));
            if (held) {
                base = held.get();
                byName.assign(name);
                below = &byName;
            }
        }
        relative.append(name);
        FileStamp stamp = file.stamp;
        bool linked = file.linked != 0;
        SysError refusal;
        // The hash pass takes each file as it is now, as a listing would
        // give it: what it records, and what the quick search passes over,
        // go by that. The piece pass needs no more than the counted stamp,
        // which its reading is checked against.
        if (pass == Pass::Hash && !lookAgain(*base, *below, stamp, linked, refusal))
            continue;
        if (linked && !m_linkedFilesSeen.insert(stamp.identity).second)
            continue;
        if (m_activity.statusDue(2))
            m_activity.ShowStatus(2, folderPath + std::string(name));
        m_state.CurrentFileSize = stamp.size;
        const FileIdentity identity = stamp.identity;
        if (pass == Pass::Piece) {
            // The listed folder stays open until the pieces handed over from
            // below it are read.
            if (wantsPiece(folderPath + std::string(name), stamp)) {
                m_pieces->submitToOpen(stamp, [this, &top, relative, identity](SysError* error) {
                    return openRecorded(top, relative, identity, error);
                });
            }
            continue;
        }
        handOver(folderPath, name, stamp, pass, [this, base, below, &refusal, identity](SysError* error) {
            if (!refusal.message.empty()) {
                if (error)
                    *error = refusal;
                return std::unique_ptr<ReadableFile>();
            }
            return openRecorded(*base, *below, identity, error);
        });
    }
    if (!m_activity.StopRequested())
        unreadUpTo(listed.endFile);
}

bool DirectoryWalk::folderAsCounted(DirectoryListing& top, const std::string& path, std::size_t topLength,
                                    const FileIdentity& identity)
{
    DirEntry now;
    SysError error;
    std::string reason;
    bool lost = false;
    if (!m_fs.examineBelow(top, path.substr(topLength, path.size() - topLength - 1), now, &error)) {
        // Closed to the user since: passed over without a row, as a folder
        // met without access is.
        if (accessDenied(error)) {
            unreadFolder(path, error.message, Pass::Hash, false, false);
            return false;
        }
        reason = error.message;
    } else if (now.kind != EntryKind::Directory) {
        // A link or a file in its place: what a folder opened without
        // following a link says of it.
        reason = std::strerror(ENOTDIR);
    } else if (now.identity != identity) {
        reason = FolderStack::kReplacedText;
        lost = true;
    } else {
        return true;
    }
    unreadFolder(path, reason, Pass::Hash, lost, true);
    return false;
}

bool DirectoryWalk::lookAgain(DirectoryListing& top, const std::string& relative, FileStamp& stamp, bool& linked,
                              SysError& refusal)
{
    DirEntry now;
    if (!m_fs.examineBelow(top, relative, now, &refusal)) {
        // Gone, or closed to the user, since the count: a listing would not
        // give it either.
        if (refusal.code == ENOENT || refusal.code == ENOTDIR || accessDenied(refusal))
            return false;
        if (refusal.code == ELOOP)
            refusal.message = kLinkOnWayText;
        if (refusal.message.empty())
            refusal.message = std::strerror(EIO);
        return true;
    }
    // A link, a FIFO or a folder has the name now: never opened.
    if (now.kind != EntryKind::RegularFile)
        return false;
    stamp = now.stamp();
    linked = now.linkCount > 1;
    return stamp.size > 0;
}

std::unique_ptr<ReadableFile> DirectoryWalk::openRecorded(DirectoryListing& top, const std::string& relative,
                                                          const FileIdentity& identity, SysError* error)
{
    FileStatus opened;
    std::unique_ptr<ReadableFile> file = m_fs.openBelow(top, relative, opened, error);
    if (!file) {
        if (error && error->code == ELOOP)
            error->message = kLinkOnWayText;
        return nullptr;
    }
    // Another file took the name since it was looked at: not the file whose
    // stamp goes with the signature.
    if (opened.identity != identity) {
        if (error)
            *error = SysError{0, kFileReplacedText};
        return nullptr;
    }
    return file;
}

} // namespace mff

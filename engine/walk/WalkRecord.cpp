// SPDX-License-Identifier: MIT
#include "engine/walk/WalkRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mff {

namespace {

// Names go into chunks of this size, none across two.
constexpr std::size_t kNameChunk = 256 * 1024;

} // namespace

// Drops what the record holds before the new budget applies. The cap keeps every place a record
// gives to a name or folder within 32 bits.
void WalkRecord::restart(std::size_t budget)
{
    abandon();
    // Names and records are told by 32-bit places.
    m_budget = std::min<std::size_t>(budget, std::numeric_limits<std::uint32_t>::max());
    m_recording = true;
}

// Also frees capacity, so bytesHeld(), which counts capacity, falls back to the name chunks and
// chunked arrays alone. m_open going false makes every later begin, enter and add call return at
// once, until restart() and a new beginListed().
void WalkRecord::abandon()
{
    m_folders.clear();
    m_files.clear();
    m_unread.clear();
    m_unread.shrink_to_fit();
    m_unreadBytes = 0;
    m_nameChunks.clear();
    m_nameChunks.shrink_to_fit();
    m_namesEnd = 0;
    m_listed.clear();
    m_listed.shrink_to_fit();
    m_chain.clear();
    m_chain.shrink_to_fit();
    m_chainPaths.clear();
    m_chainPaths.shrink_to_fit();
    m_open = false;
    m_recording = false;
}

// A name chunk counts at its full size however little of it is used. m_unreadBytes covers the
// Unread entries with their text and the paths of the Listed entries. Each m_chain slot is charged
// with its m_chainPaths slot as well.
std::size_t WalkRecord::bytesHeld() const
{
    return m_folders.bytesHeld() + m_files.bytesHeld() + m_nameChunks.size() * kNameChunk + m_unreadBytes +
           m_listed.capacity() * sizeof(Listed) + m_chain.capacity() * (sizeof(std::uint32_t) + sizeof(std::size_t));
}

// An overrun does not just refuse the addition: it drops the whole record, so a tree is kept
// entirely or not at all.
bool WalkRecord::fits(std::size_t more)
{
    if (bytesHeld() + more <= m_budget)
        return true;
    abandon();
    return false;
}

bool WalkRecord::storeName(const std::string& name, std::uint32_t& at)
{
    const std::size_t length = name.size();
    // A name longer than a chunk asks for more than any budget can allow, so it always drops the
    // record.
    if (length > kNameChunk)
        return fits(std::numeric_limits<std::size_t>::max() / 2);
    std::size_t chunk = m_namesEnd / kNameChunk;
    std::size_t pos = m_namesEnd % kNameChunk;
    // Example: m_namesEnd at 262,100 and a 100-byte name gives 262,200 > 262,144. The name starts
    // the next chunk at place 262,144, and the last 44 bytes of the chunk before stay unused.
    if (pos + length > kNameChunk) {
        ++chunk;
        pos = 0;
    }
    // Names are stored in order, so chunk is at most one past the last chunk held.
    if (chunk >= m_nameChunks.size()) {
        if (!fits(kNameChunk))
            return false;
        m_nameChunks.push_back(std::make_unique_for_overwrite<char[]>(kNameChunk));
    }
    std::memcpy(m_nameChunks[chunk].get() + pos, name.data(), length);
    at = static_cast<std::uint32_t>(chunk * kNameChunk + pos);
    m_namesEnd = at + length;
    return true;
}

std::string_view WalkRecord::name(std::uint32_t at, std::uint32_t length) const
{
    return {m_nameChunks[at / kNameChunk].get() + at % kNameChunk, length};
}

void WalkRecord::beginListed(const std::string& path, const FileIdentity& identity)
{
    if (!m_recording)
        return;
    // When this fails, fits() has already abandoned the record, so the rest of the pass records
    // nothing.
    if (!fits(m_folders.growthOfNextPush() + sizeof(Listed) * (m_listed.size() + 1) + path.size()))
        return;
    Listed listed;
    listed.path = path;
    listed.identity = identity;
    listed.firstFolder = m_folders.size();
    listed.firstFile = m_files.size();
    listed.firstUnread = m_unread.size();
    m_unreadBytes += path.size();
    m_listed.push_back(std::move(listed));
    Folder root;
    // The listed folder is its own parent at depth 0, and its path from itself has length 0.
    root.parent = static_cast<std::uint32_t>(m_folders.size());
    root.identity = identity;
    m_chain.assign(1, root.parent);
    m_chainPaths.assign(1, 0);
    m_folders.push_back(root);
    m_open = true;
}

// The Listed entry's end indices are set only here, and find() passes over the entry until they
// are.
void WalkRecord::endListed(bool complete)
{
    if (!m_open)
        return;
    // A later pass could not tell the files the walk never reached from
    // files gone since: the disk is walked again instead.
    if (!complete) {
        abandon();
        return;
    }
    Listed& listed = m_listed.back();
    listed.endFolder = m_folders.size();
    listed.endFile = m_files.size();
    listed.endUnread = m_unread.size();
    m_chain.clear();
    m_chainPaths.clear();
    m_open = false;
}

void WalkRecord::enterFolder(const std::string& name, const FileIdentity& identity)
{
    if (!m_open)
        return;
    Folder folder;
    if (!fits(m_folders.growthOfNextPush() + sizeof(std::uint32_t)) || !storeName(name, folder.nameAt))
        return;
    folder.parent = m_chain.back();
    // The depth is the chain's size before the push, so a subfolder of the listed folder has depth
    // 1. Example: entering "docs" then "a" gives path lengths 5 and 7, each name with its
    // separator.
    folder.depth = static_cast<std::uint32_t>(m_chain.size());
    folder.nameLength = static_cast<std::uint32_t>(name.size());
    folder.identity = identity;
    m_chain.push_back(static_cast<std::uint32_t>(m_folders.size()));
    m_chainPaths.push_back(m_chainPaths.back() + name.size() + 1);
    m_listed.back().longestPath = std::max(m_listed.back().longestPath, m_chainPaths.back());
    m_folders.push_back(folder);
}

void WalkRecord::leaveTo(std::size_t depth)
{
    if (m_open && depth < m_chain.size()) {
        // depth counts the listed folder as 1, so index 0 stays, and the chain never grows here.
        m_chain.resize(depth);
        m_chainPaths.resize(depth);
    }
}

void WalkRecord::addFile(const std::string& name, const FileStamp& stamp, bool linked)
{
    if (!m_open || m_chain.empty())
        return;
    File file;
    if (!fits(m_files.growthOfNextPush()) || !storeName(name, file.nameAt))
        return;
    file.folder = m_chain.back();
    file.nameLength = static_cast<std::uint32_t>(name.size());
    file.linked = linked ? 1 : 0;
    file.stamp = stamp;
    // A file's path has no trailing separator: "docs/" (5) plus "x.txt" (5) gives 10.
    m_listed.back().longestPath = std::max(m_listed.back().longestPath, m_chainPaths.back() + name.size());
    m_files.push_back(file);
}

void WalkRecord::addUnread(const std::string& path, const std::string& reason, bool lost, bool reported)
{
    if (!m_open || m_chain.empty())
        return;
    const std::size_t bytes = sizeof(Unread) + path.size() + reason.size();
    if (!fits(bytes))
        return;
    // beforeFile is the count of files so far, so the row comes before the next file recorded.
    m_unread.push_back(Unread{m_files.size(), m_chain.back(), path, reason, lost, reported});
    m_unreadBytes += bytes;
}

const WalkRecord::Listed* WalkRecord::find(const std::string& path) const
{
    if (!m_recording)
        return nullptr;
    // The latest count of the folder, should it have been counted twice.
    const std::size_t done = m_open ? m_listed.size() - 1 : m_listed.size();
    // Searches from the newest entry back and skips one still open, so a folder counted twice
    // yields its latest complete count.
    for (std::size_t i = done; i-- > 0;)
        if (m_listed[i].path == path)
            return &m_listed[i];
    return nullptr;
}

WalkRecord::Path::Path(const WalkRecord& record, const Listed& listed, char separator)
    : m_record(record),
      m_separator(separator), m_chain{static_cast<std::uint32_t>(listed.firstFolder)}, m_ends{listed.path.size()},
      m_text(listed.path)
{}

// target must belong to the same listed folder. Example: with chain [root, A, B] and target C
// under A, C is put in m_down and A, found at m_chain[1], ends the climb. The chain is then cut to
// [root, A] and the text to A's path.
void WalkRecord::Path::upTo(std::uint32_t target)
{
    m_down.clear();
    std::uint32_t at = target;
    for (;;) {
        const Folder& folder = m_record.folder(at);
        if (folder.depth < m_chain.size() && m_chain[folder.depth] == at)
            break;
        m_down.push_back(at);
        at = folder.parent;
    }
    const std::size_t keep = m_record.folder(at).depth + 1;
    m_chain.resize(keep);
    m_ends.resize(keep);
    m_text.resize(m_ends.back());
}

// The path is extended by one name and separator, and its new end is kept so that upTo() can cut
// back to it.
void WalkRecord::Path::down(std::uint32_t folder)
{
    const Folder& entry = m_record.folder(folder);
    m_text.append(m_record.name(entry.nameAt, entry.nameLength));
    m_text.push_back(m_separator);
    m_chain.push_back(folder);
    m_ends.push_back(m_text.size());
}

} // namespace mff

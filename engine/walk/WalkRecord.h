// SPDX-License-Identifier: MIT
#pragma once

// What the count pass found below each listed folder, kept so that the later
// passes of the run need not list a folder again: on trees of small files in
// many folders, listing is most of a pass's cost. In walk order: the folders
// entered (each as its parent and its name, the names of all folders and
// files in one shared store of text rather than a string each), the files
// accepted with their stamps, and the folders that could not be read, at
// their place among the files, so that a later pass gives their rows where
// the walk of the disk would.
//
// The record holds at most its budget of memory: a tree that would need more
// is not recorded at all, and the later passes walk the disk as before.

#include "engine/fs/FileSystem.h"
#include "engine/walk/ChunkedArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mff {

class WalkRecord
{
public:
    // About 70 bytes a file and 40 a folder: 50,000 files each in a folder
    // of its own take under 6 MiB, 240,000 files in few folders 16 MiB.
    // Enough for the trees where listing again costs most, while a run over
    // a million files drops its record early and keeps within its memory by
    // walking the disk again.
    static constexpr std::size_t kDefaultBudget = 16 * 1024 * 1024;

    struct Folder
    {
        std::uint32_t parent = 0;
        std::uint32_t depth = 0;
        std::uint32_t nameAt = 0;
        std::uint32_t nameLength = 0;
        FileIdentity identity;
    };
    struct File
    {
        std::uint32_t folder = 0;
        std::uint32_t nameAt = 0;
        std::uint32_t nameLength = 0;
        // More than one name: met once per pass, whichever name comes first.
        std::uint32_t linked = 0;
        FileStamp stamp;
    };
    // A folder that could not be read, or not to its end, before the file
    // at `beforeFile` (an index over the whole record), met while the walk
    // was in `folder`.
    struct Unread
    {
        std::size_t beforeFile = 0;
        std::uint32_t folder = 0;
        std::string path;
        std::string reason;
        bool lost = false;
        bool reported = false;
    };
    // One listed folder's part of the record; its first folder is the listed
    // folder itself, at depth 0.
    struct Listed
    {
        std::string path;
        FileIdentity identity;
        std::size_t firstFolder = 0;
        std::size_t endFolder = 0;
        std::size_t firstFile = 0;
        std::size_t endFile = 0;
        std::size_t firstUnread = 0;
        std::size_t endUnread = 0;
        // The longest path of a folder or file below it, from it.
        std::size_t longestPath = 0;
    };

    // The path of one recorded folder after another, each built from where
    // it parts from the one before rather than anew from the listed folder.
    class Path
    {
    public:
        Path(const WalkRecord& record, const Listed& listed, char separator);
        // The folder the path leads to now, and the path, ending with the
        // separator.
        std::uint32_t folder() const { return m_chain.back(); }
        const std::string& text() const { return m_text; }
        // Goes to another folder of the same listed folder; entered is told
        // of each folder the path goes down into on the way, top down, with
        // the path already leading to it.
        template <typename Entered> void goTo(std::uint32_t target, Entered&& entered)
        {
            upTo(target);
            for (auto it = m_down.rbegin(); it != m_down.rend(); ++it) {
                down(*it);
                entered(*it);
            }
        }

    private:
        // Leaves the folders not on the way to target; m_down gets those
        // still to go down into, deepest first.
        void upTo(std::uint32_t target);
        void down(std::uint32_t folder);

        const WalkRecord& m_record;
        char m_separator;
        std::vector<std::uint32_t> m_chain;
        std::vector<std::size_t> m_ends;
        std::vector<std::uint32_t> m_down;
        std::string m_text;
    };

    explicit WalkRecord(std::size_t budget = kDefaultBudget) : m_budget(budget) {}

    // Drops what is held and records again, within budget bytes.
    void restart(std::size_t budget);
    void restart() { restart(m_budget); }
    // Drops what is held, and records nothing more until restart().
    void abandon();
    bool recording() const { return m_recording; }
    std::size_t bytesHeld() const;

    // The count pass of one listed folder, whose path ends with the
    // separator. A walk that did not reach its end keeps nothing.
    void beginListed(const std::string& path, const FileIdentity& identity);
    void endListed(bool complete);
    // The walk went down into a folder of this name below the deepest one it
    // is in; or up, to depth levels (the listed folder is depth 1).
    void enterFolder(const std::string& name, const FileIdentity& identity);
    void leaveTo(std::size_t depth);
    void addFile(const std::string& name, const FileStamp& stamp, bool linked);
    void addUnread(const std::string& path, const std::string& reason, bool lost, bool reported);

    // The record of a listed folder, when its count pass kept one.
    const Listed* find(const std::string& path) const;
    const Folder& folder(std::size_t i) const { return m_folders[i]; }
    const File& file(std::size_t i) const { return m_files[i]; }
    const Unread& unread(std::size_t i) const { return m_unread[i]; }
    std::string_view name(std::uint32_t at, std::uint32_t length) const;

private:
    bool fits(std::size_t more);
    // Where a name of this length goes; false when the budget is spent.
    bool storeName(const std::string& name, std::uint32_t& at);
    void dropOpenListed();

    std::size_t m_budget;
    bool m_recording = true;
    ChunkedArray<Folder> m_folders;
    ChunkedArray<File> m_files;
    std::vector<Unread> m_unread;
    std::size_t m_unreadBytes = 0;
    std::vector<std::unique_ptr<char[]>> m_nameChunks;
    std::size_t m_namesEnd = 0;
    std::vector<Listed> m_listed;
    // The folders the count pass is inside, from the listed one down, and
    // the length of each one's path from the listed one.
    std::vector<std::uint32_t> m_chain;
    std::vector<std::size_t> m_chainPaths;
    bool m_open = false;
};

} // namespace mff

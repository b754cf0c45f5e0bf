/*
 * Keeps the signature index as files reached through the FileSystem. An index file's path is
 * WorkingFolder, then the signature cut into pieces of pieceLength characters, each followed by
 * the separator, then the whole signature. LookupOrInsertSignature creates that file exclusively
 * with the encoded first file, or reads it back and records a duplicate. MakeWorkingFolderName
 * picks the piece length for the temporary folder, and IndexFileCount, counted up here, is the
 * total that ReleaseWorkingFolder's deletion counts ReleaseRemaining down against.
 */
#include "engine/SignatureIndex.h"

#include "engine/FileSignature.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace mff {

std::string EncodeIndexEntry(const RecordedFile& first)
{
    const FileStamp& stamp = first.stamp;
    // Room for four numbers of at most 20 characters each, three spaces, the newline and the null
    // byte: 84 of 96.
    char line[96];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 "\n", stamp.identity.device,
                  stamp.identity.inode, stamp.size, stamp.modifiedNs);
    return line + first.path;
}

bool DecodeIndexEntry(const std::string& content, RecordedFile& first)
{
    // Only the first newline ends the stamp line; the path after it may hold more.
    const std::size_t end = content.find('\n');
    if (end == std::string::npos)
        return false;
    const std::string line = content.substr(0, end);
    FileStamp stamp;
    int used = 0;
    // %n gives the characters consumed, so text after the fourth number fails the check: "1 2 3 4"
    // gives 7, the line's length.
    if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%n", &stamp.identity.device,
                    &stamp.identity.inode, &stamp.size, &stamp.modifiedNs, &used) != 4 ||
        static_cast<std::size_t>(used) != line.size())
        return false;
    first.stamp = stamp;
    first.path = content.substr(end + 1);
    return true;
}

SignatureIndex::SignatureIndex(FileSystem& fs, Activity& activity, DuplicateRecorder& recorder, RunState& state)
    : m_fs(fs), m_activity(activity), m_recorder(recorder), m_state(state)
{}

std::string SignatureIndex::MakeWorkingFolderName(const std::string& extension)
{
    // An unpredictable number keeps other users of a shared temporary folder
    // from planting the working folder in advance.
    std::random_device entropy;
    // Two 32-bit draws from random_device fill the 64-bit seed.
    std::mt19937_64 generator((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temp = m_fs.tempFolder();
        std::string number;
        std::uint64_t value = generator();
        // Eight hex digits from the low 32 bits, lowest digit first.
        for (int i = 0; i < 8; ++i, value >>= 4)
            number.push_back(kHex[value & 0xF]);
        const std::string placeholder = temp + "~" + number + ".TMP";
        SysError error;
        // An empty placeholder created exclusively; a taken number is skipped for a fresh one.
        const CreateOutcome outcome = m_fs.createExclusive(placeholder, std::string(), &error);
        if (outcome == CreateOutcome::AlreadyExists)
            continue;
        if (outcome != CreateOutcome::Created)
            throw std::runtime_error("Can not create a file in the temporary folder " + temp + ": " + error.message);
        // The name swaps ".TMP" for the extension; bare drops a trailing separator so the
        // existence test sees the folder name itself.
        const std::string name = placeholder.substr(0, placeholder.rfind('.')) + extension;
        const std::string bare = name.back() == m_fs.separator() ? name.substr(0, name.size() - 1) : name;
        // The placeholder stays, and a new number is drawn.
        if (m_fs.directoryExists(bare) || m_fs.fileExists(bare))
            continue;
        m_pieceLength = m_fs.handlesLargeFolders(temp) ? 8 : 4;
        return name;
    }
    throw std::runtime_error("No free working-folder name in the temporary folder " + m_fs.tempFolder());
}

bool SignatureIndex::LookupOrInsertSignature(const std::string& signature, const std::string& path,
                                             const FileStamp& stamp)
{
    const RecordedFile current{path, stamp};
    const std::string entry = EncodeIndexEntry(current);
    const char sep = m_fs.separator();
    std::string folder = m_state.WorkingFolder;
    // A piece length of zero or less falls back to 4.
    const std::size_t step = static_cast<std::size_t>(m_pieceLength > 0 ? m_pieceLength : 4);
    // With step 4, "ABCDEFGHIJ" gives WorkingFolder + "ABCD/EFGH/IJ/", then the file "ABCDEFGHIJ";
    // the last piece may be shorter.
    for (std::size_t at = 0; at < signature.size(); at += step) {
        folder.append(signature, at, step);
        folder.push_back(sep);
    }
    const std::string indexPath = folder + signature;

    SysError error;
    // The working folder comes into being with the run's first index file.
    if (m_state.IndexFileCount == 0 && !m_fs.makeDirectory(m_state.WorkingFolder, &error))
        throw IndexError(indexPath, error.message);
    // Each level is the index file's folder cut after one more separator.
    auto makeLevels = [&] {
        // The search starts after WorkingFolder, so only levels below it are made, from the
        // shortest prefix down.
        for (std::size_t end = folder.find(sep, m_state.WorkingFolder.size()); end != std::string::npos;
             end = folder.find(sep, end + 1)) {
            if (!m_fs.makeDirectory(folder.substr(0, end + 1), &error))
                throw IndexError(indexPath, error.message);
        }
    };
    CreateOutcome outcome;
    if (step >= 8) {
        // With long pieces even the first level is almost always new to a
        // new signature: a create tried before the levels would only fail.
        makeLevels();
        outcome = m_fs.createExclusive(indexPath, entry, &error);
    } else {
        // With short pieces the levels usually exist already, so the create is tried first and the
        // levels are made only on MissingFolder.
        outcome = m_fs.createExclusive(indexPath, entry, &error);
        if (outcome == CreateOutcome::MissingFolder) {
            makeLevels();
            outcome = m_fs.createExclusive(indexPath, entry, &error);
        }
    }
    switch (outcome) {
    case CreateOutcome::Created:
        // IndexFileCount later gives the release its total.
        ++m_state.IndexFileCount;
        return false;
    case CreateOutcome::AlreadyExists: {
        std::string content;
        if (!m_fs.readWholeFile(indexPath, content, &error))
            throw IndexError(indexPath, error.message);
        RecordedFile first;
        if (!DecodeIndexEntry(content, first))
            throw IndexError(indexPath, "The index file is not in the expected form");
        // Both identities must be known before they are compared; an unknown stamp never matches.
        if (stamp.known() && first.stamp.known() && stamp.identity == first.stamp.identity)
            return false;
        // The recorded size is CurrentFileSize from the run state.
        m_recorder.RecordDuplicate(signature, current, first, m_state.CurrentFileSize);
        return true;
    }
    // MissingFolder here means the create failed even after the levels were made; both cases throw
    // with the file system's message.
    case CreateOutcome::MissingFolder:
    case CreateOutcome::Failed:
        break;
    }
    throw IndexError(indexPath, error.message);
}

void SignatureIndex::afterReleaseEntry()
{
    // With no index file made there is nothing to scale against, and the division by
    // IndexFileCount is skipped.
    if (m_state.IndexFileCount > 0)
        m_activity.setProgressPosition(ProgressBarId::Overall,
                                       progressPercent(static_cast<long double>(m_state.ReleaseRemaining),
                                                       static_cast<long double>(m_state.IndexFileCount)));
}

void SignatureIndex::releaseListing(DirectoryListing& listing)
{
    DirEntry entry;
    // Depth first: each file is removed and counted down; each folder but "." and ".." is emptied,
    // closed, then removed.
    while (listing.next(entry)) {
        m_activity.processMessages();
        if (entry.kind != EntryKind::Directory) {
            const std::string text = "Releasing: " + entry.name;
            m_activity.setCurrentOperation(text);
            m_activity.ShowStatus(2, text);
            listing.removeFile(entry.name);
            --m_state.ReleaseRemaining;
        } else if (entry.name != "." && entry.name != "..") {
            // A folder that cannot be opened is still tried for removal.
            if (auto child = listing.openChild(entry.name, nullptr)) {
                releaseListing(*child);
                // The child listing is closed before its folder is removed.
                child.reset();
            }
            listing.removeChildDirectory(entry.name);
        }
        afterReleaseEntry();
    }
}

void SignatureIndex::ReleaseWorkingFolder(const std::string& folder)
{
    // Every error of the release is ignored; a folder that cannot be listed is left as it is.
    std::unique_ptr<DirectoryListing> listing = m_fs.list(folder, false, nullptr);
    if (!listing)
        return;
    releaseListing(*listing);
    // The listing is closed before the folder itself is removed.
    listing.reset();
    m_fs.removeDirectory(folder, nullptr);
}

} // namespace mff

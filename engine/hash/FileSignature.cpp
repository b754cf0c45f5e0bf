// SPDX-License-Identifier: MIT
#include "engine/hash/FileSignature.h"

namespace mff {

namespace {

// The MD5 of no bytes at all, the signature of a file that gave none.
constexpr const char* kNothingRead = "D41D8CD98F00B204E9800998ECF8427E";

// The front end's view of the reading: the per-file bar; and a stop asked
// for ends the reading before the next piece, however large the file.
class ReportingObserver final : public PieceObserver
{
public:
    explicit ReportingObserver(Activity& activity) : m_activity(activity) {}
    bool beforePiece(int percent) override
    {
        m_activity.setProgressPosition(ProgressBarId::File, percent);
        return !m_activity.StopRequested();
    }

private:
    Activity& m_activity;
};

} // namespace

FileSignature::FileSignature(FileSystem& fs, Activity& activity) : m_fs(fs), m_activity(activity) {}

Signature FileSignature::ComputeFileSignature(const std::string& path)
{
    SysError error;
    const std::unique_ptr<ReadableFile> file = m_fs.openForRead(path, &error);
    return ComputeFileSignature(path, file.get(), error);
}

Signature FileSignature::ComputeFileSignature(const std::string& path, ReadableFile* file, const SysError& openError)
{
    if (!file) {
        reportFailure(path, openError.message);
        return Signature{kNothingRead, false};
    }
    ReportingObserver observer(m_activity);
    return reportOutcome(path, m_hasher.hash(*file, &observer));
}

Signature FileSignature::reportOutcome(const std::string& path, const HashOutcome& outcome)
{
    // A reading given up for a stop is no failure of the file's.
    if (outcome.abandoned) {
        m_activity.setProgressPosition(ProgressBarId::File, 0);
        return Signature{outcome.signature, false};
    }
    if (!outcome.complete)
        reportFailure(path, outcome.failure);
    else if (outcome.pieceRead)
        m_activity.setProgressPosition(ProgressBarId::File, 0);
    return Signature{outcome.signature, outcome.complete};
}

void FileSignature::reportFailure(const std::string& path, const std::string& comment)
{
    m_activity.setProgressPosition(ProgressBarId::File, 0);
    m_activity.AddLogEntry(LogLevel::Warning, "Can not open this file", path, comment);
}

} // namespace mff

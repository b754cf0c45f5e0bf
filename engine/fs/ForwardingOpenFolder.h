// SPDX-License-Identifier: MIT
#pragma once

// An OpenFolder that hands every call to another one, for wrappers that watch
// or change a few calls (timing them, failing them on demand) and leave the
// rest alone.

#include "engine/fs/FileSystem.h"

#include <memory>
#include <string>
#include <utility>

namespace mff {

class ForwardingOpenFolder : public OpenFolder
{
public:
    explicit ForwardingOpenFolder(std::unique_ptr<OpenFolder> inner) : m_inner(std::move(inner)) {}

    FileIdentity identity() const override { return m_inner->identity(); }
    bool status(EntryStatus& status, SysError* error) override { return m_inner->status(status, error); }
    bool examine(const std::string& name, EntryStatus& status, SysError* error) override
    {
        return m_inner->examine(name, status, error);
    }
    CreateOutcome makeFolder(const std::string& name, SysError* error) override
    {
        return m_inner->makeFolder(name, error);
    }
    std::unique_ptr<OpenFolder> openFolder(const std::string& name, SysError* error) override
    {
        return wrapOpened(m_inner->openFolder(name, error));
    }
    CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) override
    {
        return m_inner->createFile(name, content, error);
    }
    bool readFile(const std::string& name, std::string& content, SysError* error) override
    {
        return m_inner->readFile(name, content, error);
    }
    bool removeFile(const std::string& name, SysError* error) override { return m_inner->removeFile(name, error); }
    bool removeFolder(const std::string& name, SysError* error) override { return m_inner->removeFolder(name, error); }
    std::unique_ptr<DirectoryListing> list(SysError* error) override { return m_inner->list(error); }
    std::unique_ptr<HeldLock> lockFile(const std::string& name, bool create, LockOutcome& outcome,
                                       SysError* error) override
    {
        return m_inner->lockFile(name, create, outcome, error);
    }

protected:
    // A child folder opened through this one (nullptr when it could not be),
    // to be wrapped in turn: a wrapper left off the child would stop watching
    // the calls made one level down.
    virtual std::unique_ptr<OpenFolder> wrapOpened(std::unique_ptr<OpenFolder> folder) = 0;
    OpenFolder& inner() { return *m_inner; }

private:
    std::unique_ptr<OpenFolder> m_inner;
};

} // namespace mff

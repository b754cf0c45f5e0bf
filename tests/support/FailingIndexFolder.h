// SPDX-License-Identifier: MIT
#pragma once

// A working folder whose new index files fail as on a full disk, whenever the
// test says so; everything else goes to the real folder.

#include "engine/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace mff::test {

class FailingIndexFolder final : public OpenFolder
{
public:
    FailingIndexFolder(std::unique_ptr<OpenFolder> inner, std::function<bool()> failNow)
        : m_inner(std::move(inner)), m_failNow(std::move(failNow))
    {}
    // failNow is asked at each new index file; true: the disk is full.
    static std::unique_ptr<OpenFolder> wrap(std::unique_ptr<OpenFolder> inner, std::function<bool()> failNow)
    {
        return inner ? std::make_unique<FailingIndexFolder>(std::move(inner), std::move(failNow)) : nullptr;
    }
    FileIdentity identity() const override { return m_inner->identity(); }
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
        return wrap(m_inner->openFolder(name, error), m_failNow);
    }
    std::unique_ptr<OpenFolder> openOrMakeFolder(const std::string& name, SysError* error) override
    {
        return wrap(m_inner->openOrMakeFolder(name, error), m_failNow);
    }
    CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) override
    {
        // Index files are named by a whole signature, in their bucket.
        const std::size_t slash = name.rfind('/');
        const std::size_t length = slash == std::string::npos ? name.size() : name.size() - slash - 1;
        if (length != 32 || !m_failNow())
            return m_inner->createFile(name, content, error);
        if (error)
            *error = SysError{ENOSPC, std::strerror(ENOSPC)};
        return CreateOutcome::Failed;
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

private:
    std::unique_ptr<OpenFolder> m_inner;
    std::function<bool()> m_failNow;
};

} // namespace mff::test

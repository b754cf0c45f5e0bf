// SPDX-License-Identifier: MIT
#pragma once

// A DirectoryListing that hands every call to another one, for wrappers that
// change a few calls (failing them on demand) and leave the rest alone.

#include "engine/fs/FileSystem.h"

#include <memory>
#include <string>
#include <utility>

namespace mff {

class ForwardingDirectoryListing : public DirectoryListing
{
public:
    explicit ForwardingDirectoryListing(std::unique_ptr<DirectoryListing> inner) : m_inner(std::move(inner)) {}

    bool next(DirEntry& entry) override { return m_inner->next(entry); }
    bool failed(SysError* error) const override { return m_inner->failed(error); }
    FileIdentity identity() const override { return m_inner->identity(); }
    std::unique_ptr<DirectoryListing> openChild(const std::string& name, SysError* error) override
    {
        return m_inner->openChild(name, error);
    }
    bool removeFile(const std::string& name) override { return m_inner->removeFile(name); }
    bool removeChildDirectory(const std::string& name) override { return m_inner->removeChildDirectory(name); }
    std::unique_ptr<ReadableFile> openFile(const std::string& name, SysError* error) override
    {
        return m_inner->openFile(name, error);
    }

protected:
    DirectoryListing& inner() const { return *m_inner; }

private:
    std::unique_ptr<DirectoryListing> m_inner;
};

} // namespace mff

// SPDX-License-Identifier: MIT
#pragma once

// A working folder whose new index files fail as on a full disk, whenever the
// test says so; everything else goes to the real folder.

#include "engine/fs/ForwardingOpenFolder.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace mff::test {

class FailingIndexFolder final : public ForwardingOpenFolder
{
public:
    FailingIndexFolder(std::unique_ptr<OpenFolder> inner, std::function<bool(const std::string& name)> failNow)
        : ForwardingOpenFolder(std::move(inner)), m_failNow(std::move(failNow))
    {}
    // failNow is asked at each new index file, with its name in the working
    // folder ("bucket/signature"); true: the disk is full.
    static std::unique_ptr<OpenFolder> wrap(std::unique_ptr<OpenFolder> inner,
                                            std::function<bool(const std::string& name)> failNow)
    {
        return inner ? std::make_unique<FailingIndexFolder>(std::move(inner), std::move(failNow)) : nullptr;
    }
    CreateOutcome createFile(const std::string& name, const std::string& content, SysError* error) override
    {
        // Index files are named by a whole signature, in their bucket.
        const std::size_t slash = name.rfind('/');
        const std::size_t length = slash == std::string::npos ? name.size() : name.size() - slash - 1;
        if (length != 32 || !m_failNow(name))
            return inner().createFile(name, content, error);
        if (error)
            *error = SysError{ENOSPC, std::strerror(ENOSPC)};
        return CreateOutcome::Failed;
    }

private:
    std::unique_ptr<OpenFolder> wrapOpened(std::unique_ptr<OpenFolder> folder) override
    {
        return wrap(std::move(folder), m_failNow);
    }

    std::function<bool(const std::string& name)> m_failNow;
};

} // namespace mff::test

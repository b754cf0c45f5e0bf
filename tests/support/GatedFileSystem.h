// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/PosixFileSystem.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace mff::test {

// The POSIX file system with a gate a test can close at one folder: a search
// that comes to list that folder waits there, on its own thread, until the
// test opens the gate. The test acts meanwhile at a moment it knows, without
// sleeping, and the search goes on from exactly there.
class GatedFileSystem : public PosixFileSystem
{
public:
    // The longest a search waits at the gate, should a test never open it.
    static constexpr std::chrono::seconds kLongestWait{60};

    // The next listing of this folder waits (a trailing separator or not).
    void closeGateAt(const std::string& folder)
    {
        const std::lock_guard lock(m_mutex);
        m_gate = withoutTrailingSlash(folder);
        m_reached = false;
        m_open = false;
    }
    bool gateReached() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void openGate()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    std::unique_ptr<DirectoryListing> list(const std::string& folder, bool withDetails, SysError* error) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_gate.empty() && withoutTrailingSlash(folder) == m_gate) {
                m_gate.clear();
                m_reached = true;
                m_opened.wait_for(lock, kLongestWait, [this] { return m_open; });
            }
        }
        return PosixFileSystem::list(folder, withDetails, error);
    }

private:
    static std::string withoutTrailingSlash(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    std::string m_gate;
    bool m_reached = false;
    bool m_open = false;
};

} // namespace mff::test

// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/PosixFileSystem.h"

#include <string>

namespace mff::test {

// The POSIX file system with a test's own temporary folder.
class TempFolderFileSystem : public PosixFileSystem
{
public:
    explicit TempFolderFileSystem(std::string temp) : m_temp(std::move(temp)) {}
    std::string tempFolder() override { return m_temp; }

private:
    std::string m_temp;
};

} // namespace mff::test

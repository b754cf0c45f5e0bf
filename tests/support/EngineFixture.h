// SPDX-License-Identifier: MIT
#pragma once

// What every engine test starts from: a tree to search, a temporary folder of
// its own for the working folder, and the reporting a run writes to.

#include "reporting/Activity.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolderFileSystem.h"
#include "tests/support/TestTree.h"

namespace mff::test {

struct EngineFixture
{
    TestTree tree;
    TestTree temp;
    TempFolderFileSystem fs{temp.root()};
    RecordingView view;
    ManualClock clock;
    Activity activity{view, clock};
};

} // namespace mff::test

#pragma once
// Starting a verb's command once per selected file, as Explorer does for a
// verb given as a command line: quickly one after the other, and, when two
// Explorer windows do it at once, in overlapping bursts.
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/ChildProcess.h"

namespace testing_support {

struct ExplorerStart {
    std::wstring args;
    ChildProcess::Environment environment;
};

// Starts exe once per entry, split into bursts of equal share, each on a
// thread of its own: a burst starts its processes spacingMs apart, burst k
// begins k * burstDelayMs after the first. The processes in the order of
// the entries.
std::vector<std::unique_ptr<ChildProcess>> StartAsExplorer(const std::wstring& exe,
                                                           const std::vector<ExplorerStart>& starts, int bursts,
                                                           DWORD spacingMs, DWORD burstDelayMs);

}  // namespace testing_support

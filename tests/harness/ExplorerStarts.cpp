#include "tests/harness/ExplorerStarts.h"

#include <algorithm>
#include <thread>

namespace testing_support {

std::vector<std::unique_ptr<ChildProcess>> StartAsExplorer(const std::wstring& exe,
                                                           const std::vector<ExplorerStart>& starts, int bursts,
                                                           DWORD spacingMs, DWORD burstDelayMs) {
    // Each thread fills its own entries.
    std::vector<std::unique_ptr<ChildProcess>> started(starts.size());
    const size_t share = (starts.size() + static_cast<size_t>(bursts) - 1) / static_cast<size_t>(bursts);
    auto burst = [&](size_t first, DWORD delayMs) {
        Sleep(delayMs);
        for (size_t i = first; i < std::min(first + share, starts.size()); ++i) {
            started[i] = std::make_unique<ChildProcess>(exe, starts[i].args, starts[i].environment);
            Sleep(spacingMs);
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < bursts; ++k)
        threads.emplace_back(burst, static_cast<size_t>(k) * share, static_cast<DWORD>(k) * burstDelayMs);
    for (std::thread& thread : threads) thread.join();
    return started;
}

}  // namespace testing_support

// What a misbehaving version service costs start-up: the time from the start
// of the test build of Quillet.exe in window-less mode until it ends, and the
// most memory it held meanwhile (private bytes and working set, sampled every
// 50 ms), with the shipped bounds of the exchange (64 KiB, 30 s). One service
// at a time, on loopback:
//   answering            "Current Version" at once (for comparison)
//   200 MB body ...      a body far past the size limit, announced by a
//                        Content-Length or ended by closing
//   head/body trickling  one byte a second, for ever
//   header lines         2.2 MB of short header lines, or lines for ever;
//                        the last, in window mode too, measured until the
//                        main window has been up for a minute
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/BenchRun.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::LoopbackHttpServer;
using testing_support::ServerScript;

namespace {

constexpr DWORD kLimitMs = 300000;
constexpr DWORD kSampleMs = 50;

struct Peak {
    SIZE_T privateBytes = 0;
    SIZE_T workingSet = 0;
};

void Sample(HANDLE process, Peak& peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return;
    if (counters.PagefileUsage > peak.privateBytes) peak.privateBytes = counters.PagefileUsage;
    if (counters.WorkingSetSize > peak.workingSet) peak.workingSet = counters.WorkingSetSize;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Window-less mode: until the program ends. Window mode (windowMs above 0):
// until the main window has been up for windowMs, which shows what the
// exchange left behind still costs.
void Measure(const char* name, const ServerScript& script, DWORD windowMs = 0) {
    LoopbackHttpServer server(script);
    testing_support::ScratchDir scratch(L"update-bounds");
    const auto start = std::chrono::steady_clock::now();
    testing_support::ChildProcess quillet(
        testing_support::BinDir() + L"\\loopback\\Quillet.exe",
        windowMs ? L"" : L"-i \"" + (scratch / L"memo.dss") + L"\" -o \"" + (scratch / L"memo.wav") + L"\"",
        {{L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1"}, {L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port())}});
    // No audio SDK in the benchmark prefix: the conversion ends in the codec
    // download prompt, declined here.
    testing_support::MessageBoxWatcher codecPrompt(IDNO, quillet.id());
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, quillet.id());
    Peak peak;
    double wentOn = -1;
    while (wentOn < 0 || (windowMs && SecondsSince(start) < wentOn + windowMs / 1000.0)) {
        if (SecondsSince(start) > kLimitMs / 1000.0) break;
        Sample(process, peak);
        const bool ended = quillet.Wait(kSampleMs);
        if (wentOn < 0 && (ended || (windowMs && !testing_support::VisibleTopLevelWindows(quillet.id()).empty())))
            wentOn = SecondsSince(start);
        if (ended) break;
    }
    if (process) CloseHandle(process);
    std::printf("| %s%s | %s %.1f s | %.1f MB | %.1f MB |\n", name,
                windowMs ? (", main window up for " + std::to_string(windowMs / 1000) + " s").c_str() : "",
                wentOn < 0 ? "still waiting after" : "", wentOn < 0 ? SecondsSince(start) : wentOn,
                peak.privateBytes / 1048576.0, peak.workingSet / 1048576.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("| the version service | start-up went on after | most private memory | largest working set |\n"
                "|---|---|---|---|\n");
    const uint64_t kMB = 1024 * 1024;
    Measure("answers \"Current Version\" (for comparison)", testing_support::PlainResponse("Current Version"));
    if (bench::IsSmokeRun(argc, argv)) return 0;
    Measure("200 MB body with a length", testing_support::LargeBody(200 * kMB, true));
    Measure("200 MB body ended by closing", testing_support::LargeBody(200 * kMB, false));
    Measure("400 MB body ended by closing", testing_support::LargeBody(400 * kMB, false));
    Measure("head a byte a second, for ever", testing_support::TricklingHead(1000));
    Measure("body a byte a second, for ever", testing_support::TricklingBody(1000));
    Measure("2.2 MB of short header lines", testing_support::LargeHeaders(2200000));
    Measure("short header lines for ever", testing_support::LargeHeaders(0));
    Measure("1 KB header lines for ever", testing_support::LargeHeaders(0, 1024));
    Measure("1 KB header lines for ever", testing_support::LargeHeaders(0, 1024), 60000);
    return 0;
}

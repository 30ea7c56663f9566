// Explorer's verb on 20 recordings: the test build of Quillet.exe started
// with "-convert <recording>" once per recording, in two overlapping bursts
// of 10, 30 ms apart (as Explorer starts a verb's command), against the SDK
// stand-in with its log off and a loopback version service. Per round: how
// long each start that handed its recording over lived (creation to exit),
// and how long from the first start until all 20 WAV files were there. The
// window is closed after each round.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "res/resource.h"
#include "tests/harness/ExplorerStarts.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

namespace {

constexpr int kRounds = 3;
constexpr int kRecordings = 20;
constexpr int kSmokeRecordings = 4;  // two bursts still
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');

double Ms(const FILETIME& from, const FILETIME& to) {
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(to) - ticks(from)) / 10000.0;
}

std::string Spread(std::vector<double> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof(text), "%.0f / %.0f / %.0f ms", values.front(), values[values.size() / 2],
                  values.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::IsSmokeRun(argc, argv);
    const int rounds = bench::Rounds(smoke, kRounds);
    const int recordingCount = smoke ? kSmokeRecordings : kRecordings;
    testing_support::SdkStandIn standIn(L"hand-over-bench");
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);
    testing_support::LoopbackHttpServer server(testing_support::PlainResponse("Current Version"));
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port()).c_str());
    const std::wstring quillet = testing_support::BinDir() + L"\\loopback\\Quillet.exe";

    std::vector<double> handedOver, allWavs;
    for (int round = 0; round < rounds; ++round) {
        testing_support::ScratchDir files(L"hand-over-bench-" + std::to_wstring(round));
        std::vector<std::wstring> recordings;
        std::vector<testing_support::ExplorerStart> starts;
        for (int i = 0; i < recordingCount; ++i) {
            recordings.push_back(files / (L"memo" + std::to_wstring(10 + i) + L".dss"));
            testing_support::WriteFileBytes(recordings.back(), kRecording);
            starts.push_back({L"-convert \"" + recordings.back() + L"\"", {}});
        }
        const auto started = testing_support::StartAsExplorer(quillet, starts, 2, 30, 100);
        FILETIME firstStart{}, unused{}, exitTime{}, kernel{}, user{};
        GetProcessTimes(started[0]->handle(), &firstStart, &unused, &kernel, &user);
        const ULONGLONG end = GetTickCount64() + 120000;
        auto wavs = [&] {
            int count = 0;
            for (const std::wstring& recording : recordings) count += testing_support::FileExists(recording + L".wav");
            return count;
        };
        while (wavs() < recordingCount && GetTickCount64() < end) Sleep(10);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        if (wavs() == recordingCount) allWavs.push_back(Ms(firstStart, now));

        HWND window = nullptr;
        const size_t before = handedOver.size();
        for (const auto& process : started) {
            if (process->Wait(30000)) {
                FILETIME created{};
                if (GetProcessTimes(process->handle(), &created, &exitTime, &kernel, &user))
                    handedOver.push_back(Ms(created, exitTime));
                continue;
            }
            for (HWND candidate : testing_support::VisibleTopLevelWindows(process->id()))
                if (GetDlgItem(candidate, IDC_SOURCE_LIST)) window = candidate;
        }
        // The converted-files list is filled as the last batch ends.
        for (int i = 0; window && i < 100 && IsWindowEnabled(GetDlgItem(window, IDOK)) == FALSE; ++i) Sleep(50);
        Sleep(300);
        if (window) testing_support::PressCloseBox(window);
        for (const auto& process : started) process->Wait(30000);
        std::printf("round %d: %d WAV files, %zu starts handed over\n", round + 1, wavs(), handedOver.size() - before);
    }
    std::printf("a start that hands its recording over lives (min / median / max): %s\n", Spread(handedOver).c_str());
    std::printf("first start to all %d WAV files (min / median / max): %s\n", recordingCount, Spread(allWavs).c_str());
    std::printf("questions to the version service: %zu in %d rounds\n", server.Requests().size(), rounds);
    return 0;
}

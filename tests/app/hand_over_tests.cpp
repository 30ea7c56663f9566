// Explorer's "Convert to WAV with Quillet" on many recordings at once: it
// starts the verb's command once per recording, quickly one after the other.
// The test-only build of Quillet.exe runs that command here, its version
// service the test's own loopback server, each start with an SDK stand-in
// log of its own, so that what every process did can be told apart.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExplorerStarts.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MachinePolicies.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ChildProcess;
using testing_support::Utf8;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');
constexpr int kBursts = 2;
constexpr int kStartsPerBurst = 10;
constexpr DWORD kStartSpacingMs = 30;
// The second burst begins while the first is still starting.
constexpr DWORD kSecondBurstDelayMs = 100;

std::wstring LoopbackQuillet() { return testing_support::BinDir() + L"\\loopback\\Quillet.exe"; }

// The verb's arguments for one recording, as the package writes them with
// "%1" replaced (package_tests checks the installed command).
std::wstring VerbArguments(const std::wstring& recording) { return L"-convert \"" + recording + L"\""; }

// Quillet's main windows among the visible windows of these processes.
std::vector<HWND> MainWindows(const std::vector<DWORD>& pids) {
    std::vector<HWND> windows;
    for (DWORD pid : pids)
        for (HWND window : testing_support::VisibleTopLevelWindows(pid))
            if (GetDlgItem(window, IDC_SOURCE_LIST)) windows.push_back(window);
    return windows;
}

// Message boxes any of these processes shows, each once.
void CollectBoxes(const std::vector<DWORD>& pids, std::vector<std::wstring>* boxes) {
    for (DWORD pid : pids)
        for (HWND window : testing_support::VisibleTopLevelWindows(pid)) {
            testing_support::SeenMessageBox box;
            if (!testing_support::ReadMessageBox(window, box)) continue;
            boxes->push_back(box.text);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
}

// Count recordings memo01.dss... in the stand-in's folder, and the verb's
// start for each with an SDK log of its own.
struct VerbRecordings {
    std::vector<std::wstring> recordings, logs;
    std::vector<testing_support::ExplorerStart> starts;
};
VerbRecordings MakeVerbRecordings(const testing_support::SdkStandIn& standIn, int count) {
    VerbRecordings made;
    for (int i = 0; i < count; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"memo%02d.dss", i + 1);
        made.recordings.push_back(standIn.dir() + L"\\" + name);
        testing_support::WriteFileBytes(made.recordings.back(), kRecording);
        made.logs.push_back(standIn.dir() + L"\\sdk-" + std::to_wstring(i + 1) + L".log");
        made.starts.push_back(
            {VerbArguments(made.recordings.back()), {{L"QUILLET_SDK_STANDIN_LOG", made.logs.back()}}});
    }
    return made;
}

int WavCount(const std::vector<std::wstring>& recordings) {
    int count = 0;
    for (const std::wstring& recording : recordings)
        count += testing_support::ReadFileBytes(recording + L".wav").substr(0, 4) == "RIFF";
    return count;
}

// Waits until every recording has its WAV file (two minutes at most), with
// never more than one main window among the processes, and no message box.
void ExpectEveryWavInOneWindow(const std::vector<std::wstring>& recordings, const std::vector<DWORD>& pids,
                               std::vector<std::wstring>* boxes) {
    const int total = static_cast<int>(recordings.size());
    size_t mostWindows = 0;
    for (const ULONGLONG end = GetTickCount64() + 120000; WavCount(recordings) < total && GetTickCount64() < end;
         Sleep(100)) {
        mostWindows = std::max(mostWindows, MainWindows(pids).size());
        CollectBoxes(pids, boxes);
    }
    EXPECT_EQ(total, WavCount(recordings)) << "WAV files after two minutes";
    EXPECT_LE(mostWindows, 1u) << "main windows at once";
    EXPECT_TRUE(boxes->empty()) << Utf8(boxes->empty() ? L"" : (*boxes)[0]);
}

size_t CountLines(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST(ConvertVerb, TwentyRecordingsInTwoOverlappingBurstsMakeOneWindowAndOneBatchList) {
    testing_support::SdkStandIn standIn(L"hand-over");
    testing_support::LoopbackHttpServer server(testing_support::PlainResponse("Current Version"));
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port()).c_str());

    const int total = kBursts * kStartsPerBurst;
    const auto [recordings, logs, starts] = MakeVerbRecordings(standIn, total);
    // Each burst is one Explorer starting the command for its recordings.
    const auto started =
        testing_support::StartAsExplorer(LoopbackQuillet(), starts, kBursts, kStartSpacingMs, kSecondBurstDelayMs);
    ASSERT_EQ(static_cast<size_t>(total), started.size());
    std::vector<DWORD> pids;
    for (const auto& process : started) {
        ASSERT_TRUE(process->started());
        pids.push_back(process->id());
    }

    // Until every WAV file is there (two minutes at most): never more than
    // one main window, and no message box.
    std::vector<std::wstring> boxes;
    ExpectEveryWavInOneWindow(recordings, pids, &boxes);

    // Every start but the window's has ended; the window stays.
    std::vector<size_t> running;
    for (const ULONGLONG until = GetTickCount64() + 30000;; Sleep(100)) {
        running.clear();
        for (size_t i = 0; i < started.size(); ++i)
            if (started[i]->Running()) running.push_back(i);
        if (running.size() <= 1 || GetTickCount64() > until) break;
    }
    ASSERT_EQ(1u, running.size()) << "processes still running";
    const size_t window = running[0];
    const std::vector<HWND> windows = MainWindows({pids[window]});
    ASSERT_EQ(1u, windows.size());
    for (size_t i = 0; i < started.size(); ++i) {
        if (i == window) continue;
        EXPECT_EQ(0u, started[i]->ExitCode()) << "start " << i + 1;
    }

    // The version service was asked once, by the window; only the window
    // loaded the SDK and converted every recording.
    EXPECT_EQ(1u, server.Requests().size()) << "questions to the version service";
    for (size_t i = 0; i < started.size(); ++i) {
        const std::string log = testing_support::ReadFileBytes(logs[i]);
        if (i == window) {
            EXPECT_EQ(static_cast<size_t>(total), CountLines(log, "\tExportFile")) << log;
        } else {
            EXPECT_EQ("", log) << "start " << i + 1 << " used the SDK";
        }
    }

    // The converted-files list holds every WAV file, however many batches
    // it took; the window closes as after any batch.
    const HWND outputList = GetDlgItem(windows[0], IDC_OUTPUT_LIST);
    for (int i = 0; i < 50 && SendMessageW(outputList, LVM_GETITEMCOUNT, 0, 0) < total; ++i) Sleep(100);
    EXPECT_EQ(total, SendMessageW(outputList, LVM_GETITEMCOUNT, 0, 0)) << "rows of the converted-files list";
    testing_support::PressCloseBox(windows[0]);
    EXPECT_TRUE(started[window]->Wait(60000)) << "the window's Quillet did not end";
    CollectBoxes(pids, &boxes);
    EXPECT_TRUE(boxes.empty()) << Utf8(boxes.empty() ? L"" : boxes[0]);
}

// Five recordings handed over by Explorer's verb, the second of which makes
// the SDK fault: the window's helper ends, the hand-over batch goes on in a
// new one, the window stays with five rows and one box naming the second.
TEST(ConvertVerb, ARecordingThatEndsTheSdkCostsTheHandOverBatchThatRecordingOnly) {
    testing_support::SdkStandIn standIn(L"hand-over-fault");
    testing_support::LoopbackHttpServer server(testing_support::PlainResponse("Current Version"));
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port()).c_str());
    standIn.SetScript("export_fault = 1024\nexport_fault_on = memo02.dss\n");
    std::vector<std::wstring> recordings;
    std::vector<testing_support::ExplorerStart> starts;
    for (const wchar_t* name : {L"memo01.dss", L"memo02.dss", L"memo03.dss", L"memo04.dss", L"memo05.dss"}) {
        recordings.push_back(standIn.dir() + L"\\" + name);
        testing_support::WriteFileBytes(recordings.back(), kRecording);
        starts.push_back({VerbArguments(recordings.back()), {}});
    }
    const auto started = testing_support::StartAsExplorer(LoopbackQuillet(), starts, 1, kStartSpacingMs, 0);
    std::vector<DWORD> pids;
    for (const auto& process : started) pids.push_back(process->id());

    std::vector<std::wstring> boxes;
    HWND window = nullptr;
    const ULONGLONG end = GetTickCount64() + 120000;
    for (; GetTickCount64() < end; Sleep(100)) {
        CollectBoxes(pids, &boxes);
        const std::vector<HWND> windows = MainWindows(pids);
        window = windows.empty() ? nullptr : windows[0];
        if (window && SendMessageW(GetDlgItem(window, IDC_OUTPUT_LIST), LVM_GETITEMCOUNT, 0, 0) == 5) break;
    }
    ASSERT_NE(nullptr, window) << "no main window";
    EXPECT_EQ(5, SendMessageW(GetDlgItem(window, IDC_OUTPUT_LIST), LVM_GETITEMCOUNT, 0, 0));
    CollectBoxes(pids, &boxes);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("The audio SDK stopped while converting the recording \"memo02.dss\". The recording may be damaged. "
              "No WAV file was written for it.",
              Utf8(boxes[0]));
    for (size_t i = 0; i < recordings.size(); ++i)
        EXPECT_EQ(i != 1, testing_support::FileExists(recordings[i] + L".wav")) << Utf8(recordings[i]);
    EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty());
    EXPECT_TRUE(IsWindow(window)) << "the window went with the helper";
    testing_support::PressCloseBox(window);
    for (const auto& process : started) EXPECT_TRUE(process->Wait(60000));
}

// Explorer's verb on 12 recordings on a PC set to convert two at once: one
// window, whose batches export two recordings at the same time.
TEST(ConvertVerb, TwelveRecordingsHandedOverConvertTwoAtOnceInOneWindow) {
    testing_support::SdkStandIn standIn(L"hand-over-parallel");
    testing_support::LoopbackHttpServer server(testing_support::PlainResponse("Current Version"));
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port()).c_str());
    const testing_support::PolicyOverride twoAtOnce(L"ParallelConversions", 2);
    standIn.SetScript("export_cpu_ms = 300\n");

    constexpr int kRecordings = 12;
    const auto [recordings, logs, starts] = MakeVerbRecordings(standIn, kRecordings);
    const auto started = testing_support::StartAsExplorer(LoopbackQuillet(), starts, 1, kStartSpacingMs, 0);
    ASSERT_EQ(static_cast<size_t>(kRecordings), started.size());
    std::vector<DWORD> pids;
    for (const auto& process : started) pids.push_back(process->id());

    std::vector<std::wstring> boxes;
    ExpectEveryWavInOneWindow(recordings, pids, &boxes);

    // The window's log holds every export, two of them at a time.
    testing_support::ExportConcurrency exports;
    size_t window = started.size();
    for (size_t i = 0; i < started.size(); ++i) {
        const auto calls = testing_support::CallsInLog(testing_support::ReadFileBytes(logs[i]));
        if (calls.empty()) continue;
        window = i;
        exports = testing_support::ConcurrencyOf(calls);
    }
    ASSERT_LT(window, started.size()) << "no start converted anything";
    EXPECT_EQ(static_cast<size_t>(kRecordings), exports.exports);
    EXPECT_EQ(2, exports.mostAtOnce) << testing_support::ReadFileBytes(logs[window]);
    for (HWND main : MainWindows({pids[window]})) testing_support::PressCloseBox(main);
    EXPECT_TRUE(started[window]->Wait(60000)) << "the window's Quillet did not end";
}

}  // namespace

// A long session through the main window: batch after batch against the SDK
// stand-in, which runs in the window's SDK helper. The helper loads the SDK
// once for the whole session, each file still connects and disconnects on
// its own, the window's process never loads the SDK, and it does not pile up
// handles, TLS slots or memory from batch to batch.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/harness/DropFiles.h"
#include "tests/harness/ProcessUsage.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/WindowCapture.h"
#include "ui/QuilletDlg.h"

using testing_support::CurrentProcessUsage;
using testing_support::GrowthBeyond;
using testing_support::ProcessUsage;
using testing_support::PumpMessagesFor;
using testing_support::SdkStandIn;
using testing_support::StandInCall;

namespace {

constexpr int kFiles = 20;
constexpr int kBatches = 4;
constexpr wchar_t kStandInModule[] = L"QuilletSdkStandIn.dll";

// Presses Start Conversion and waits for the batch.
bool RunBatch(CQuilletDlg& dialog) {
    testing_support::PressButton(dialog.m_hWnd, IDOK);
    for (int i = 0; i < 200 && !dialog.IsBatchRunning(); ++i) PumpMessagesFor(5);
    if (!dialog.IsBatchRunning()) return false;
    for (int i = 0; i < 3000 && dialog.IsBatchRunning(); ++i) PumpMessagesFor(10);
    return !dialog.IsBatchRunning();
}

// The SDK's method names for each connection: one list from each
// CreateInstance to the next.
std::vector<std::string> CallsPerConnection(const std::vector<StandInCall>& calls) {
    std::vector<std::string> connections;
    for (const StandInCall& call : calls) {
        if (call.method == "CreateInstance") connections.emplace_back();
        if (call.object == "StandIn" || connections.empty()) continue;
        connections.back() += call.method + " ";
    }
    return connections;
}

size_t Count(const std::vector<StandInCall>& calls, const std::string& method) {
    size_t count = 0;
    for (const StandInCall& call : calls) count += call.method == method;
    return count;
}

}  // namespace

TEST(LongSession, TheHelperLoadsTheSdkOnceAndNothingPilesUp) {
    SdkStandIn standIn(L"long-session", SdkStandIn::Module::LeftToCom);
    std::vector<std::wstring> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources.push_back(standIn.dir() + L"\\memo" + std::to_wstring(100 + i) + L".dss");
        testing_support::WriteFileBytes(sources.back(), std::string("\x02" "dss", 4) + std::string(100, '\x11'));
    }
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    testing_support::SendDrop(dialog.m_sourceList.m_hWnd, sources);

    ProcessUsage afterFirst;
    for (int batch = 1; batch <= kBatches; ++batch) {
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        standIn.ClearLog();
        ASSERT_TRUE(RunBatch(dialog)) << "batch " << batch;
        EXPECT_EQ(nullptr, GetModuleHandleW(kStandInModule)) << "the window's process loaded the SDK";

        const std::vector<StandInCall> calls = standIn.Calls();
        EXPECT_EQ(0u, Count(calls, "unloaded")) << "batch " << batch << ": the SDK's DLL was unloaded this often";
        EXPECT_EQ(static_cast<size_t>(kFiles), Count(calls, "ExportFile")) << "batch " << batch;
        const std::vector<std::string> connections = CallsPerConnection(calls);
        ASSERT_EQ(static_cast<size_t>(kFiles), connections.size()) << "batch " << batch;
        for (size_t i = 1; i < connections.size(); ++i)
            EXPECT_EQ(connections[0], connections[i]) << "batch " << batch << ", file " << i;
        EXPECT_NE(std::string::npos, connections[0].find("UnregisterDeviceNotify")) << connections[0];

        // Dismissed as the user would; a progress dialog left open is the
        // user's, not a leak.
        if (dialog.m_pProgressDlg) testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_DONE);
        PumpMessagesFor(50);
        if (batch == 1) afterFirst = CurrentProcessUsage();
    }
    EXPECT_EQ("", GrowthBeyond(afterFirst, CurrentProcessUsage(), 4, 512 * 1024))
        << "between the first batch and the " << kBatches << "th";
    dialog.DestroyWindow();
}

// Four at once, 27 batches: every helper but the first ends with its batch,
// and the window's process keeps no handle, thread or memory of them.
TEST(LongSession, BatchesOfSeveralAtOnceLeaveNothingBehind) {
    constexpr int kParallelBatches = 27;
    constexpr int kParallelFiles = 8;
    SdkStandIn standIn(L"long-session-parallel", SdkStandIn::Module::LeftToCom);
    std::vector<std::wstring> sources;
    for (int i = 0; i < kParallelFiles; ++i) {
        sources.push_back(standIn.dir() + L"\\memo" + std::to_wstring(100 + i) + L".dss");
        testing_support::WriteFileBytes(sources.back(), std::string("\x02" "dss", 4) + std::string(100, '\x11'));
    }
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    dialog.StartSdkHelper(90, 4);
    testing_support::SendDrop(dialog.m_sourceList.m_hWnd, sources);

    ProcessUsage afterFirst;
    for (int batch = 1; batch <= kParallelBatches; ++batch) {
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        standIn.ClearLog();
        ASSERT_TRUE(RunBatch(dialog)) << "batch " << batch;
        EXPECT_EQ(static_cast<size_t>(kParallelFiles), Count(standIn.Calls(), "ExportFile")) << "batch " << batch;
        EXPECT_EQ(1u, dialog.m_helpers.ProcessIds().size()) << "batch " << batch << ": helpers left";
        if (dialog.m_pProgressDlg) testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_DONE);
        PumpMessagesFor(50);
        if (batch == 1) afterFirst = CurrentProcessUsage();
    }
    EXPECT_EQ("", GrowthBeyond(afterFirst, CurrentProcessUsage(), 4, 512 * 1024))
        << "between the first batch and the " << kParallelBatches << "th";
    dialog.DestroyWindow();
}

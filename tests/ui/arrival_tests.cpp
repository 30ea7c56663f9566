// Recordings handed to the main window by later starts of Quillet (the
// WM_COPYDATA of Explorer's verb): what the window takes from such a
// message, and the batches it runs by itself, against the SDK stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/WindowCapture.h"
#include "ui/HandOver.h"
#include "ui/QuilletDlg.h"

using testing_support::MessageBoxWatcher;
using testing_support::PumpMessagesFor;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');

// The bytes of a text in UTF-16, with or without its terminator.
std::string Utf16Bytes(const std::wstring& text, bool terminated = true) {
    std::string bytes(reinterpret_cast<const char*>(text.c_str()), text.size() * sizeof(wchar_t));
    if (terminated) bytes.append(sizeof(wchar_t), '\0');
    return bytes;
}

BOOL CALLBACK CountProgressDialogs(HWND window, LPARAM count) {
    if (IsWindowVisible(window) && GetDlgItem(window, IDC_PROGRESS_BAR)) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

class ArrivalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        dialog.TakeHandOvers();
        dialog.ShowWindow(SW_SHOW);
        PumpMessagesFor(50);
    }
    void TearDown() override {
        WaitUntilIdle();
        dialog.DestroyWindow();
        PumpMessagesFor(50);
    }

    std::wstring Recording(const std::wstring& name) {
        const std::wstring path = files / name;
        testing_support::WriteFileBytes(path, kRecording);
        return path;
    }
    LRESULT Send(HWND window, const COPYDATASTRUCT& data) {
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    LRESULT HandOver(const std::wstring& path) { return Send(dialog.m_hWnd, HandOverMessage(path)); }
    // Until no batch runs and nothing waits for one.
    bool WaitUntilIdle(DWORD timeoutMs = 120000) {
        for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
            if (!dialog.IsBatchRunning() && dialog.PendingArrivals().empty()) break;
            PumpMessagesFor(20);
        }
        PumpMessagesFor(100);
        return !dialog.IsBatchRunning() && dialog.PendingArrivals().empty();
    }
    size_t Exports() const {
        size_t count = 0;
        for (const auto& call : standIn.SdkCalls()) count += call.method == "ExportFile";
        return count;
    }

    SdkStandIn standIn{L"arrival"};
    testing_support::ScratchDir files{L"arrival-files"};
    CQuilletDlg dialog;
};

// Whatever a message holds, it can only offer a path, and only a path that
// a drop would take is converted; the rest is refused without a word and
// leaves everything as it was.
TEST_F(ArrivalTest, HostileHandOversAreRefusedWithoutHarm) {
    const std::wstring memo = Recording(L"memo.dss");
    const std::wstring notes = files.path() + L"\\notes.txt";
    testing_support::WriteFileBytes(notes, "not a recording");
    const std::wstring folder = files.path() + L"\\folder.dss";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring drive = memo.substr(0, 2);
    const std::wstring rest = memo.substr(2);

    const std::string memoBytes = Utf16Bytes(memo);
    std::string oversized = Utf16Bytes(memo, false);
    oversized.resize(kMaxHandOverBytes, ' ');
    oversized.append(sizeof(wchar_t), '\0');
    const struct Case {
        const char* what;
        ULONG_PTR kind;
        std::string bytes;
        bool noData;
    } cases[] = {
        {"not a path", kHandOverKind, Utf16Bytes(L"Convert everything, please"), false},
        {"a relative path", kHandOverKind, Utf16Bytes(L"memo.dss"), false},
        {"a path without its folder", kHandOverKind, Utf16Bytes(drive + L"memo.dss"), false},
        {"a path to a non-recording", kHandOverKind, Utf16Bytes(notes), false},
        {"a recording that is not there", kHandOverKind, Utf16Bytes(files.path() + L"\\gone.dss"), false},
        {"a folder named like a recording", kHandOverKind, Utf16Bytes(folder), false},
        {"a stream of another file", kHandOverKind, Utf16Bytes(notes + L":memo.dss"), false},
        {"a device path", kHandOverKind, Utf16Bytes(L"\\\\?\\" + memo), false},
        {"a device's namespace", kHandOverKind, Utf16Bytes(L"\\\\.\\" + memo), false},
        {"a device name", kHandOverKind, Utf16Bytes(files.path() + L"\\CON.dss"), false},
        {"a way up and back", kHandOverKind, Utf16Bytes(folder + L"\\..\\memo.dss"), false},
        {"a control character", kHandOverKind, Utf16Bytes(files.path() + L"\\me\x01mo.dss"), false},
        {"a wildcard", kHandOverKind, Utf16Bytes(files.path() + L"\\*.dss"), false},
        {"an oversized message", kHandOverKind, oversized, false},
        {"no terminator", kHandOverKind, Utf16Bytes(memo, false), false},
        {"an odd byte count", kHandOverKind, memoBytes + "x", false},
        {"a second path after the terminator", kHandOverKind, memoBytes + Utf16Bytes(notes), false},
        {"only a terminator", kHandOverKind, std::string(2, '\0'), false},
        {"no bytes at all", kHandOverKind, "", false},
        {"a size without data", kHandOverKind, memoBytes, true},
        {"another kind of message", 1, memoBytes, false},
    };
    MessageBoxWatcher watcher(IDOK);
    for (const Case& c : cases) {
        COPYDATASTRUCT data{};
        data.dwData = c.kind;
        data.cbData = static_cast<DWORD>(c.bytes.size());
        data.lpData = c.noData ? nullptr : const_cast<char*>(c.bytes.data());
        EXPECT_EQ(TRUE, Send(dialog.m_hWnd, data)) << c.what << ": not dealt with";
        EXPECT_TRUE(dialog.PendingArrivals().empty())
            << c.what << ": took " << Utf8(dialog.PendingArrivals().empty() ? L"" : dialog.PendingArrivals()[0]);
    }
    PumpMessagesFor(2 * kArrivalQuietPeriod);
    EXPECT_FALSE(dialog.IsBatchRunning());
    EXPECT_EQ(0, dialog.m_sourceList.GetItemCount());
    EXPECT_EQ(0u, standIn.SdkCalls().size()) << standIn.LogText();
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
    EXPECT_EQ(kRecording, testing_support::ReadFileBytes(memo));
    EXPECT_EQ("not a recording", testing_support::ReadFileBytes(notes));
    EXPECT_EQ(std::vector<std::wstring>({L"memo.dss", L"notes.txt"}), testing_support::FileNamesIn(files.path()))
        << "files written or removed";
    EXPECT_TRUE(testing_support::FileNamesIn(folder).empty());

    // A window that was not told to take hand-overs takes none.
    CQuilletDlg plain;
    ASSERT_TRUE(plain.Create(IDD_QUILLET_DIALOG));
    EXPECT_EQ(FALSE, Send(plain.m_hWnd, HandOverMessage(memo)));
    EXPECT_TRUE(plain.PendingArrivals().empty());
    plain.DestroyWindow();

    // The same recording, handed over properly, is converted.
    EXPECT_EQ(TRUE, HandOver(memo));
    EXPECT_EQ(1u, dialog.PendingArrivals().size());
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(memo + L".wav").substr(0, 4));
    EXPECT_EQ(1, dialog.m_outputList.GetItemCount());
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
}

// More than a drop may carry, and more arriving while the first batch runs:
// successive batches, each recording once, every WAV file in one list, and
// one progress dialog at the end. The window stays open.
TEST_F(ArrivalTest, ArrivalsBeyondTheLimitAndDuringABatchFollowInTheNextBatch) {
    standIn.SetScript("export_ms = 20\n");
    std::vector<std::wstring> recordings;
    for (int i = 1; i <= 85; ++i) recordings.push_back(Recording(L"memo" + std::to_wstring(100 + i) + L".dss"));
    MessageBoxWatcher watcher(IDOK);
    for (int i = 0; i < 80; ++i) HandOver(recordings[i]);
    // A recording handed over twice is converted once.
    HandOver(recordings[0]);
    EXPECT_EQ(80u, dialog.PendingArrivals().size());
    for (int i = 0; i < 500 && !dialog.IsBatchRunning(); ++i) PumpMessagesFor(10);
    ASSERT_TRUE(dialog.IsBatchRunning()) << "no batch started by itself";
    EXPECT_EQ(75, dialog.m_sourceList.GetItemCount()) << "the first batch";
    for (int i = 80; i < 85; ++i) HandOver(recordings[i]);
    EXPECT_EQ(10u, dialog.PendingArrivals().size()) << "kept for the next batch";

    ASSERT_TRUE(WaitUntilIdle());
    for (const std::wstring& recording : recordings)
        EXPECT_EQ("RIFF", testing_support::ReadFileBytes(recording + L".wav").substr(0, 4)) << Utf8(recording);
    EXPECT_EQ(85u, Exports());
    EXPECT_EQ(10, dialog.m_sourceList.GetItemCount()) << "the last batch is listed";
    EXPECT_EQ(85, dialog.m_outputList.GetItemCount()) << "every batch's WAV files";
    EXPECT_EQ(85u, dialog.m_outputFiles.size());
    ASSERT_TRUE(dialog.m_pProgressDlg);
    EXPECT_EQ("Conversion complete", Utf8(testing_support::ControlText(dialog.m_pProgressDlg->m_hWnd, IDC_FILE_LABEL)));
    int progressDialogs = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountProgressDialogs, reinterpret_cast<LPARAM>(&progressDialogs));
    EXPECT_EQ(1, progressDialogs);
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
}

// Stop on a batch of hand-overs stops it as any batch, and the recordings
// handed over meanwhile are dropped with it; later hand-overs are taken as
// before.
TEST_F(ArrivalTest, StopDropsTheRecordingsStillWaiting) {
    standIn.SetScript("progress = 40\nprogress_ms = 100\n");
    std::vector<std::wstring> recordings;
    for (int i = 1; i <= 4; ++i) recordings.push_back(Recording(L"memo" + std::to_wstring(200 + i) + L".dss"));
    MessageBoxWatcher watcher(IDOK);
    HandOver(recordings[0]);
    HandOver(recordings[1]);
    for (int i = 0; i < 500 && !dialog.IsBatchRunning(); ++i) PumpMessagesFor(10);
    ASSERT_TRUE(dialog.IsBatchRunning()) << "no batch started by itself";
    HandOver(recordings[2]);
    ASSERT_EQ(1u, dialog.PendingArrivals().size());
    PumpMessagesFor(300);
    ASSERT_TRUE(dialog.m_pProgressDlg);
    testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_STOP);
    PumpMessagesFor(100);
    // Handed over after the stop, while the stopped batch ends: dropped too.
    HandOver(recordings[3]);
    ASSERT_TRUE(WaitUntilIdle(20000));
    PumpMessagesFor(2 * kArrivalQuietPeriod);
    EXPECT_FALSE(dialog.IsBatchRunning()) << "a batch followed the stopped one";
    EXPECT_EQ(1u, Exports()) << "only the first export began";
    for (const std::wstring& recording : recordings)
        EXPECT_FALSE(testing_support::FileExists(recording + L".wav")) << Utf8(recording);
    EXPECT_EQ("Conversion stopped", Utf8(testing_support::ControlText(dialog.m_pProgressDlg->m_hWnd, IDC_FILE_LABEL)));

    // The next hand-over is converted as usual.
    standIn.SetScript("");
    HandOver(recordings[1]);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_TRUE(testing_support::FileExists(recordings[1] + L".wav"));
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
}

}  // namespace

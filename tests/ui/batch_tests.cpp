// A batch conversion through the main window, end to end against the SDK
// stand-in: the WAV files, the converted-files list, the progress dialog,
// and what the window does when the user acts while the batch runs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "comkit/ComPtr.h"
#include "convert/SdkResultMessage.h"
#include "res/resource.h"
#include "tests/harness/DropFiles.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/DataObjectFixture.h"
#include "tests/ui/TestReceivedFolder.h"
#include "ui/QuilletDlg.h"

using testing_support::MessageBoxWatcher;
using testing_support::PumpMessagesFor;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

// The literal is split after \x02 because d is a hex digit and would otherwise be read as part of
// the escape. The length 4 is passed with it, and the 400 bytes after it bring the recording to
// 404 bytes.
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');
// 1.5 megabytes with the 44 bytes of the WAV header.
const std::string kOneAndAHalfMegabytes = "wav_bytes = 1572820\n";

// Comparing whole lists as one string makes a failed expectation print both lists in full. Two
// items a and b give "[a | b]", and the brackets keep an empty list visible as "[]".
std::string Join(const std::vector<std::wstring>& items) {
    std::string text;
    for (const std::wstring& item : items) text += (text.empty() ? "" : " | ") + Utf8(item);
    return "[" + text + "]";
}

// Where the bar stood each time the label named a new file: the file starts.
std::vector<int>* g_barAtStarts = nullptr;
// Every position the bar was given, with the file under way (from 0).
struct BarMove {
    // Taken as the number of file starts seen so far less one, so it follows the order in which
    // the label named the files, not the order of the source list.
    size_t file;
    int position;
};
// Both pointers are globals because a hook procedure is given no context of its own. They point
// into the running fixture from SetUp to TearDown and are null otherwise, which switches the
// recording off.
std::vector<BarMove>* g_barMoves = nullptr;

// Runs for messages sent to windows of the test's thread, before the window procedure gets them.
// The bar can therefore be read as it stood when the label was about to change. Posted messages do
// not come through this kind of hook, so the recording relies on the label and the bar being
// driven by sent ones.
LRESULT CALLBACK RecordFileStarts(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The code is checked first because lParam may be read as a CWPSTRUCT only for HC_ACTION.
    // Windows are told apart by control id alone, so the first progress dialog and any later one
    // are recorded alike.
    if (code == HC_ACTION && g_barAtStarts && message->message == WM_SETTEXT &&
        GetDlgCtrlID(message->hwnd) == IDC_FILE_LABEL) {
        const std::wstring text = reinterpret_cast<const wchar_t*>(message->lParam);
        // Only a label with a name after the prefix counts as a start. The bare prefix and the
        // closing texts, such as "Conversion complete", are passed over.
        if (text.rfind(L"Converting: ", 0) == 0 && text != L"Converting: ") {
            // The bar is looked up as a sibling of the label, so the position belongs to the
            // dialog whose text changes. The query is itself a sent message, but PBM_GETPOS meets
            // neither condition here and so records nothing.
            HWND bar = GetDlgItem(GetParent(message->hwnd), IDC_PROGRESS_BAR);
            g_barAtStarts->push_back(static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
        }
    }
    // Moves before the first file start are dropped: with no start recorded, size() - 1 would wrap
    // around to a huge index. After two starts a move is filed under file 1. The position is the
    // one asked for in wParam, not one read back from the control.
    if (code == HC_ACTION && g_barMoves && g_barAtStarts && !g_barAtStarts->empty() &&
        message->message == PBM_SETPOS && GetDlgCtrlID(message->hwnd) == IDC_PROGRESS_BAR)
        g_barMoves->push_back({g_barAtStarts->size() - 1, static_cast<int>(message->wParam)});
    // Reached on every path, also for codes the procedure must not handle, so that other hooks on
    // the thread still get the message. The first argument is ignored by Windows, hence the null.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Gives moves as file:position, for example " 0:12 0:50 1:62". Each entry brings its own leading
// space, so the text can follow a colon in a failure message directly.
std::string Describe(const std::vector<BarMove>& moves) {
    std::string text;
    for (const BarMove& move : moves) text += " " + std::to_string(move.file) + ":" + std::to_string(move.position);
    return text;
}

// A process id that can no longer be opened counts as ended. Otherwise the wait allows five
// seconds for a process that is still on its way out; one that has ended but is kept by an open
// handle is signalled already and returns at once.
bool ProcessEnded(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        PumpMessagesFor(50);
        // The pointers are set before the hook goes in, so the first message it sees already has
        // somewhere to be recorded.
        g_barAtStarts = &barAtStarts;
        g_barMoves = &barMoves;
        hook = SetWindowsHookExW(WH_CALLWNDPROC, RecordFileStarts, nullptr, GetCurrentThreadId());
    }
    // The order matters: a batch still running is waited for while its window exists, the hook is
    // removed before its targets are cleared, and the last pump lets messages left by the
    // destroyed window drain before the members go.
    void TearDown() override {
        WaitForBatch();
        UnhookWindowsHookEx(hook);
        g_barAtStarts = nullptr;
        g_barMoves = nullptr;
        dialog.DestroyWindow();
        PumpMessagesFor(50);
    }

    std::wstring Recording(const std::wstring& name) {
        const std::wstring path = standIn.dir() + L"\\" + name;
        testing_support::WriteFileBytes(path, kRecording);
        return path;
    }
    void Drop(const std::vector<std::wstring>& paths) { testing_support::SendDrop(dialog.m_sourceList.m_hWnd, paths); }
    // Sends the command straight to the dialog instead of pressing the button. The handler is
    // therefore reached even while the button is disabled, and it has returned by the time this
    // does.
    void Command(int id) {
        SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog.m_hWnd, id)));
    }
    // The records are cleared before the press because the first label and bar messages can come
    // with it. The wait for the batch to show as running is about a second (200 rounds of 5 ms)
    // and ends without a verdict, so a test that needs a running batch must assert it. A batch
    // over too quickly to be seen just uses up the wait.
    void Start() {
        barAtStarts.clear();
        barMoves.clear();
        testing_support::PressButton(dialog.m_hWnd, IDOK);
        for (int i = 0; i < 200 && !dialog.IsBatchRunning(); ++i) PumpMessagesFor(5);
    }
    // Pumps rather than sleeps, since the batch needs this thread's messages to get on. The limit
    // counts 10 ms a round, not the clock, so rounds that take longer stretch it. The last 50 ms
    // let messages from the end of the batch arrive before a test looks at the window; false means
    // the batch still runs.
    bool WaitForBatch(DWORD timeoutMs = 60000) {
        for (DWORD waited = 0; dialog.IsBatchRunning() && waited < timeoutMs; waited += 10) PumpMessagesFor(10);
        PumpMessagesFor(50);
        return !dialog.IsBatchRunning();
    }
    // Reads what the control displays, in display order, as "name size". This can differ from the
    // order of the records, which OutputPaths gives.
    std::vector<std::wstring> Rows(const CListCtrl& list) const {
        std::vector<std::wstring> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, 0) + L" " + list.GetItemText(i, 1));
        return rows;
    }
    std::vector<std::wstring> SourcePaths() const {
        std::vector<std::wstring> paths;
        for (const auto& source : dialog.m_sourceFiles) paths.push_back(source->m_strPath);
        return paths;
    }
    // Reads the records behind the list in their stored order, which is the order of conversion
    // even where the rows are shown sorted by name.
    std::vector<std::wstring> OutputPaths() const {
        std::vector<std::wstring> paths;
        for (const auto& output : dialog.m_outputFiles) paths.push_back(output->m_strPath);
        return paths;
    }
    // Adds one for each logged call whose method is ExportFile, the comparison counting as 0 or 1.
    // ClearLog starts the count afresh, which lets a test count the exports of one batch alone.
    size_t Exports() const {
        size_t count = 0;
        for (const auto& call : standIn.SdkCalls()) count += call.method == "ExportFile";
        return count;
    }
    // Takes a window handle instead of using m_pProgressDlg, because that pointer moves on to the
    // newer dialog, or becomes null, while a test may still hold the earlier window.
    std::string ProgressState(HWND progress) const {
        return Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL)) + ", bar " +
               std::to_string(SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0)) + ", Done " +
               (IsWindowEnabled(GetDlgItem(progress, IDC_DONE)) ? "enabled" : "disabled");
    }

    // Declared before the dialog so that it is destroyed after it: members go in reverse order,
    // and the window must not outlive the SDK it works against.
    SdkStandIn standIn{L"batch"};
    CQuilletDlg dialog;
    std::vector<int> barAtStarts;
    std::vector<BarMove> barMoves;
    HHOOK hook = nullptr;
};

TEST_F(BatchTest, FourRecordingsBecomeFourListedWavFilesAndASecondBatchReplacesTheRows) {
    standIn.SetScript(kOneAndAHalfMegabytes);
    // Dropped out of name order and with both extensions in mixed case, so that the order of
    // conversion and the sorted order of the rows cannot be mistaken for each other below.
    const std::vector<std::wstring> sources = {Recording(L"memo04.dss"), Recording(L"memo02.DS2"),
                                               Recording(L"memo01.dss"), Recording(L"memo03.ds2")};
    Drop(sources);
    MessageBoxWatcher watcher(IDOK);

    Start();
    ASSERT_TRUE(dialog.IsBatchRunning());
    // Kept now because the second batch puts a new dialog into m_pProgressDlg while this window
    // stays open.
    HWND firstProgress = dialog.m_pProgressDlg ? dialog.m_pProgressDlg->m_hWnd : nullptr;
    ASSERT_TRUE(firstProgress);
    ASSERT_TRUE(WaitForBatch());

    for (const std::wstring& source : sources)
        EXPECT_TRUE(testing_support::FileExists(source + L".wav")) << Utf8(source);
    // The bar must already stand at the finished share when the label names the next file: after
    // one of four that is 100 * 1 / 4 = 25. The creep alone would leave it at 20, the target
    // CreepTargets expects for the first of four.
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), barAtStarts);
    // The rows come sorted by name, although memo04.dss was dropped and converted first.
    EXPECT_EQ(Join({L"memo01.dss.wav 1.50", L"memo02.DS2.wav 1.50", L"memo03.ds2.wav 1.50", L"memo04.dss.wav 1.50"}),
              Join(Rows(dialog.m_outputList)));
    std::vector<std::wstring> expectedOutputs;
    for (const std::wstring& source : sources) expectedOutputs.push_back(source + L".wav");
    EXPECT_EQ(Join(expectedOutputs), Join(OutputPaths())) << "records in conversion order";
    EXPECT_EQ(Join(sources), Join(SourcePaths())) << "the source list is left as it was";
    EXPECT_EQ(4, dialog.m_sourceList.GetItemCount());
    EXPECT_EQ("Conversion complete, bar 100, Done enabled", ProgressState(firstProgress));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
    // KillTimer succeeds only for a timer that exists, so a failure here shows that the batch has
    // already removed its own.
    EXPECT_FALSE(KillTimer(dialog.m_hWnd, kProgressTimerId)) << "the progress timer still runs";
    EXPECT_EQ(0u, watcher.Count());

    // Again: the outputs exist now and are left alone, the rows replaced.
    standIn.ClearLog();
    Start();
    ASSERT_TRUE(WaitForBatch());
    ASSERT_TRUE(dialog.m_pProgressDlg);
    // Comparing handles is sound because the first window still exists, so its handle cannot have
    // been given to the new one.
    EXPECT_NE(firstProgress, dialog.m_pProgressDlg->m_hWnd) << "a second progress dialog";
    EXPECT_TRUE(IsWindow(firstProgress)) << "the first one stays until its Done";
    // Nothing is exported again for files whose WAV is already there, yet each still gets a row:
    // four rows, neither eight nor none.
    EXPECT_EQ(0u, Exports());
    EXPECT_EQ(4, dialog.m_outputList.GetItemCount());
    EXPECT_EQ(4u, dialog.m_outputFiles.size());

    testing_support::PressButton(firstProgress, IDC_DONE);
    PumpMessagesFor(200);
    EXPECT_FALSE(IsWindow(firstProgress));
    EXPECT_TRUE(dialog.m_pProgressDlg) << "closing the old dialog leaves the newer one";
}

// Every failed recording brings one box with the text for its result code and a row of size 0.00.
// Because no WAV file is left behind, the second case can export the same two recordings again
// without any cleaning up.
TEST_F(BatchTest, AFailingFileStillGetsItsRowAndLeavesNoPartialWav) {
    const struct {
        const char* script;
        HRESULT code;
    } cases[] = {
        {"export = 0x80040305\n", static_cast<HRESULT>(0x80040305)},
        // Half of a 1.5-megabyte file is written, then the disk is full.
        {"wav_bytes = 1572820\nexport_partial = 0x80040309\n", static_cast<HRESULT>(0x80040309)},
    };
    const std::vector<std::wstring> sources = {Recording(L"bad1.dss"), Recording(L"bad2.dss")};
    Drop(sources);
    for (const auto& c : cases) {
        // The second script fails halfway through the writing, so it also shows that the bytes
        // already written are removed. The first fails with nothing on disk and could not show
        // that.
        standIn.SetScript(c.script);
        MessageBoxWatcher watcher(IDOK);
        Start();
        ASSERT_TRUE(WaitForBatch()) << c.script;
        ASSERT_EQ(2u, watcher.Count()) << c.script;
        for (const auto& box : watcher.Boxes()) EXPECT_EQ(Utf8(SdkResultMessage(c.code)), Utf8(box.text)) << c.script;
        EXPECT_EQ(Join({L"bad1.dss.wav 0.00", L"bad2.dss.wav 0.00"}), Join(Rows(dialog.m_outputList))) << c.script;
        for (const std::wstring& source : sources)
            EXPECT_FALSE(testing_support::FileExists(source + L".wav")) << c.script << Utf8(source);
    }
}

// A complete batch runs first so that there is a progress dialog, a row and an output record to
// compare with. The refused batch must leave all three untouched, which an empty window could not
// prove.
TEST_F(BatchTest, AReadOnlyFileStopsTheBatchBeforeAnythingHappens) {
    standIn.SetScript(kOneAndAHalfMegabytes);
    const std::wstring first = Recording(L"first.dss");
    Drop({first});
    Start();
    ASSERT_TRUE(WaitForBatch());
    ProgressDialog* const earlier = dialog.m_pProgressDlg;
    const std::string rowsBefore = Join(Rows(dialog.m_outputList));

    const std::wstring locked = Recording(L"locked.dss");
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    Drop({first, locked, Recording(L"other.dss")});
    standIn.ClearLog();
    MessageBoxWatcher watcher(IDOK);
    // Start is not used here: it waits for a running batch, and this one must never run. The loop
    // waits up to about ten seconds for the warning instead, and the pump after it would let a
    // second box or a late batch show itself.
    testing_support::PressButton(dialog.m_hWnd, IDOK);
    for (int i = 0; i < 1000 && watcher.Count() == 0; ++i) PumpMessagesFor(10);
    PumpMessagesFor(200);
    ASSERT_EQ(1u, watcher.Count());
    // Windows refuses to delete a read-only file, so the attribute is taken off once the warning
    // has been seen.
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

    const auto box = watcher.Boxes()[0];
    EXPECT_EQ(Utf8(kReadOnlyWarning), Utf8(box.text));
    EXPECT_STREQ("warning", testing_support::BoxIconName(box.icon));
    EXPECT_FALSE(dialog.IsBatchRunning());
    EXPECT_EQ(earlier, dialog.m_pProgressDlg) << "no new progress dialog";
    EXPECT_EQ(rowsBefore, Join(Rows(dialog.m_outputList)));
    EXPECT_EQ(Join({first + L".wav"}), Join(OutputPaths()));
    // The log was cleared after the first batch, so an empty one means that the check comes before
    // any call into the SDK, also for the recordings that could have been converted.
    EXPECT_EQ(0u, standIn.SdkCalls().size());
    EXPECT_FALSE(testing_support::FileExists(locked + L".wav"));
}

// The batch has to outlast all the actions. Their fixed pumps alone take 4 * 250 + 3 * 150 = 1450
// ms after the first 300, with the time for the boxes on top, which is why each export is slowed
// down. A new action may need a longer export_ms.
TEST_F(BatchTest, WhileItRunsTheListsStayAndTheWindowStaysOpen) {
    standIn.SetScript(kOneAndAHalfMegabytes + "export_ms = 1500\n");
    const std::vector<std::wstring> sources = {Recording(L"a.dss"), Recording(L"b.dss"), Recording(L"c.dss")};
    Drop(sources);
    MessageBoxWatcher watcher(IDOK);
    Start();
    ASSERT_TRUE(dialog.IsBatchRunning());
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    PumpMessagesFor(300);

    struct Action {
        const char* what;
        std::function<void()> act;
        // True expects the box with kBatchRunningMessage, false expects that the action is ignored
        // without any box. Either way the lists and the batch must come out unchanged.
        bool refusedWithMessage;
    };
    // An attachment dropped through OLE: refused before anything is written.
    const std::wstring received = standIn.dir() + L"\\Received";
    // The folder does not exist yet, so its mere existence after the actions would show that a
    // refused drop had written something.
    ui_testing::SetReceivedFolder(received);
    // Plays the part of OLE towards the window's drop target: enter with the button held, then
    // drop with it released. An ASSERT in here leaves only this lambda, not the test; the missing
    // message then fails the check in the loop.
    auto dropAttachment = [&] {
        ui_testing::Offer offer;
        offer.hasVirtualFiles = true;
        offer.files = {ui_testing::OfferedFile{L"late.dss", "\x02" "dss"}};
        std::vector<std::string> unexpected;
        comkit::ComPtr<IDataObject> data;
        *data.Receive() = ui_testing::MakeDataObject(offer, &unexpected);
        IDropTarget* target = dialog.m_dropTarget.target();
        ASSERT_NE(nullptr, target);
        const POINTL point{10, 10};
        DWORD effect = DROPEFFECT_COPY;
        target->DragEnter(data.get(), MK_LBUTTON, point, &effect);
        // The effect goes in and out: DragEnter may have replaced it with its answer, so Drop is
        // offered a copy anew.
        effect = DROPEFFECT_COPY;
        target->Drop(data.get(), 0, point, &effect);
    };
    // The last three go through Command, so their handlers are reached even though Open and Clear
    // are disabled during a batch. Disabling the buttons is thus not the only thing these cases
    // test.
    const std::vector<Action> actions = {
        {"close box", [&] { testing_support::PressCloseBox(dialog.m_hWnd); }, true},
        {"Esc on the main window", [&] { Command(IDCANCEL); }, true},
        {"drop", [&] { Drop({Recording(L"late.dss")}); }, true},
        {"an attachment dropped through OLE", dropAttachment, true},
        {"Clear", [&] { Command(IDC_CLEAR); }, false},
        {"Start Conversion", [&] { Command(IDOK); }, false},
        {"Open", [&] { Command(IDC_OPEN); }, false},
    };
    for (const Action& action : actions) {
        watcher.Clear();
        action.act();
        PumpMessagesFor(150);
        if (action.refusedWithMessage) {
            // The box may come up some time after the action has returned, so it is waited for up
            // to about five seconds. The further 100 ms let it be answered before the state is
            // checked.
            for (int i = 0; i < 500 && watcher.Count() == 0; ++i) PumpMessagesFor(10);
            PumpMessagesFor(100);
            const std::wstring shown = watcher.Count() ? watcher.Boxes()[0].text : L"(no message)";
            EXPECT_EQ(Utf8(kBatchRunningMessage), Utf8(shown)) << action.what;
        } else {
            EXPECT_EQ(0u, watcher.Count()) << action.what;
        }
        EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd)) << action.what;
        EXPECT_EQ(Join(sources), Join(SourcePaths())) << action.what;
        EXPECT_EQ(3, dialog.m_sourceList.GetItemCount()) << action.what;
        // If the batch were over, a missing refusal would be correct behaviour. This check tells a
        // test that ran too slowly from a window that failed to refuse.
        EXPECT_TRUE(dialog.IsBatchRunning()) << action.what << ": the batch ended too soon for this test";
    }
    EXPECT_FALSE(testing_support::FileExists(received)) << "a refused drop wrote into the received folder";
    ui_testing::SetReceivedFolder(L"");
    EXPECT_EQ(progress, dialog.m_pProgressDlg->m_hWnd) << "no second batch";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_OPEN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_CLEAR)));

    // Esc on the progress dialog closes it; the batch goes on without it.
    watcher.Clear();
    // Esc is meant for the active window. If it went to the main window, that would refuse to
    // close with a box, which the count below would catch.
    SetActiveWindow(progress);
    testing_support::PressEscape(progress);
    PumpMessagesFor(200);
    EXPECT_EQ(0u, watcher.Count()) << "Esc reached the main window instead";
    EXPECT_FALSE(IsWindow(progress));
    // A closed dialog must also clear the pointer, since the batch goes on and would otherwise
    // report its progress to a window that is gone.
    EXPECT_EQ(nullptr, dialog.m_pProgressDlg);

    ASSERT_TRUE(WaitForBatch());
    for (const std::wstring& source : sources)
        EXPECT_TRUE(testing_support::FileExists(source + L".wav")) << Utf8(source);
    EXPECT_EQ(Join({L"a.dss.wav 1.50", L"b.dss.wav 1.50", L"c.dss.wav 1.50"}), Join(Rows(dialog.m_outputList)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_OPEN)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDC_CLEAR)));
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));

    // Once it is over the window closes as before.
    watcher.Clear();
    Command(IDCANCEL);
    PumpMessagesFor(100);
    EXPECT_EQ(0u, watcher.Count());
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

// Except for the first of 25, the expected targets are the whole percent at the file's end less 5:
// for the second of three, 100 * 2 / 3 gives 66, and 66 - 5 = 61. For the first of 25 that would
// be 4 - 5 = -1, and the expected target is 95.
TEST_F(BatchTest, CreepTargets) {
    struct Case {
        size_t total;
        std::vector<LONG> targets;
    };
    const std::vector<Case> cases = {
        {1, {95}}, {3, {28, 61, 95}}, {4, {20, 45, 70, 95}}, {25, {95, 3, 7}}};
    for (const Case& c : cases)
        for (size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(c.targets[i], CreepTarget(i, c.total)) << "file " << i << " of " << c.total;

    // The share after these files lands just below a whole number in double
    // precision (29/100 is 28.999...), so it truncates to the number below.
    const struct {
        size_t index;
        size_t total;
        LONG target;
    } belowWhole[] = {{28, 100, 23}, {56, 100, 51}, {57, 100, 52}, {28, 50, 52}, {57, 200, 23}, {86, 300, 23}};
    // The file at index 28 of 100 ends at 29 percent, which truncates to 28 and gives 28 - 5 = 23.
    // Exact integer arithmetic would give 24, so changing how the share is computed shows up here.
    for (const auto& c : belowWhole)
        EXPECT_EQ(c.target, CreepTarget(c.index, c.total)) << "file " << c.index << " of " << c.total;
}

// The second of five recordings makes the SDK fault, or hang: its helper is
// ended, the batch goes on in a new one and the window stays. The other four
// are converted and listed, the second has its row and one box naming it,
// nothing partial is left, and no record waits for a later start.
TEST_F(BatchTest, ARecordingThatEndsTheSdkCostsThatRecordingOnly) {
    const struct {
        const char* label;
        const char* script;
        std::string told;
    } cases[] = {
        {"faults", "export_fault = 1024\nexport_fault_on = memo02.dss\n",
         "The audio SDK stopped while converting the recording \"memo02.dss\". The recording may be damaged. No WAV "
         "file was written for it."},
        {"hangs", "export_hang_on = memo02.dss\n",
         "The audio SDK made no headway on the recording \"memo02.dss\" for 3 seconds and was ended. No WAV file "
         "was written for it."},
    };
    std::vector<std::wstring> sources;
    for (const wchar_t* name : {L"memo01.dss", L"memo02.dss", L"memo03.dss", L"memo04.dss", L"memo05.dss"})
        sources.push_back(Recording(name));
    Drop(sources);
    // The 3 is the number of seconds without headway after which a helper is ended. It keeps the
    // hanging case short and appears in that case's expected text, so the two must change
    // together.
    dialog.StartSdkHelper(3);
    for (const auto& c : cases) {
        // Records left by the case before would be mistaken for this one's in the check below.
        testing_support::RemoveExportRecords();
        // A recording whose WAV file exists is not exported again, so without this the second case
        // would convert only memo02.dss.
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        standIn.SetScript(c.script);
        MessageBoxWatcher watcher(IDOK);
        Start();
        ASSERT_TRUE(WaitForBatch()) << c.label;
        ASSERT_EQ(1u, watcher.Count()) << c.label;
        EXPECT_EQ(c.told, Utf8(watcher.Boxes()[0].text)) << c.label;
        EXPECT_STREQ(testing_support::BoxIconName(testing_support::BoxIcon::Warning),
                     testing_support::BoxIconName(watcher.Boxes()[0].icon));
        EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << c.label;
        EXPECT_EQ(Join({L"memo01.dss.wav 0.01", L"memo02.dss.wav 0.00", L"memo03.dss.wav 0.01",
                        L"memo04.dss.wav 0.01", L"memo05.dss.wav 0.01"}),
                  Join(Rows(dialog.m_outputList)))
            << c.label;
        // Index 1 is memo02.dss, the one recording that must have no WAV file.
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(i != 1, testing_support::FileExists(sources[i] + L".wav")) << c.label << " " << i;
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << c.label;
        EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty()) << c.label;
        if (dialog.m_pProgressDlg) testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_DONE);
    }
}

}  // namespace

namespace {

// The bar follows the SDK's reports: (recordings done + this one's share) /
// recordings. What the SDK reports cannot send it back or past the end of
// the recording under way, and reports it cannot follow leave the creep.
TEST_F(BatchTest, TheBarFollowsTheSdksReports) {
    // Each export first reports 0 of its total (the helper passes on nothing
    // in an export's first moments), then its steps 300 ms apart.
    const struct {
        const char* label;
        std::string script;
        size_t recordings;
        // Positions the bar must take while file i converts; each may come
        // out one lower, where the share lands just below a whole percent.
        std::vector<std::vector<int>> mustShow;
    } cases[] = {
        {"five even reports each", "progress_values = 4096:0 4096:819 4096:1638 4096:2457 4096:3276 4096:4096\n", 3,
         {{6, 13, 20, 26, 33}, {40, 46, 53, 60, 66}, {73, 80, 86, 93, 100}}},
        // 1/4, then more than the total, then less again and a new total.
        {"unruly reports", "progress_values = 4096:0 4096:1024 4096:9000 4096:2048 8192:1000\n", 2, {{12, 50}, {62, 100}}},
        // No total: nothing to follow, so the timer's creep goes on.
        {"reports without a total", "progress_values = 0:0 0:100 0:5000 0:0 0:0 0:0 0:0 0:0 0:0 0:0\n", 1, {{1, 2}}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> sources;
        for (size_t i = 0; i < c.recordings; ++i) {
            const std::wstring source = Recording(L"bar" + std::to_wstring(i) + L".dss");
            // The cases share the names bar0.dss and up. A WAV file left by the case before would
            // keep the export, and with it the reports, from happening.
            DeleteFileW((source + L".wav").c_str());
            sources.push_back(source);
        }
        // The expected positions are shares of this case's own count, so they hold only if the
        // drop replaces the recordings of the case before.
        Drop(sources);
        standIn.SetScript(c.script + "progress_ms = 300\n");
        Start();
        ASSERT_TRUE(WaitForBatch()) << c.label;
        const std::string moves = Describe(barMoves);
        // Set once for each case and not for each file, so a step back at the change from one file
        // to the next is caught as well.
        int before = 0;
        for (const BarMove& move : barMoves) {
            EXPECT_LE(before, move.position) << c.label << ": the bar went back:" << moves;
            // Whole percent at the end of the file: with three recordings, file 0 may reach 33 and
            // file 1 may reach 66.
            const int end = static_cast<int>(100 * (move.file + 1) / c.recordings);
            EXPECT_LE(move.position, end) << c.label << ": past the end of file " << move.file << ":" << moves;
            before = move.position;
        }
        for (size_t file = 0; file < c.mustShow.size(); ++file)
            for (int position : c.mustShow[file]) {
                const bool shown = std::any_of(barMoves.begin(), barMoves.end(), [&](const BarMove& move) {
                    // The report 2457 of 4096 in the first of three is 100 * 0.59985 / 3 = 19.995,
                    // which truncates to 19 where the table says 20. The file must match too, so
                    // the same number shown during another recording does not count.
                    return move.file == file && (move.position == position || move.position == position - 1);
                });
                EXPECT_TRUE(shown) << c.label << ": file " << file << " never showed " << position << ":" << moves;
            }
        if (dialog.m_pProgressDlg) testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_DONE);
    }
}

// Stop ends the batch: the export under way is cancelled (or its helper
// ended when the SDK ignores the cancel), nothing more starts, what was
// converted stays and is listed, and the dialog says so with Done enabled.
TEST_F(BatchTest, StopEndsTheBatchAndKeepsWhatWasConverted) {
    enum class When { DuringSecond, WhileFirstsBoxIsShown };
    // Reports 0, then twenty steps from 200 to 4000 of 4096, 200 ms apart. That makes about four
    // seconds for each export, enough for Stop to fall well inside the second one.
    const std::string slowExport = "progress_values = 4096:0" + [] {
        std::string steps;
        for (int i = 1; i <= 20; ++i) steps += " 4096:" + std::to_string(i * 200);
        return steps;
    }() + "\nprogress_ms = 200\n";
    const struct {
        const char* label;
        std::string script;
        When when;
        // A recording that was cancelled gets no row, while one that failed before the stop keeps
        // its row, as stop0.dss does in the last case.
        std::vector<std::wstring> rows;  // names in the converted-files list
        bool firstConverted;
    } cases[] = {
        {"in the middle of the second", slowExport, When::DuringSecond, {L"stop0.dss.wav"}, true},
        {"against an SDK that ignores the cancel", "export_hang_on = stop1.dss\n", When::DuringSecond,
         {L"stop0.dss.wav"}, true},
        // The first fails and its box waits: Stop comes between two exports.
        {"while the first one's box is shown", "export_fault = 1024\nexport_fault_on = stop0.dss\n",
         When::WhileFirstsBoxIsShown, {L"stop0.dss.wav"}, false},
    };
    std::vector<std::wstring> sources;
    for (const wchar_t* name : {L"stop0.dss", L"stop1.dss", L"stop2.dss"}) sources.push_back(Recording(name));
    Drop(sources);
    for (const auto& c : cases) {
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        standIn.SetScript(c.script);
        MessageBoxWatcher watcher(IDOK);
        HWND progress = nullptr;
        // Posted, so the press returns at once and does not wait for the window to deal with it.
        // The handle is captured by reference because the window exists only after Start, while
        // the lambda is handed to the watcher before that.
        auto pressStop = [&progress] {
            PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(progress, IDC_STOP)));
        };
        if (c.when == When::WhileFirstsBoxIsShown)
            watcher.SetAnswerer([&](const testing_support::SeenMessageBox&) {
                pressStop();
                // Holds back the answer so that the box is still up while the window takes the
                // posted Stop. An immediate answer could let the second export begin first.
                Sleep(500);
                return IDOK;
            });
        Start();
        ASSERT_NE(nullptr, dialog.m_pProgressDlg) << c.label;
        progress = dialog.m_pProgressDlg->m_hWnd;
        DWORD helper = 0;
        if (c.when == When::DuringSecond) {
            // Waits up to about thirty seconds for the label to name the second recording. The 600
            // ms that follow give its export time to get going, so that Stop meets an export and
            // not the gap before it.
            for (int i = 0; i < 3000 && testing_support::ControlText(progress, IDC_FILE_LABEL) != L"Converting: stop1.dss";
                 ++i)
                PumpMessagesFor(10);
            PumpMessagesFor(600);
            // Read before the stop, because afterwards the window no longer knows the helper and
            // reports 0. In the case with the box it stays 0 and the check on the process is
            // passed over.
            helper = dialog.m_helpers.First().ProcessId();
            ASSERT_TRUE(dialog.IsBatchRunning()) << c.label << ": over before Stop";
            // Twice, as an impatient user does: one stop.
            pressStop();
            pressStop();
        }
        const ULONGLONG stopped = GetTickCount64();
        ASSERT_TRUE(WaitForBatch(20000)) << c.label;
        if (c.when == When::DuringSecond) {
            // Covers the hanging SDK as well: there the cancel has no effect, and the batch can
            // end in time only if the helper is ended.
            EXPECT_GT(10000u, GetTickCount64() - stopped) << c.label << ": the stop took too long";
        }

        EXPECT_EQ(c.firstConverted, testing_support::FileExists(sources[0] + L".wav")) << c.label;
        for (size_t i = 1; i < sources.size(); ++i)
            EXPECT_FALSE(testing_support::FileExists(sources[i] + L".wav")) << c.label << " " << Utf8(sources[i]);
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << c.label;
        std::vector<std::wstring> names;
        for (int i = 0; i < dialog.m_outputList.GetItemCount(); ++i) names.push_back(dialog.m_outputList.GetItemText(i, 0));
        EXPECT_EQ(Join(c.rows), Join(names)) << c.label;
        EXPECT_EQ(0u, dialog.m_helpers.First().ProcessId()) << c.label << ": the helper was kept";
        if (helper) {
            EXPECT_TRUE(ProcessEnded(helper)) << c.label << ": helper " << helper << " still runs";
        }
        // The bar stays where the stop found it: past the first, short of the second's end.
        const int bar = static_cast<int>(SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0));
        // One of three done is 33 percent and the end of the second is 66. A failed first
        // recording counts as done, so the range also holds for the case with the box.
        EXPECT_TRUE(bar >= 33 && bar < 66) << c.label << ": bar " << bar;
        EXPECT_EQ("Conversion stopped", Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL))) << c.label;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(progress, IDC_DONE))) << c.label;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(progress, IDC_STOP))) << c.label;
        EXPECT_EQ(c.when == When::WhileFirstsBoxIsShown ? 1u : 0u, watcher.Count()) << c.label;
        testing_support::PressButton(progress, IDC_DONE);
    }

    // Stop once the batch is over does nothing: the next batch runs whole.
    standIn.SetScript("");
    // With all the WAV files gone this batch has three real exports, so the files checked at the
    // end can come only from it.
    for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
    Start();
    ASSERT_TRUE(WaitForBatch()) << "after the stops";
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    // The label must go on saying "Conversion complete": a stop that comes too late may not
    // rewrite the result.
    testing_support::PressButton(progress, IDC_STOP);
    PumpMessagesFor(100);
    EXPECT_EQ("Conversion complete", Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL)));
    for (const std::wstring& source : sources) EXPECT_TRUE(testing_support::FileExists(source + L".wav")) << Utf8(source);
}

// Once Stop is pressed the main window closes at once, even while the SDK
// makes the stop wait; nothing asks the user to wait.
TEST_F(BatchTest, AStoppedBatchLetsTheWindowCloseAtOnce) {
    standIn.SetScript("export_hang_on = close0.dss\n");
    Drop({Recording(L"close0.dss"), Recording(L"close1.dss")});
    MessageBoxWatcher watcher(IDOK);
    Start();
    PumpMessagesFor(300);
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    testing_support::PressButton(progress, IDC_STOP);
    PumpMessagesFor(100);
    testing_support::PressCloseBox(dialog.m_hWnd);
    PumpMessagesFor(300);
    // Without this the test could pass for the wrong reason: once the batch was over, the window
    // would be free to close anyway.
    EXPECT_TRUE(dialog.IsBatchRunning()) << "the SDK's stop should still be under way";
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd)) << "the window waited for the batch";
    EXPECT_FALSE(IsWindowVisible(progress));
    // The hidden window still has a batch to finish. The wait shows that closing does not leave it
    // hanging, and the checks after it that the window does not come back and that close1.dss was
    // never converted.
    ASSERT_TRUE(WaitForBatch(20000));
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
    EXPECT_FALSE(testing_support::FileExists(standIn.dir() + L"\\close0.dss.wav"));
    EXPECT_FALSE(testing_support::FileExists(standIn.dir() + L"\\close1.dss.wav"));
}

// The taskbar button as the shell's taskbar sees it: every call recorded;
// a call the button has no business making fails the test.
class RecordingTaskbar : public ITaskbarList3 {
public:
    std::vector<std::string> calls;
    // Has to be set before the object is attached; every recorded call is compared with it.
    HWND expectedWindow = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The three taskbar interfaces derive from one another in a single line, so one pointer
        // serves for all of them. As COM requires, success adds a reference and failure sets the
        // result to null.
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override {
        EXPECT_EQ(expectedWindow, window);
        // Summary takes this text apart again, relying on the "value " prefix and on the slash
        // after the number, so the two have to change together.
        calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) override {
        EXPECT_EQ(expectedWindow, window);
        const char* name = state == TBPF_NOPROGRESS ? "none"
                           : state == TBPF_NORMAL   ? "normal"
                           : state == TBPF_ERROR    ? "error"
                                                    : "other";
        calls.push_back(std::string("state ") + name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return Unexpected("HrInit"); }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Unexpected("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Unexpected("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Unexpected("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Unexpected("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override {
        return Unexpected("MarkFullscreenWindow");
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Unexpected("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Unexpected("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Unexpected("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Unexpected("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return Unexpected("ThumbBarAddButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return Unexpected("ThumbBarUpdateButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override {
        return Unexpected("ThumbBarSetImageList");
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Unexpected("SetOverlayIcon"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override {
        return Unexpected("SetThumbnailTooltip");
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Unexpected("SetThumbnailClip"); }

    ULONG Refs() const { return m_refs; }

private:
    // Records a failure without ending the test, and returns an error so that the caller sees the
    // call as refused. The rest of the sequence is still checked.
    HRESULT Unexpected(const char* method) {
        ADD_FAILURE() << "unexpected taskbar call " << method;
        return E_NOTIMPL;
    }
    ULONG m_refs = 1;
};

// The calls with each run of values as one "values" (how many depends on
// the creep's timing); the last value in lastValue.
std::string Summary(const std::vector<std::string>& calls, int& lastValue) {
    std::string text;
    // A first of -1 means that no run of values is open. Only first is reset between runs; last is
    // kept, so the values may not fall across a change of state either.
    int first = -1, last = -1;
    auto flush = [&] {
        if (first < 0) return;
        text += " values,";
        first = -1;
    };
    for (const std::string& call : calls) {
        if (call.rfind("value ", 0) == 0) {
            // The text after the prefix is, for example, 40/100, and stoi stops at the slash and
            // gives 40.
            const int value = std::stoi(call.substr(6));
            EXPECT_NE(std::string::npos, call.find("/100")) << call;
            EXPECT_LE(last, value) << "the taskbar's bar went back: " << call;
            if (first < 0) first = value;
            last = value;
            continue;
        }
        flush();
        text += " " + call + ",";
    }
    // Closes a run that no state call has ended, so values after the last state show up in the
    // summary instead of vanishing.
    flush();
    lastValue = last;
    return text;
}

// The taskbar button shows the batch: normal progress, the error state from
// the first failed recording on, no progress at the end, stopped or not.
TEST_F(BatchTest, TheTaskbarButtonShowsTheBatch) {
    std::vector<std::wstring> sources;
    for (const wchar_t* name : {L"task1.dss", L"task2.dss", L"task3.dss"}) sources.push_back(Recording(name));
    Drop(sources);
    const struct {
        const char* label;
        const char* script;
        bool stop;
        std::string calls;
        // Stopped in the first of three, the value may not pass 100 * 1 / 3 = 33.
        int lastAtMost;  // and at least, when it is 100
    } cases[] = {
        {"all converted", "", false, " state normal, values, state none,", 100},
        {"the second fails", "export_fault = 1024\nexport_fault_on = task2.dss\n", false,
         " state normal, values, state error, values, state none,", 100},
        {"stopped in the first", "progress = 40\nprogress_ms = 100\n", true, " state normal, values, state none,", 33},
    };
    for (const auto& c : cases) {
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        standIn.SetScript(c.script);
        RecordingTaskbar taskbar;
        taskbar.expectedWindow = dialog.m_hWnd;
        // Receive stores the bare pointer without adding a reference, yet the ComPtr releases one
        // when it lets go. This call supplies it, so the count runs 2 while held and 1 afterwards.
        taskbar.AddRef();
        comkit::ComPtr<ITaskbarList3> held;
        *held.Receive() = &taskbar;
        dialog.m_taskbar.Attach(dialog.m_hWnd, std::move(held));
        MessageBoxWatcher watcher(IDOK);
        Start();
        if (c.stop) {
            PumpMessagesFor(500);
            testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_STOP);
        }
        ASSERT_TRUE(WaitForBatch()) << c.label;
        // Takes the object back before it goes out of scope: the dialog lives on through all the
        // cases and would otherwise call into a dead stack object in the next batch.
        dialog.m_taskbar.Attach(dialog.m_hWnd, {});
        EXPECT_EQ(1u, taskbar.Refs()) << c.label << ": the taskbar is still held";
        int last = -1;
        EXPECT_EQ(c.calls, Summary(taskbar.calls, last)) << c.label;
        EXPECT_TRUE(last <= c.lastAtMost && (c.lastAtMost < 100 || last == 100)) << c.label << ": last value " << last << ", calls " << Join([&] {
                   std::vector<std::wstring> calls;
                   for (const std::string& call : taskbar.calls) calls.emplace_back(call.begin(), call.end());
                   return calls;
               }());
        if (dialog.m_pProgressDlg) testing_support::PressButton(dialog.m_pProgressDlg->m_hWnd, IDC_DONE);
    }
}

// Several recordings at once: the same WAV files, rows and boxes as one at a
// time, the exports overlapping, one box at a time, a bar that never goes
// back, and the counts above it.
TEST_F(BatchTest, SeveralAtOnceGiveTheRowsOfOneAtATime) {
    standIn.SetScript(
        "export_cpu_ms = 200\nprogress = 6\nprogress_ms = 60\nexport_fault = 1024\nexport_fault_on = memo3.dss\n");
    std::vector<std::wstring> sources;
    for (int i = 1; i <= 6; ++i) sources.push_back(Recording(L"memo" + std::to_wstring(i) + L".dss"));
    Drop(sources);
    std::string firstRows;
    for (const size_t parallel : {1u, 2u, 4u}) {
        const std::string label = std::to_string(parallel) + " at once";
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        dialog.StartSdkHelper(90, parallel);
        // The concurrency is worked out from the log, so each round needs one of its own.
        standIn.ClearLog();
        MessageBoxWatcher watcher(IDOK);
        std::vector<std::wstring> counts;
        Start();
        ASSERT_TRUE(dialog.m_pProgressDlg) << label;
        HWND progress = dialog.m_pProgressDlg->m_hWnd;
        // Samples the count label about every 10 ms and keeps only the changes, so a text that
        // stands for less than that can be missed. The final text is added after the loop, since
        // the batch may end between two samples.
        for (int i = 0; i < 6000 && dialog.IsBatchRunning(); ++i) {
            const std::wstring count = testing_support::ControlText(progress, IDC_RECORDING_COUNT);
            if (counts.empty() || counts.back() != count) counts.push_back(count);
            PumpMessagesFor(10);
        }
        ASSERT_TRUE(WaitForBatch()) << label;
        counts.push_back(testing_support::ControlText(progress, IDC_RECORDING_COUNT));

        const std::string rows = Join(Rows(dialog.m_outputList));
        if (firstRows.empty()) firstRows = rows;
        EXPECT_EQ(firstRows, rows) << label;
        EXPECT_EQ(6, dialog.m_outputList.GetItemCount()) << label;
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(i != 2, testing_support::FileExists(sources[i] + L".wav")) << label << " " << Utf8(sources[i]);
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << label;
        // One box, for the recording that faults, also when it was tried again.
        ASSERT_EQ(1u, watcher.Count()) << label;
        EXPECT_NE(std::wstring::npos, watcher.Boxes()[0].text.find(L"\"memo3.dss\"")) << label;
        EXPECT_EQ("Conversion complete, bar 100, Done enabled", ProgressState(progress)) << label;

        const testing_support::ExportConcurrency exports = standIn.Concurrency();
        // Fails both ways: when exports overlap with one at a time, and when they never do with
        // two or four.
        EXPECT_EQ(parallel > 1, exports.mostAtOnce > 1) << label << ": " << exports.mostAtOnce << " at once";
        int before = 0;
        for (const BarMove& move : barMoves) {
            EXPECT_LE(before, move.position) << label << ": the bar went back:" << Describe(barMoves);
            // Keeps the highest position so far, so after one step back every further position
            // below the old mark is reported too.
            before = std::max(before, move.position);
        }
        if (parallel == 1) {
            EXPECT_EQ(L"Recording 6 of 6", counts.back()) << label;
        } else {
            EXPECT_EQ(L"6 of 6 done, 0 under way", counts.back()) << label;
            bool several = false;
            // Two under way must turn up in both parallel rounds: with four at once the batch may
            // pass through it as it starts or as its last recordings finish.
            for (const std::wstring& count : counts) several = several || count.find(L"2 under way") != std::wstring::npos;
            EXPECT_TRUE(several) << label << ": never two under way, last " << Utf8(counts.back());
        }
        testing_support::PressButton(progress, IDC_DONE);
    }
    // Only the first helper lives on after a batch (and not even that one
    // when the batch's last export made it fault).
    EXPECT_GE(1u, dialog.m_helpers.ProcessIds().size());
}

// Stop with four exports under way, one of them in an SDK that ignores the
// cancel: every helper goes within moments, nothing partial is left, and
// nothing more starts.
TEST_F(BatchTest, StopEndsEveryExportUnderWay) {
    // Forty steps of 200 ms make about eight seconds an export, ending at 4000 of 4096, so none of
    // the three that do report can finish before Stop is pressed.
    std::string slowExport = "progress_values = 4096:0";
    for (int i = 1; i <= 40; ++i) slowExport += " 4096:" + std::to_string(i * 100);
    standIn.SetScript(slowExport + "\nprogress_ms = 200\nexport_hang_on = run2.dss\n");
    std::vector<std::wstring> sources;
    for (int i = 1; i <= 6; ++i) sources.push_back(Recording(L"run" + std::to_wstring(i) + L".dss"));
    Drop(sources);
    dialog.StartSdkHelper(90, 4);
    MessageBoxWatcher watcher(IDOK);
    Start();
    ASSERT_TRUE(dialog.m_pProgressDlg);
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    // Four under way, their helpers started and exporting.
    const std::wstring fourUnderWay = L"0 of 6 done, 4 under way";
    // The label counts recordings as under way, which does not yet show that their helpers have
    // begun. The pump of 800 ms after this loop allows for that.
    for (int i = 0; i < 3000 && testing_support::ControlText(progress, IDC_RECORDING_COUNT) != fourUnderWay; ++i)
        PumpMessagesFor(10);
    PumpMessagesFor(800);
    // Taken before Stop because the list is empty afterwards; the ids are then used to check that
    // the processes themselves are gone and not just forgotten.
    const std::vector<DWORD> helpers = dialog.m_helpers.ProcessIds();
    ASSERT_EQ(4u, helpers.size());
    ASSERT_TRUE(dialog.IsBatchRunning());
    const ULONGLONG stopped = GetTickCount64();
    testing_support::PressButton(progress, IDC_STOP);
    ASSERT_TRUE(WaitForBatch(20000));
    EXPECT_GT(8000u, GetTickCount64() - stopped) << "the stop took too long";
    for (DWORD helper : helpers) EXPECT_TRUE(ProcessEnded(helper)) << "helper " << helper << " still runs";
    EXPECT_TRUE(dialog.m_helpers.ProcessIds().empty());
    EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty());
    for (const std::wstring& source : sources)
        EXPECT_FALSE(testing_support::FileExists(source + L".wav")) << Utf8(source);
    // Unlike a failure, a cancelled export leaves no row, and here no recording had been finished.
    EXPECT_EQ(0, dialog.m_outputList.GetItemCount());
    // At most the four exports that were under way may be in the log; a fifth would mean that a
    // freed place was filled after the stop.
    EXPECT_GE(4u, Exports()) << "a recording was taken up after the stop";
    EXPECT_EQ("Conversion stopped", Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL)));
    EXPECT_EQ(0u, watcher.Count());
    testing_support::PressButton(progress, IDC_DONE);
}

}  // namespace

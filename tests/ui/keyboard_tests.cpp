// The main window and its dialogs from the keyboard alone, with real key
// input through the system's queue: the tab order, Enter and Space on the
// links and buttons, the focus drawn where it is, a whole batch, and the
// help, About, progress and update dialogs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "res/resource.h"
#include "tests/harness/HighContrastScheme.h"
#include "tests/harness/KeyInput.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/DataObjectFixture.h"
#include "tests/ui/TestReceivedFolder.h"
#include "tests/ui/UiInventory.h"
#include "ui/QuilletDlg.h"
#include "update/VersionUpdateDSSDlg.h"

using testing_support::BringToFront;
using testing_support::CaptureWindow;
using testing_support::ColorText;
using testing_support::ContrastRatio;
using testing_support::PressKey;
using testing_support::PumpMessagesFor;
using testing_support::ScreenCapture;
using testing_support::Utf8;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');

int FocusedId() { return GetDlgCtrlID(GetFocus()); }

// Presses a key and lets this thread's windows handle it.
void Press(WORD vk, std::initializer_list<WORD> modifiers = {}) {
    PressKey(vk, modifiers);
    PumpMessagesFor(150);
}

// Makes window the one in front with the focus in it, pumping meanwhile: a
// browser started by the previous key may have taken the front.
bool Activate(HWND window) {
    for (int i = 0; i < 40; ++i) {
        BringToFront(window);
        PumpMessagesFor(50);
        HWND focus = GetFocus();
        if (GetForegroundWindow() == window && (focus == window || IsChild(window, focus))) return true;
    }
    return false;
}

// Runs keys from a second thread while this one sits in a modal loop (a
// dialog, a menu), and pumps this thread until they are done.
class KeyDriver {
public:
    explicit KeyDriver(std::function<void(std::string* problem)> script)
        : m_thread([this, script] {
              script(&m_problem);
              m_done = true;
          }) {}
    ~KeyDriver() { Finish(); }
    // Pumps until the script is done; what went wrong, or "".
    std::string Finish() {
        for (int i = 0; i < 3000 && !m_done; ++i) PumpMessagesFor(10);
        if (m_thread.joinable()) m_thread.join();
        return m_problem;
    }

private:
    std::string m_problem;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Waits for a window of this process with this caption and gives it the keys.
HWND FrontWindow(const wchar_t* caption, std::string* problem) {
    HWND window = testing_support::WaitForWindow(GetCurrentProcessId(), caption, 15000);
    if (!window) {
        *problem += "no \"" + Utf8(caption) + "\" window; ";
        return nullptr;
    }
    // A browser just started may take the front a moment later: the
    // window must stay there.
    for (int i = 0; i < 20; ++i) {
        BringToFront(window);
        Sleep(250);
        if (GetForegroundWindow() == window) break;
    }
    if (GetForegroundWindow() != window) *problem += "\"" + Utf8(caption) + "\" does not get the keys; ";
    return window;
}

void KeyAndSettle(WORD vk, std::initializer_list<WORD> modifiers = {}) {
    PressKey(vk, modifiers);
    Sleep(300);
}

// Closes a window a failed script left open, so that the modal loop it runs
// in ends.
void CloseIfLeft(HWND window, std::string* problem) {
    if (!window || !IsWindow(window) || !IsWindowVisible(window)) return;
    *problem += "closed by the test; ";
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        dialog.SetWindowPos(HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        // No control under the pointer: nothing drawn hot.
        SetCursorPos(0, 0);
        PumpMessagesFor(300);
        ASSERT_TRUE(Activate(dialog.m_hWnd)) << "the main window does not get the keys";
    }
    void TearDown() override {
        dialog.DestroyWindow();
        PumpMessagesFor(50);
    }
    RECT ControlRect(int id) const { return ui_testing::RectInParent(dialog.GetDlgItem(id)); }

    CQuilletDlg dialog;
};

// The tab order from the first focus: Start Conversion comes first in the
// template and is skipped while disabled.
const int kTabOrder[] = {IDC_OPEN,       IDC_WEB,         IDC_HELP_BUTTON,         IDC_OUTPUT_LIST, IDC_SOURCE_LIST,
                         IDC_MAKER_LINK, IDC_OTHER_PRODUCTS_LINK, IDC_CLEAR, IDOK};
constexpr size_t kTabStops = sizeof(kTabOrder) / sizeof(kTabOrder[0]);

// Pixels of rect that changed, with at least 3:1 contrast, from before to
// after the control took the focus.
int ContrastingChanges(const ScreenCapture& before, const ScreenCapture& after, const RECT& rect) {
    int changed = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (ContrastRatio(before.At(x, y), after.At(x, y)) >= 3.0) ++changed;
    return changed;
}

void ExpectFocusShown(const ScreenCapture& before, const ScreenCapture& after, const RECT& rect,
                      const std::string& what) {
    // A frame around the control, dotted at least: half its outline.
    const int needed = (rect.right - rect.left + rect.bottom - rect.top) / 2;
    const int changed = ContrastingChanges(before, after, rect);
    EXPECT_GE(changed, needed) << what << ": the focus changed " << changed << " pixels visibly";
}

TEST_F(KeyboardTest, TabVisitsEveryFunctionInOrderShiftTabGoesBackAndTheFocusShows) {
    dialog.AddSourceFile(L"C:\\dictation\\memo.dss");
    ASSERT_TRUE(dialog.m_startButton.IsWindowEnabled());
    ASSERT_EQ(IDC_OPEN, FocusedId()) << "the window's first focus";

    for (const bool backwards : {false, true}) {
        const char* key = backwards ? "Shift+Tab" : "Tab";
        ScreenCapture previous = CaptureWindow(dialog.m_hWnd);
        for (size_t step = 1; step <= kTabStops; ++step) {
            const size_t index = backwards ? (kTabStops - step) % kTabStops : step % kTabStops;
            const int expected = kTabOrder[index];
            if (backwards) Press(VK_TAB, {VK_SHIFT});
            else Press(VK_TAB);
            EXPECT_EQ(expected, FocusedId()) << key << " " << step;
            const ScreenCapture now = CaptureWindow(dialog.m_hWnd);
            ExpectFocusShown(previous, now, ControlRect(expected),
                             std::string(key) + " to control " + std::to_string(expected));
            previous = now;
        }
        EXPECT_EQ(IDC_OPEN, FocusedId()) << key << " all the way round";
    }
}

TEST_F(KeyboardTest, TheFocusShowsInHighContrastToo) {
    testing_support::HighContrastScheme scheme;
    scheme.SwitchOn();
    dialog.SendMessage(WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST);
    PumpMessagesFor(300);
    for (int id : {IDC_MAKER_LINK, IDC_OTHER_PRODUCTS_LINK, IDC_CLEAR, IDC_SOURCE_LIST}) {
        const ScreenCapture before = CaptureWindow(dialog.m_hWnd);
        dialog.SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog.GetDlgItem(id)), TRUE);
        PumpMessagesFor(200);
        ASSERT_EQ(id, FocusedId());
        ExpectFocusShown(before, CaptureWindow(dialog.m_hWnd), ControlRect(id),
                         "high contrast, control " + std::to_string(id));
        dialog.SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog.GetDlgItem(IDC_OPEN)), TRUE);
        PumpMessagesFor(200);
    }
}

TEST_F(KeyboardTest, EnterAndSpaceOpenTheFocusedLinkOrButtonOnceAndNeverStartABatch) {
    const testing_support::UrlRecorder browser(L"http");
    // Start Conversion is enabled, the default button: a key that reached it
    // would warn about the missing recording.
    dialog.AddSourceFile(L"C:\\dictation\\missing.dss");
    testing_support::MessageBoxWatcher boxes(IDOK);
    const struct {
        int id;
        WORD key;
        const wchar_t* address;
    } cases[] = {
        {IDC_MAKER_LINK, VK_RETURN, kMakerHomePageUrl}, {IDC_MAKER_LINK, VK_SPACE, kMakerHomePageUrl},
        {IDC_OTHER_PRODUCTS_LINK, VK_RETURN, kMakerHomePageUrl},
        {IDC_OTHER_PRODUCTS_LINK, VK_SPACE, kMakerHomePageUrl},
        {IDC_WEB, VK_RETURN, kProductWebPageUrl}, {IDC_WEB, VK_SPACE, kProductWebPageUrl},
    };
    size_t opened = 0;
    for (const auto& c : cases) {
        const std::string what = "control " + std::to_string(c.id) + (c.key == VK_RETURN ? ", Enter" : ", Space");
        // The browser's start may have taken the front.
        ASSERT_TRUE(Activate(dialog.m_hWnd)) << what;
        dialog.SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog.GetDlgItem(c.id)), TRUE);
        PumpMessagesFor(100);
        ASSERT_EQ(c.id, FocusedId()) << what;
        Press(c.key);
        const auto received = browser.WaitFor(++opened, 15000);
        ASSERT_EQ(opened, received.size()) << what;
        EXPECT_EQ(Utf8(c.address), Utf8(received.back())) << what;
    }
    PumpMessagesFor(1500);
    EXPECT_EQ(opened, browser.Received().size()) << "an address was opened more than once";
    EXPECT_EQ(0u, boxes.Count()) << "a key reached Start Conversion";
    EXPECT_EQ(nullptr, dialog.m_pProgressDlg);
}

TEST_F(KeyboardTest, AWholeBatchRunsFromTheKeyboardAlone) {
    testing_support::SdkStandIn standIn(L"keyboard");
    const std::wstring recording = standIn.dir() + L"\\memo01.dss";
    testing_support::WriteFileBytes(recording, kRecording);
    testing_support::MessageBoxWatcher boxes(IDOK);

    // Open (the first focus), type the path into the file dialog, Enter.
    ASSERT_EQ(IDC_OPEN, FocusedId());
    KeyDriver openDialog([&recording](std::string* problem) {
        if (!FrontWindow(L"Open", problem)) return;
        Sleep(300);
        testing_support::TypeText(recording);
        Sleep(300);
        KeyAndSettle(VK_RETURN);
    });
    PressKey(VK_RETURN);
    EXPECT_EQ("", openDialog.Finish());
    PumpMessagesFor(200);
    ASSERT_EQ(1u, dialog.m_sourceFiles.size()) << "Open added nothing";
    EXPECT_EQ(Utf8(recording), Utf8(dialog.m_sourceFiles.front()->m_strPath));

    // Back to Start Conversion, which comes before Open, and press it.
    ASSERT_TRUE(Activate(dialog.m_hWnd));
    ASSERT_EQ(IDC_OPEN, FocusedId()) << "the focus after the Open dialog";
    Press(VK_TAB, {VK_SHIFT});
    ASSERT_EQ(IDOK, FocusedId());
    Press(VK_RETURN);
    for (int i = 0; i < 6000 && dialog.IsBatchRunning(); ++i) PumpMessagesFor(10);
    ASSERT_FALSE(dialog.IsBatchRunning());
    ASSERT_NE(nullptr, dialog.m_pProgressDlg) << "no progress dialog";
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    EXPECT_EQ("Conversion complete", Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL)));

    // Done, reached with Tab and pressed with Enter.
    ASSERT_TRUE(Activate(progress));
    // The only tab stop: Tab reaches it wherever the focus is.
    Press(VK_TAB);
    ASSERT_EQ(IDC_DONE, FocusedId());
    Press(VK_RETURN);
    EXPECT_FALSE(IsWindow(progress)) << "Done did not close the progress dialog";
    EXPECT_EQ(nullptr, dialog.m_pProgressDlg);

    EXPECT_TRUE(testing_support::FileExists(recording + L".wav"));
    ASSERT_EQ(1, dialog.m_outputList.GetItemCount());
    EXPECT_EQ("memo01.dss.wav", Utf8(dialog.m_outputList.GetItemText(0, 0)));
    EXPECT_EQ(0u, boxes.Count());
}

// Stop has the focus while the batch runs, as Cancel in a copy dialog;
// Alt+S presses it from wherever the focus is in the dialog.
TEST_F(KeyboardTest, AltSStopsTheBatchFromTheProgressDialog) {
    testing_support::SdkStandIn standIn(L"keyboard-stop");
    standIn.SetScript("progress = 40\nprogress_ms = 100\n");
    std::vector<std::wstring> recordings;
    for (const wchar_t* name : {L"\\memo01.dss", L"\\memo02.dss"}) {
        recordings.push_back(standIn.dir() + name);
        testing_support::WriteFileBytes(recordings.back(), kRecording);
    }
    for (const std::wstring& recording : recordings) dialog.AppendSourceFile(recording);
    dialog.RefreshSourceList();
    testing_support::MessageBoxWatcher boxes(IDOK);
    testing_support::PressButton(dialog.m_hWnd, IDOK);
    for (int i = 0; i < 200 && !dialog.m_pProgressDlg; ++i) PumpMessagesFor(5);
    ASSERT_NE(nullptr, dialog.m_pProgressDlg);
    HWND progress = dialog.m_pProgressDlg->m_hWnd;
    ASSERT_TRUE(Activate(progress));
    EXPECT_EQ(IDC_STOP, FocusedId()) << "the focus as the dialog opened";
    Press(VK_TAB);
    EXPECT_EQ(IDC_STOP, FocusedId()) << "Tab leaves Stop while Done is off";
    PumpMessagesFor(300);
    ASSERT_TRUE(dialog.IsBatchRunning());
    Press('S', {VK_MENU});
    for (int i = 0; i < 2000 && dialog.IsBatchRunning(); ++i) PumpMessagesFor(10);
    ASSERT_FALSE(dialog.IsBatchRunning()) << "Alt+S did not stop the batch";
    EXPECT_EQ("Conversion stopped", Utf8(testing_support::ControlText(progress, IDC_FILE_LABEL)));
    EXPECT_EQ(IDC_DONE, FocusedId()) << "the end is not announced on Done";
    for (const std::wstring& recording : recordings)
        EXPECT_FALSE(testing_support::FileExists(recording + L".wav")) << Utf8(recording);
    EXPECT_EQ(0u, boxes.Count());
}

struct PasteCase {
    const char* what;
    WORD vk;
    WORD modifier;
    int focus;  // the control with the focus when the key goes down
    ui_testing::Offer offer;
    bool flushed;  // the clipboard keeps a copy after its source is gone
    std::vector<std::string> listed;
    std::vector<std::string> messages;
};

TEST_F(KeyboardTest, CtrlVAndShiftInsertPasteRecordingsFromTheClipboard) {
    testing_support::ScratchDir dir(L"paste");
    ui_testing::SetReceivedFolder(dir / L"Received");
    testing_support::WriteFileBytes(dir / L"a.dss", kRecording);
    testing_support::WriteFileBytes(dir / L"y.wav", kRecording);
    CreateDirectoryW((dir / L"folder").c_str(), nullptr);
    testing_support::WriteFileBytes(dir / L"folder\\b.DS2", kRecording);
    testing_support::WriteFileBytes(dir / L"folder\\a.dss", kRecording);

    ui_testing::Offer files;
    files.hasDrop = true;
    files.forClipboard = true;
    files.dropNames = {dir / L"a.dss", dir / L"y.wav"};
    ui_testing::Offer folder = files;
    folder.dropNames = {dir / L"folder"};
    ui_testing::Offer attachment;
    attachment.hasVirtualFiles = true;
    attachment.forClipboard = true;
    attachment.contentsWithoutIndexOnly = true;
    ui_testing::OfferedFile memo;
    memo.name = L"memo.dss";
    memo.bytes = kRecording;
    memo.storage = ui_testing::Storage::Global;
    attachment.files = {memo};
    ui_testing::Offer nothing;
    nothing.forClipboard = true;
    const std::string d = Utf8(dir.path());
    const std::vector<PasteCase> cases = {
        {"Ctrl+V on a button: files", 'V', VK_CONTROL, IDC_OPEN, files, false, {d + "\\a.dss"}, {}},
        {"Shift+Insert on the source list: a folder", VK_INSERT, VK_SHIFT, IDC_SOURCE_LIST, folder, false,
         {d + "\\folder\\a.dss", d + "\\folder\\b.DS2"}, {}},
        {"Ctrl+V on a link: an attachment copied from an e-mail program", 'V', VK_CONTROL, IDC_MAKER_LINK,
         attachment, true, {d + "\\Received\\memo.dss"}, {}},
        {"Ctrl+V with nothing to paste", 'V', VK_CONTROL, IDC_OUTPUT_LIST, nothing, false, {d + "\\kept.dss"},
         {Utf8(kNothingToPasteMessage)}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::MessageBoxWatcher boxes(IDOK);
        dialog.AdmitDroppedNames({dir / L"kept.dss"});
        std::vector<std::string> unexpected;
        IDataObject* data = ui_testing::MakeDataObject(c.offer, &unexpected);
        ASSERT_EQ(S_OK, OleSetClipboard(data));
        data->Release();
        if (c.flushed) {
            ASSERT_EQ(S_OK, OleFlushClipboard());
        }
        ASSERT_TRUE(Activate(dialog.m_hWnd));
        ::SetFocus(dialog.GetDlgItem(c.focus));
        PumpMessagesFor(100);
        Press(c.vk, {c.modifier});
        std::vector<std::string> listed;
        for (const auto& source : dialog.m_sourceFiles) listed.push_back(Utf8(source->m_strPath));
        EXPECT_EQ(c.listed, listed);
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes()) texts.push_back(Utf8(box.text));
        EXPECT_EQ(c.messages, texts);
        EXPECT_EQ(std::vector<std::string>{}, unexpected) << "calls the data object did not expect";
        OleSetClipboard(nullptr);
    }
    ui_testing::SetReceivedFolder(L"");
}

TEST_F(KeyboardTest, HelpAndAboutWorkFromTheKeyboard) {
    const testing_support::UrlRecorder browser(L"http");
    // Help: Tab twice from Open, Enter; in the dialog Tab to "Contact us",
    // Enter, Shift+Tab back to "Help", Space, and Escape closes it.
    Press(VK_TAB);
    Press(VK_TAB);
    ASSERT_EQ(IDC_HELP_BUTTON, FocusedId());
    std::vector<std::wstring> pages;
    KeyDriver help([&](std::string* problem) {
        HWND window = FrontWindow(L"Help", problem);
        if (!window) return;
        KeyAndSettle(VK_TAB);
        KeyAndSettle(VK_RETURN);
        pages = browser.WaitFor(1, 15000);
        FrontWindow(L"Help", problem);
        KeyAndSettle(VK_TAB, {VK_SHIFT});
        KeyAndSettle(VK_SPACE);
        pages = browser.WaitFor(2, 15000);
        FrontWindow(L"Help", problem);
        KeyAndSettle(VK_ESCAPE);
        if (!testing_support::WaitUntilGone(window, 5000)) *problem += "Escape left the help dialog open; ";
        CloseIfLeft(window, problem);
    });
    PressKey(VK_RETURN);
    EXPECT_EQ("", help.Finish());
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(Utf8(kContactPageUrl), Utf8(pages[0]));
    EXPECT_EQ(Utf8(kHelpPageUrl), Utf8(pages[1]));

    // About (the system menu's item): Enter closes the box.
    ASSERT_TRUE(Activate(dialog.m_hWnd));
    KeyDriver about([](std::string* problem) {
        HWND window = FrontWindow(L"About Quillet", problem);
        if (!window) return;
        KeyAndSettle(VK_RETURN);
        if (!testing_support::WaitUntilGone(window, 5000)) *problem += "Enter left the About box open; ";
        CloseIfLeft(window, problem);
    });
    dialog.PostMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    EXPECT_EQ("", about.Finish());
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
}

TEST(UpdateNotice, EscapeClosesItAndEnterOpensTheDownload) {
    const testing_support::UrlRecorder browser(L"https");
    const struct {
        WORD key;
        INT_PTR result;
        size_t opened;
    } cases[] = {{VK_ESCAPE, IDCANCEL, 0}, {VK_TAB, IDCANCEL, 0}, {VK_RETURN, IDOK, 1}};
    for (const auto& c : cases) {
        VersionUpdateDSSDlg notice;
        notice.m_strMessage = L"Version 1.2 is out.";
        // Tab moves to "Later", which Enter then presses.
        KeyDriver driver([&c](std::string* problem) {
            HWND window = FrontWindow(L"Quillet Update", problem);
            if (!window) return;
            KeyAndSettle(c.key);
            if (c.key == VK_TAB) KeyAndSettle(VK_RETURN);
            if (!testing_support::WaitUntilGone(window, 5000)) *problem += "the key left the notice open; ";
            CloseIfLeft(window, problem);
        });
        const INT_PTR result = notice.DoModal();
        EXPECT_EQ("", driver.Finish()) << "key " << c.key;
        EXPECT_EQ(c.result, result) << "key " << c.key;
        PumpMessagesFor(c.opened ? 0 : 1000);
        EXPECT_EQ(c.opened, browser.WaitFor(c.opened, 15000).size()) << "key " << c.key;
    }
    EXPECT_EQ(Utf8(kSetupDownloadUrl), Utf8(browser.Received().at(0)));
}

}  // namespace

// The version check as the program makes it at start-up, in both modes: the
// test-only build of Quillet.exe asks the test's own loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "res/resource.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ChildProcess;
using testing_support::LoopbackHttpServer;
using testing_support::MessageBoxWatcher;
using testing_support::PlainResponse;
using testing_support::ScratchDir;
using testing_support::ServerScript;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

std::wstring LoopbackQuillet() { return testing_support::BinDir() + L"\\loopback\\Quillet.exe"; }

// Points the test build of the program at 127.0.0.1:port.
void UseUpdateServer(unsigned short port) {
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(port).c_str());
}

// Answers any message box of the program with No (without an audio SDK a
// window-less run ends in the codec download prompt).
void DeclineMessageBoxes(MessageBoxWatcher& watcher, const ChildProcess& quillet) {
    watcher.SetAnswer(IDNO);
    watcher.WatchProcess(quillet.id());
}

// A recording the SDK stand-in accepts, and the paths of a window-less run.
struct WindowlessRun {
    explicit WindowlessRun(const ScratchDir& scratch)
        : input(scratch / L"memo.dss"), output(scratch / L"memo.wav") {
        testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4) + std::string(300, '\x21'));
    }
    std::wstring args() const { return L"-i \"" + input + L"\" -o \"" + output + L"\""; }
    bool converted() const { return testing_support::ReadFileBytes(output).substr(0, 4) == "RIFF"; }

    std::wstring input;
    std::wstring output;
};

TEST(StartupVersionCheck, AsksTheServiceOnceInEitherMode) {
    ScratchDir scratch(L"update-ask");
    const WindowlessRun windowless(scratch);
    const struct {
        const char* mode;
        std::wstring args;
    } cases[] = {{"window-less", windowless.args()}, {"window", L""}};
    for (const auto& c : cases) {
        LoopbackHttpServer server(PlainResponse("Current Version"));
        UseUpdateServer(server.port());
        ChildProcess quillet(LoopbackQuillet(), c.args);
        MessageBoxWatcher watcher;
        DeclineMessageBoxes(watcher, quillet);
        if (c.args.empty()) {
            // Window mode lasts until the main window is closed.
            const HWND mainWindow = testing_support::WaitForWindow(quillet.id(), L"Quillet", 60000);
            ASSERT_NE(nullptr, mainWindow) << c.mode << ": no main window";
            testing_support::PressCloseBox(mainWindow);
        }
        ASSERT_TRUE(quillet.Wait(60000)) << c.mode << ": Quillet.exe did not end by itself";
        const auto requests = server.Requests();
        ASSERT_EQ(1u, requests.size()) << c.mode;
        EXPECT_EQ(0u, requests[0].find("GET /png.php?cmd=checkver&ver=1.1 HTTP/1.1\r\n"))
            << c.mode << ":\n" << requests[0];
        EXPECT_NE(std::string::npos, requests[0].find("\r\nUser-Agent: Pellam/2.0"))
            << c.mode << ":\n" << requests[0];
    }
}

TEST(StartupVersionCheck, AnUnreachableServiceDoesNotStopTheConversion) {
    SdkStandIn standIn(L"update-refused");
    ScratchDir scratch(L"update-refused");
    const WindowlessRun windowless(scratch);
    UseUpdateServer(testing_support::ClosedLoopbackPort());
    ChildProcess quillet(LoopbackQuillet(), windowless.args());
    MessageBoxWatcher watcher;
    DeclineMessageBoxes(watcher, quillet);
    ASSERT_TRUE(quillet.Wait(60000)) << "Quillet.exe did not end by itself";
    EXPECT_TRUE(windowless.converted()) << standIn.LogText();
    EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
}

// The notice comes first, in either mode: while it is shown, the program has
// no other window and has not begun a conversion; it goes on once the notice
// is closed.
TEST(StartupVersionCheck, ANoticeIsClosedBeforeAnythingElseHappens) {
    SdkStandIn standIn(L"update-notice");
    ScratchDir scratch(L"update-notice");
    const WindowlessRun windowless(scratch);
    LoopbackHttpServer server(PlainResponse("Quillet 1.2 is out.\\nIt is faster.\\nUpdate now."));
    UseUpdateServer(server.port());
    const struct {
        const char* mode;
        std::wstring args;
    } cases[] = {{"window-less", windowless.args()}, {"window", L""}};
    for (const auto& c : cases) {
        DeleteFileW(windowless.output.c_str());
        standIn.ClearLog();
        ChildProcess quillet(LoopbackQuillet(), c.args);
        const HWND notice = testing_support::WaitForWindow(quillet.id(), L"Quillet Update", 60000);
        ASSERT_NE(nullptr, notice) << c.mode << ": no update dialog";
        EXPECT_EQ("Quillet 1.2 is out.\r\nIt is faster.\r\nUpdate now.",
                  Utf8(testing_support::ControlText(notice, 1037)))
            << c.mode;
        // Start-up waits, however long the user takes.
        EXPECT_FALSE(quillet.Wait(1500)) << c.mode << ": start-up did not wait for the notice";
        const auto windows = testing_support::VisibleTopLevelWindows(quillet.id());
        EXPECT_EQ(1u, windows.size()) << c.mode << ": windows besides the notice";
        EXPECT_FALSE(testing_support::FileExists(windowless.output)) << c.mode;
        EXPECT_EQ("", standIn.LogText()) << c.mode << ": the SDK was used before the notice closed";

        testing_support::PressButton(notice, IDCANCEL);
        EXPECT_TRUE(testing_support::WaitUntilGone(notice, 10000)) << c.mode;
        if (c.args.empty()) {
            const HWND mainWindow = testing_support::WaitForWindow(quillet.id(), L"Quillet", 60000);
            ASSERT_NE(nullptr, mainWindow) << c.mode << ": no main window after the notice";
            testing_support::PressCloseBox(mainWindow);
        }
        MessageBoxWatcher watcher;
        DeclineMessageBoxes(watcher, quillet);
        EXPECT_TRUE(quillet.Wait(60000)) << c.mode << ": did not go on after the notice";
        if (!c.args.empty()) {
            EXPECT_TRUE(windowless.converted()) << c.mode << "\n" << standIn.LogText();
        }
    }
}

// Polls until done() holds, for at most a minute.
bool WaitUntil(const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        Sleep(50);
    }
    return true;
}

// Where a window is and which of its controls has the keyboard focus, as
// another program sees it.
struct WindowLook {
    RECT rect{};
    HWND active = nullptr;
    int focusId = 0;
};

WindowLook LookOf(HWND window) {
    WindowLook look;
    GetWindowRect(window, &look.rect);
    GUITHREADINFO info{sizeof(info)};
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        look.active = info.hwndActive;
        if (info.hwndFocus && IsChild(window, info.hwndFocus)) look.focusId = GetDlgCtrlID(info.hwndFocus);
    }
    return look;
}

// Activation and the focus within it come a moment after a window shows.
bool ActiveWithFocus(HWND window) {
    const WindowLook look = LookOf(window);
    return look.active == window && look.focusId != 0;
}

std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// The order of start-up while the version service takes its time. Window
// mode builds its main window meanwhile, hidden, and shows that very window
// only once the answer is in and its notice closed; the notice is the same
// window in both modes (owned by none, in the same place, the same focus).
// Window-less mode builds no window and converts only after the notice.
TEST(StartupVersionCheck, NothingIsShownBeforeTheCheckEndsAndTheNoticeComesFirst) {
    SdkStandIn standIn(L"update-order");
    ScratchDir scratch(L"update-order");
    const WindowlessRun windowless(scratch);
    ServerScript heldNotice{testing_support::ServerStep::Hold()};
    for (const auto& step : PlainResponse("Quillet 1.2 is out.")) heldNotice.push_back(step);
    const struct {
        const char* mode;
        std::wstring args;
    } cases[] = {{"window-less", windowless.args()}, {"window", L""}};
    std::optional<WindowLook> windowlessNotice;
    for (const auto& c : cases) {
        const bool windowMode = c.args.empty();
        DeleteFileW(windowless.output.c_str());
        standIn.ClearLog();
        LoopbackHttpServer server(heldNotice);
        UseUpdateServer(server.port());
        ChildProcess quillet(LoopbackQuillet(), c.args);
        const DWORD pid = quillet.id();
        ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; })) << c.mode << ": no question asked";

        // The answer is held back.
        HWND builtMain = nullptr;
        if (windowMode) {
            ASSERT_TRUE(WaitUntil([&] {
                const auto dialogs = testing_support::Dialogs(pid, L"Quillet");
                builtMain = dialogs.empty() ? nullptr : dialogs.front();
                return builtMain != nullptr;
            })) << c.mode << ": the main window was not built while the check ran";
            EXPECT_FALSE(IsWindowVisible(builtMain)) << c.mode;
            // The waiting thread owns a window now: what other programs send
            // it is answered.
            DWORD_PTR result = 0;
            EXPECT_NE(0, SendMessageTimeoutW(builtMain, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result))
                << c.mode << ": the hidden main window does not answer while the check runs";
        } else {
            EXPECT_FALSE(quillet.Wait(1500)) << c.mode << ": start-up did not wait for the check";
            EXPECT_TRUE(testing_support::Dialogs(pid, L"Quillet").empty()) << c.mode << ": a main window was built";
        }
        EXPECT_TRUE(testing_support::VisibleTopLevelWindows(pid).empty())
            << c.mode << ": a window was shown before the check ended";
        EXPECT_FALSE(testing_support::FileExists(windowless.output)) << c.mode;
        EXPECT_EQ("", standIn.LogText()) << c.mode << ": the SDK was used before the check ended";

        server.Release();
        const HWND notice = testing_support::WaitForWindow(pid, L"Quillet Update", 60000);
        ASSERT_NE(nullptr, notice) << c.mode << ": no update dialog";
        EXPECT_EQ(std::vector<HWND>{notice}, testing_support::VisibleTopLevelWindows(pid))
            << c.mode << ": windows besides the notice";
        EXPECT_EQ(nullptr, GetWindow(notice, GW_OWNER)) << c.mode << ": the notice has an owner";
        EXPECT_TRUE(WaitUntil([&] { return ActiveWithFocus(notice); })) << c.mode << ": the notice is not active";
        const WindowLook noticeLook = LookOf(notice);
        EXPECT_EQ(IDOK, noticeLook.focusId) << c.mode << ": the focus is not on \"Go to download page\"";
        if (!windowlessNotice) windowlessNotice = noticeLook;
        EXPECT_EQ(Text(windowlessNotice->rect), Text(noticeLook.rect)) << c.mode << ": the notice moved";

        testing_support::PressButton(notice, IDCANCEL);
        ASSERT_TRUE(testing_support::WaitUntilGone(notice, 10000)) << c.mode;
        if (windowMode) {
            const HWND mainWindow = testing_support::WaitForWindow(pid, L"Quillet", 60000);
            ASSERT_NE(nullptr, mainWindow) << c.mode << ": no main window after the notice";
            EXPECT_EQ(builtMain, mainWindow) << c.mode << ": the window shown is not the one built during the check";
            EXPECT_TRUE(WaitUntil([&] { return ActiveWithFocus(mainWindow); }))
                << c.mode << ": the main window is not active";
            EXPECT_EQ(IDC_OPEN, LookOf(mainWindow).focusId) << c.mode << ": the focus is not on Open";
            testing_support::PressCloseBox(mainWindow);
        }
        MessageBoxWatcher watcher;
        DeclineMessageBoxes(watcher, quillet);
        EXPECT_TRUE(quillet.Wait(60000)) << c.mode << ": did not go on after the notice";
        if (!windowMode) {
            EXPECT_TRUE(windowless.converted()) << c.mode << "\n" << standIn.LogText();
        }
    }
}

// Lowers the bounds of the test build's version check while it lives.
class LoweredBounds {
public:
    LoweredBounds(const wchar_t* maxBytes, const wchar_t* deadlineMs) {
        SetEnvironmentVariableW(kMaxBytes, maxBytes);
        SetEnvironmentVariableW(kDeadline, deadlineMs);
    }
    ~LoweredBounds() {
        SetEnvironmentVariableW(kMaxBytes, nullptr);
        SetEnvironmentVariableW(kDeadline, nullptr);
    }
    LoweredBounds(const LoweredBounds&) = delete;
    LoweredBounds& operator=(const LoweredBounds&) = delete;

private:
    static constexpr wchar_t kMaxBytes[] = L"QUILLET_TEST_UPDATE_MAX_BYTES";
    static constexpr wchar_t kDeadline[] = L"QUILLET_TEST_UPDATE_DEADLINE_MS";
};

// Whatever the service sends, start-up goes on as after a failed exchange:
// no notice, and the conversion follows. Every answer here would otherwise
// be shown as a notice, or would hold start-up for good.
TEST(StartupVersionCheck, AMisbehavingServiceIsCutOffAndNothingIsShown) {
    SdkStandIn standIn(L"update-misbehaving");
    ScratchDir scratch(L"update-misbehaving");
    const WindowlessRun windowless(scratch);
    const LoweredBounds bounds(L"4096", L"3000");
    const struct {
        const char* name;
        testing_support::ServerScript script;
    } cases[] = {
        {"200 MB body with a length", testing_support::LargeBody(200u << 20, true)},
        {"400 MB body ended by closing", testing_support::LargeBody(400u << 20, false)},
        {"head a byte a second", testing_support::TricklingHead(1000)},
        {"body a byte a second", testing_support::TricklingBody(1000)},
        {"2.2 MB of header lines", testing_support::LargeHeaders(2200000)},
    };
    for (const auto& c : cases) {
        DeleteFileW(windowless.output.c_str());
        LoopbackHttpServer server(c.script);
        UseUpdateServer(server.port());
        ChildProcess quillet(LoopbackQuillet(), windowless.args());
        MessageBoxWatcher watcher;
        DeclineMessageBoxes(watcher, quillet);
        ASSERT_TRUE(quillet.Wait(60000)) << c.name << ": start-up held";
        EXPECT_EQ(0u, quillet.ExitCode()) << c.name;
        EXPECT_TRUE(windowless.converted()) << c.name << "\n" << standIn.LogText();
        EXPECT_EQ(0u, watcher.Count()) << c.name << ": " << Utf8(watcher.Boxes()[0].text);
    }
}

}  // namespace

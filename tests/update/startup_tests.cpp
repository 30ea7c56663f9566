// The version check as the program makes it at start-up, in both modes: the
// test-only build of Quillet.exe asks the test's own loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ChildProcess;
using testing_support::LoopbackHttpServer;
using testing_support::MessageBoxWatcher;
using testing_support::PlainResponse;
using testing_support::ScratchDir;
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

}  // namespace

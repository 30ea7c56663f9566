// The version check as the program makes it at start-up, in both modes: the
// test-only build of Quillet.exe asks the test's own loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ChildProcess;
using testing_support::LoopbackHttpServer;
using testing_support::MessageBoxWatcher;
using testing_support::PlainResponse;
using testing_support::ScratchDir;
using testing_support::Utf8;

namespace {

std::wstring LoopbackQuillet() { return testing_support::BinDir() + L"\\loopback\\Quillet.exe"; }

// Points the test build of the program at 127.0.0.1:port.
void UseUpdateServer(unsigned short port) {
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1");
    SetEnvironmentVariableW(L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(port).c_str());
}

// No audio SDK is registered in the test prefix, so a window-less run ends
// in the codec download prompt; the watcher declines it.
void DeclineCodecPrompt(MessageBoxWatcher& watcher, const ChildProcess& quillet) {
    watcher.SetAnswer(IDNO);
    watcher.WatchProcess(quillet.id());
}

std::wstring WindowlessArgs(const ScratchDir& scratch) {
    return L"-i \"" + (scratch / L"memo.dss") + L"\" -o \"" + (scratch / L"memo.wav") + L"\"";
}

TEST(StartupVersionCheck, AsksTheServiceOnceInEitherMode) {
    ScratchDir scratch(L"update-ask");
    testing_support::WriteFileBytes(scratch / L"memo.dss", "\x02" "dss recording");
    const struct {
        const char* mode;
        std::wstring args;
    } cases[] = {{"window-less", WindowlessArgs(scratch)}, {"window", L""}};
    for (const auto& c : cases) {
        LoopbackHttpServer server(PlainResponse("Current Version"));
        UseUpdateServer(server.port());
        ChildProcess quillet(LoopbackQuillet(), c.args);
        MessageBoxWatcher watcher;
        DeclineCodecPrompt(watcher, quillet);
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

TEST(StartupVersionCheck, AnUnreachableServiceDoesNotStopStartUp) {
    ScratchDir scratch(L"update-refused");
    testing_support::WriteFileBytes(scratch / L"memo.dss", "\x02" "dss recording");
    UseUpdateServer(testing_support::ClosedLoopbackPort());
    ChildProcess quillet(LoopbackQuillet(), WindowlessArgs(scratch));
    MessageBoxWatcher watcher;
    DeclineCodecPrompt(watcher, quillet);
    ASSERT_TRUE(quillet.Wait(60000)) << "Quillet.exe did not end by itself";
}

// The notice comes first, in either mode: while it is shown, the program has
// no other window and has not begun a conversion; it goes on once the notice
// is closed.
TEST(StartupVersionCheck, ANoticeIsClosedBeforeAnythingElseHappens) {
    ScratchDir scratch(L"update-notice");
    testing_support::WriteFileBytes(scratch / L"memo.dss", "\x02" "dss recording");
    LoopbackHttpServer server(PlainResponse("Quillet 1.2 is out.\\nIt is faster.\\nUpdate now."));
    UseUpdateServer(server.port());
    const struct {
        const char* mode;
        std::wstring args;
    } cases[] = {{"window-less", WindowlessArgs(scratch)}, {"window", L""}};
    for (const auto& c : cases) {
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
        EXPECT_FALSE(testing_support::FileExists(scratch / L"memo.wav")) << c.mode;

        testing_support::PressButton(notice, IDCANCEL);
        EXPECT_TRUE(testing_support::WaitUntilGone(notice, 10000)) << c.mode;
        if (c.args.empty()) {
            const HWND mainWindow = testing_support::WaitForWindow(quillet.id(), L"Quillet", 60000);
            ASSERT_NE(nullptr, mainWindow) << c.mode << ": no main window after the notice";
            testing_support::PressCloseBox(mainWindow);
        }
        MessageBoxWatcher watcher;
        DeclineCodecPrompt(watcher, quillet);
        EXPECT_TRUE(quillet.Wait(60000)) << c.mode << ": did not go on after the notice";
    }
}

}  // namespace

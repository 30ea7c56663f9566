// The machine policy that turns the start-up version check off, as an
// office's administrator sets it: the test build of Quillet.exe, started with
// its window and without, against a loopback version service that counts
// the questions it gets.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/MachinePolicy.h"
#include "comkit/RegKey.h"
#include "convert/SdkHelper.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "update/VersionCheck.h"

using testing_support::ChildProcess;
using testing_support::LoopbackHttpServer;
using testing_support::MessageBoxWatcher;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

constexpr DWORD kTimeoutMs = 60000;
constexpr wchar_t kVendorPolicyKey[] = L"Software\\Policies\\Brindlecroft";

std::wstring LoopbackQuillet() { return testing_support::BinDir() + L"\\loopback\\Quillet.exe"; }

// The policy value in one registry view while the object lives; the
// vendor's policy key goes again afterwards, in both views.
class MachinePolicy {
public:
    MachinePolicy(std::optional<DWORD> value, REGSAM view, const wchar_t* name = kDisableVersionCheckPolicy.name) {
        Remove();
        if (!value) return;
        comkit::RegKey key;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_WRITE | view,
                                                 nullptr, key.Receive(), nullptr));
        RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    }
    ~MachinePolicy() { Remove(); }
    MachinePolicy(const MachinePolicy&) = delete;
    MachinePolicy& operator=(const MachinePolicy&) = delete;

private:
    static void Remove() {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            comkit::RegKey policies;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Policies", 0, KEY_ALL_ACCESS | view,
                              policies.Receive()) == ERROR_SUCCESS)
                RegDeleteTreeW(policies.get(), L"Brindlecroft");
        }
    }
};

struct PolicyCase {
    const char* label;
    std::optional<DWORD> value;
    REGSAM view;
    size_t questions;  // asked at each start
};

TEST(VersionCheckPolicy, DisableVersionCheckStopsTheQuestionWithAWindowAndWithout) {
    SdkStandIn standIn(L"policy");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4) + std::string(300, '\x21'));
    const PolicyCase cases[] = {
        {"no policy", std::nullopt, KEY_WOW64_64KEY, 1},
        {"DisableVersionCheck = 1", 1, KEY_WOW64_64KEY, 0},
        {"DisableVersionCheck = 1 in the 32-bit view", 1, KEY_WOW64_32KEY, 0},
        {"DisableVersionCheck = 0", 0, KEY_WOW64_64KEY, 1},
    };
    for (const PolicyCase& c : cases) {
        const MachinePolicy policy(c.value, c.view);
        // Any answer but a notice: a start that asks shows nothing either.
        LoopbackHttpServer server(testing_support::PlainResponse("Current Version"));
        const ChildProcess::Environment service = {{L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1"},
                                                   {L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port())}};
        {
            ChildProcess window(LoopbackQuillet(), L"", service);
            MessageBoxWatcher watcher(IDOK, window.id());
            const HWND mainWindow = testing_support::WaitForWindow(window.id(), L"Quillet", kTimeoutMs);
            ASSERT_NE(nullptr, mainWindow) << c.label << ": no main window";
            testing_support::PressCloseBox(mainWindow);
            ASSERT_TRUE(window.Wait(kTimeoutMs)) << c.label;
            EXPECT_EQ(0u, watcher.Count()) << c.label;
        }
        EXPECT_EQ(c.questions, server.Requests().size()) << c.label << ", with a window";

        const std::wstring output = standIn.dir() + L"\\memo.wav";
        DeleteFileW(output.c_str());
        ChildProcess windowless(LoopbackQuillet(), L"-i \"" + input + L"\" -o \"" + output + L"\"", service);
        MessageBoxWatcher watcher(IDOK, windowless.id());
        ASSERT_TRUE(windowless.Wait(kTimeoutMs)) << c.label;
        EXPECT_EQ(0u, windowless.ExitCode()) << c.label;
        EXPECT_EQ(0u, watcher.Count()) << c.label;
        EXPECT_EQ(2 * c.questions, server.Requests().size()) << c.label << ", without a window";
    }
}

// The SDK helper's stall limit as an office sets it beside the version
// check's value: one from 2 to 3600 seconds, in either view, is taken;
// anything else leaves the default.
TEST(SdkStallLimitPolicy, AValueInRangeSetsTheLimitAndAnyOtherLeavesTheDefault) {
    const struct {
        const char* label;
        std::optional<DWORD> value;
        REGSAM view;
        DWORD limit;
    } cases[] = {
        {"no value", std::nullopt, KEY_WOW64_64KEY, kDefaultStallLimitSeconds},
        {"180", 180, KEY_WOW64_64KEY, 180},
        {"30 in the 32-bit view", 30, KEY_WOW64_32KEY, 30},
        {"the lowest", 2, KEY_WOW64_64KEY, 2},
        {"the highest", 3600, KEY_WOW64_64KEY, 3600},
        {"below the range", 1, KEY_WOW64_64KEY, kDefaultStallLimitSeconds},
        {"0", 0, KEY_WOW64_64KEY, kDefaultStallLimitSeconds},
        {"above the range", 3601, KEY_WOW64_64KEY, kDefaultStallLimitSeconds},
    };
    for (const auto& c : cases) {
        const MachinePolicy policy(c.value, c.view, kSdkStallLimitPolicy.name);
        EXPECT_EQ(c.limit, PolicyStallLimitSeconds()) << c.label;
    }
    EXPECT_EQ(90u, kDefaultStallLimitSeconds);
}

}  // namespace

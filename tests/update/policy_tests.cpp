// The machine policy that turns the start-up version check off, as an
// office's administrator sets it: the test build of Quillet.exe, started with
// its window and without, against a loopback version service that counts
// the questions it gets; and the policies that take a number, read as
// Quillet reads them at its start.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/MachinePolicy.h"
#include "comkit/RegKey.h"
#include "convert/ParallelConversions.h"
#include "convert/SdkHelper.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MachinePolicies.h"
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
// vendor's policy key goes again afterwards, in both views, and what the
// test prefix held comes back. A REG_SZ holds the number as text, as a
// hand-written .reg file might.
class MachinePolicy {
public:
    MachinePolicy(std::optional<DWORD> value, REGSAM view, const wchar_t* name = kDisableVersionCheckPolicy.name,
                  DWORD type = REG_DWORD) {
        Remove();
        if (!value) return;
        comkit::RegKey key;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_WRITE | view,
                                                 nullptr, key.Receive(), nullptr));
        const std::wstring text = std::to_wstring(*value);
        const BYTE* data = type == REG_SZ ? reinterpret_cast<const BYTE*>(text.c_str())
                                          : reinterpret_cast<const BYTE*>(&*value);
        const DWORD size = type == REG_SZ ? static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)) : sizeof(DWORD);
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, type, data, size));
    }
    ~MachinePolicy() { Remove(); }
    MachinePolicy(const MachinePolicy&) = delete;
    MachinePolicy& operator=(const MachinePolicy&) = delete;

private:
    // Made first and gone last.
    testing_support::SavedMachinePolicies m_saved;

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

// The policies that take a number, as an office sets them beside the
// version check's value: the SDK helper's stall limit (2 to 3600 seconds)
// and how many recordings are converted at once (1 to 64). A number in
// range, in either view, is taken; none, one out of range or one written
// as text leaves the default.
TEST(NumberPolicies, AValueInRangeIsTakenAndAnyOtherLeavesTheDefault) {
    const DWORD conversions = DefaultParallelConversions();
    const struct {
        const char* label;
        const MachinePolicyValue& policy;
        DWORD (*read)();
        std::optional<DWORD> value;
        REGSAM view;
        DWORD type;
        DWORD expected;
    } cases[] = {
        {"stall limit: no value", kSdkStallLimitPolicy, PolicyStallLimitSeconds, std::nullopt, KEY_WOW64_64KEY,
         REG_DWORD, kDefaultStallLimitSeconds},
        {"stall limit: 180", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 180, KEY_WOW64_64KEY, REG_DWORD, 180},
        {"stall limit: 30 in the 32-bit view", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 30, KEY_WOW64_32KEY,
         REG_DWORD, 30},
        {"stall limit: the lowest", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 2, KEY_WOW64_64KEY, REG_DWORD, 2},
        {"stall limit: the highest", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 3600, KEY_WOW64_64KEY, REG_DWORD,
         3600},
        {"stall limit: below the range", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 1, KEY_WOW64_64KEY, REG_DWORD,
         kDefaultStallLimitSeconds},
        {"stall limit: 0", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 0, KEY_WOW64_64KEY, REG_DWORD,
         kDefaultStallLimitSeconds},
        {"stall limit: above the range", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 3601, KEY_WOW64_64KEY,
         REG_DWORD, kDefaultStallLimitSeconds},
        {"stall limit: 180 as text", kSdkStallLimitPolicy, PolicyStallLimitSeconds, 180, KEY_WOW64_64KEY, REG_SZ,
         kDefaultStallLimitSeconds},
        // Past the lowest, numbers above kMaxDefaultParallelConversions, so
        // that none of them is the default by chance.
        {"conversions: no value", kParallelConversionsPolicy, PolicyParallelConversions, std::nullopt,
         KEY_WOW64_64KEY, REG_DWORD, conversions},
        {"conversions: the lowest", kParallelConversionsPolicy, PolicyParallelConversions, 1, KEY_WOW64_64KEY,
         REG_DWORD, 1},
        {"conversions: the highest", kParallelConversionsPolicy, PolicyParallelConversions, 64, KEY_WOW64_64KEY,
         REG_DWORD, 64},
        {"conversions: 16 in the 32-bit view", kParallelConversionsPolicy, PolicyParallelConversions, 16,
         KEY_WOW64_32KEY, REG_DWORD, 16},
        {"conversions: 0", kParallelConversionsPolicy, PolicyParallelConversions, 0, KEY_WOW64_64KEY, REG_DWORD,
         conversions},
        {"conversions: above the range", kParallelConversionsPolicy, PolicyParallelConversions, 65, KEY_WOW64_64KEY,
         REG_DWORD, conversions},
        {"conversions: 12 as text", kParallelConversionsPolicy, PolicyParallelConversions, 12, KEY_WOW64_64KEY,
         REG_SZ, conversions},
    };
    for (const auto& c : cases) {
        const MachinePolicy policy(c.value, c.view, c.policy.name, c.type);
        EXPECT_EQ(c.expected, c.read()) << c.label;
    }
    EXPECT_EQ(90u, kDefaultStallLimitSeconds);
}

// The default without a policy or -j: one conversion for each logical
// processor, from one to eight, counted here as GetSystemInfo counts them.
TEST(NumberPolicies, TheDefaultConversionsAreTheProcessorsUpToEight) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const DWORD expected = std::min<DWORD>(std::max<DWORD>(system.dwNumberOfProcessors, 1), 8);
    EXPECT_EQ(expected, DefaultParallelConversions()) << system.dwNumberOfProcessors << " processors";
    EXPECT_EQ(8u, kMaxDefaultParallelConversions);
}

}  // namespace

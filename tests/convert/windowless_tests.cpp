// Quillet.exe started with -i and -o, converting through the SDK stand-in in
// a process of its own: what it calls, what it shows, what it leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Settings.h"
#include "tests/convert/SdkTesting.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/UrlRecorder.h"

using sdk_testing::Joined;
using testing_support::BoxIcon;
using testing_support::BoxIconName;
using testing_support::ChildProcess;
using testing_support::MessageBoxWatcher;
using testing_support::SdkStandIn;
using testing_support::StandInCall;
using testing_support::Utf8;

namespace {

constexpr DWORD kRunTimeoutMs = 60000;
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');

struct QuilletRun {
    DWORD exitCode = STILL_ACTIVE;
    std::vector<testing_support::SeenMessageBox> boxes;
};

// Runs Quillet.exe -i input -o output, answering its boxes with answer.
QuilletRun RunQuillet(const std::wstring& input, const std::wstring& output, int answer = IDOK) {
    MessageBoxWatcher watcher(answer, ~0u);  // no process yet
    ChildProcess quillet(testing_support::BinDir() + L"\\Quillet.exe",
                         L"-i \"" + input + L"\" -o \"" + output + L"\"");
    watcher.WatchProcess(quillet.id());
    QuilletRun run;
    EXPECT_TRUE(quillet.Wait(kRunTimeoutMs)) << "Quillet.exe did not end";
    run.exitCode = quillet.ExitCode();
    run.boxes = watcher.Boxes();
    return run;
}

// "GetFunction:IFileFunction" for calls that name an interface.
std::vector<std::string> Steps(const std::vector<StandInCall>& calls) {
    std::vector<std::string> steps;
    for (const StandInCall& call : calls) {
        const std::string iid = call.Field("iid");
        steps.push_back(call.method + (call.method == "GetFunction" ? ":" + iid : ""));
    }
    return steps;
}

const StandInCall* Find(const std::vector<StandInCall>& calls, const std::string& method) {
    for (const StandInCall& call : calls)
        if (call.method == method) return &call;
    return nullptr;
}

TEST(Windowless, ConvertsThroughTheSdkWithoutAWordAndExitsZero) {
    SdkStandIn standIn(L"windowless-ok");
    standIn.SetScript("devices = 0x2468\n");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    const std::wstring output = standIn.dir() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, kRecording);

    const QuilletRun run = RunQuillet(input, output);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.boxes.empty()) << Utf8(run.boxes[0].text);
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(output).substr(0, 4));

    const std::vector<StandInCall> calls = standIn.SdkCalls();
    EXPECT_EQ("CreateInstance RegisterDeviceNotify GetDeviceEnumerator NextDevice GetDeviceId "
              "GetFunction:IFileFunction GetFunction:IButtonFunction GetFunction:IAuxFunction1 GetExtra "
              "GetFunction:IAuxFunction2 GetFunction:IAuxFunction3 NextDevice "
              "Prepare OpenFile QueryFile ExportFile CloseFile UnregisterDeviceNotify unloaded",
              Joined(Steps(calls)))
        << standIn.LogText();
    const StandInCall* registered = Find(calls, "RegisterDeviceNotify");
    const StandInCall* unregistered = Find(calls, "UnregisterDeviceNotify");
    const StandInCall* open = Find(calls, "OpenFile");
    const StandInCall* query = Find(calls, "QueryFile");
    const StandInCall* exported = Find(calls, "ExportFile");
    const StandInCall* close = Find(calls, "CloseFile");
    const StandInCall* unloaded = Find(calls, "unloaded");
    ASSERT_TRUE(registered && unregistered && open && query && exported && close && unloaded);
    EXPECT_EQ(registered->Field("cookie"), unregistered->Field("cookie"));
    EXPECT_EQ("0x00002468", open->device);
    EXPECT_EQ("\"" + Utf8(input) + "\"", open->Field("path"));
    EXPECT_EQ("\"" + Utf8(output) + "\"", exported->Field("target"));
    EXPECT_EQ("1", exported->Field("mode"));
    EXPECT_EQ("0", exported->Field("reserved"));
    EXPECT_EQ("yes", exported->Field("progress"));
    for (const StandInCall* call : {query, exported, close})
        EXPECT_EQ(open->Field("handle"), call->Field("handle")) << call->line;
    EXPECT_EQ("0", unloaded->Field("live"));
    EXPECT_EQ("0", unloaded->Field("sinks"));

    // Disconnecting lets go of each entry's functions in a fixed order, then
    // the device, the enumerator and the manager.
    std::vector<std::string> lastReleases;
    for (const StandInCall& call : standIn.Calls()) {
        if (call.method == "Release" && call.Field("refs") == "0")
            lastReleases.push_back(call.object.substr(0, call.object.find('#')));
    }
    EXPECT_EQ("FileFunction ButtonFunction AuxFunction1 Extra AuxFunction2 AuxFunction3 Device "
              "DeviceEnumerator DeviceManager",
              Joined(lastReleases))
        << standIn.LogText();
    for (const StandInCall& call : standIn.Calls())
        EXPECT_TRUE(!call.afterRelease && call.method != "UNEXPECTED") << call.line;
}

struct OutcomeCase {
    const char* label;
    const char* script;      // null: the SDK is not registered
    const char* existing;    // bytes already at the output path, or null
    int answer;
    const char* boxText;     // the one box shown, or null
    BoxIcon icon;
};

TEST(Windowless, ShowsWhatWentWrongAndExitsNonZero) {
    SdkStandIn standIn(L"windowless-outcomes");
    testing_support::UrlRecorder browser(L"http");
    const OutcomeCase cases[] = {
        {"export fails", "export = 0x80040305", nullptr, IDOK, " File format is invalid!  ", BoxIcon::Warning},
        {"unlisted failure", "export = 0x80040310", nullptr, IDOK, " Unknown error 0x80040310!  ",
         BoxIcon::Warning},
        {"output exists", "", "RIFF and more", IDOK, nullptr, BoxIcon::None},
        {"no device", "default_device = no", nullptr, IDOK, nullptr, BoxIcon::None},
        {"SDK missing", nullptr, nullptr, IDNO,
         "In order to convert DSS and DS2 files you must first install\n Veltrane Codecs. Would you like to "
         "download and\n install it now?\n\n ",
         BoxIcon::Question},
    };
    const std::wstring input = standIn.dir() + L"\\memo.DS2";
    const std::wstring output = standIn.dir() + L"\\memo.DS2.wav";
    testing_support::WriteFileBytes(input, std::string("\x03" "ds2", 4) + kRecording);
    for (const OutcomeCase& c : cases) {
        DeleteFileW(output.c_str());
        if (c.existing) testing_support::WriteFileBytes(output, c.existing);
        if (c.script) standIn.SetScript(c.script);
        else standIn.Unregister();
        standIn.ClearLog();

        const QuilletRun run = RunQuillet(input, output, c.answer);
        EXPECT_EQ(1u, run.exitCode) << c.label;
        ASSERT_EQ(c.boxText ? 1u : 0u, run.boxes.size()) << c.label;
        if (c.boxText) {
            EXPECT_EQ(c.boxText, Utf8(run.boxes[0].text)) << c.label;
            EXPECT_STREQ(BoxIconName(c.icon), BoxIconName(run.boxes[0].icon)) << c.label;
            EXPECT_EQ("Quillet", Utf8(run.boxes[0].caption)) << c.label;
        }
        if (c.existing) {
            EXPECT_EQ(c.existing, testing_support::ReadFileBytes(output)) << c.label;
        } else {
            EXPECT_FALSE(testing_support::FileExists(output)) << c.label;
        }
        const std::vector<StandInCall> calls = standIn.SdkCalls();
        EXPECT_EQ(Find(calls, "OpenFile") != nullptr, Find(calls, "CloseFile") != nullptr) << c.label;
        if (const StandInCall* unloaded = Find(calls, "unloaded")) {
            EXPECT_EQ("0", unloaded->Field("live")) << c.label;
        }
        if (!c.script) standIn.Register();
    }
    EXPECT_TRUE(browser.Received().empty());
}

}  // namespace

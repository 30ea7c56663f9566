// Quillet.exe started with -i and -o, converting through the SDK stand-in in
// a process of its own: what it calls, what it shows, what it leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "tests/convert/SdkTesting.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExportRecords.h"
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

// The limit applies to one Wait call, so a test that waits for several processes can take a
// multiple of it.
constexpr DWORD kRunTimeoutMs = 60000;
// The literal is split after \x02 because 'd' is a hex digit and would otherwise be read as part
// of the escape. The result is 4 + 300 = 304 bytes.
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');

// The exit code starts at STILL_ACTIVE (259), so a value that was not filled in matches neither
// the 0 nor the 1 that the tests expect.
struct QuilletRun {
    DWORD exitCode = STILL_ACTIVE;
    std::vector<testing_support::SeenMessageBox> boxes;
};

// Starts Quillet.exe -i input -o output.
std::unique_ptr<ChildProcess> StartQuillet(const std::wstring& input, const std::wstring& output) {
    // The quotes keep a path with spaces in one argument. The paths passed here end in a file
    // name, so no trailing backslash can escape a closing quote. The caller owns the process
    // object.
    return std::make_unique<ChildProcess>(testing_support::BinDir() + L"\\Quillet.exe",
                                          L"-i \"" + input + L"\" -o \"" + output + L"\"");
}

// Runs Quillet.exe -i input -o output, answering its boxes with answer.
QuilletRun RunQuillet(const std::wstring& input, const std::wstring& output, int answer = IDOK) {
    // The watcher is built before the process starts, so that afterwards just the id has to be
    // handed over.
    MessageBoxWatcher watcher(answer, ~0u);  // no process yet
    const std::unique_ptr<ChildProcess> quillet = StartQuillet(input, output);
    watcher.WatchProcess(quillet->id());
    QuilletRun run;
    // An ASSERT would not compile here, because it returns void from a function that returns a
    // value. After a timeout the code therefore goes on and fills in the rest of the result.
    EXPECT_TRUE(quillet->Wait(kRunTimeoutMs)) << "Quillet.exe did not end";
    run.exitCode = quillet->ExitCode();
    // The boxes are read after the wait, so one shown late in the run is counted too.
    run.boxes = watcher.Boxes();
    return run;
}

// "GetFunction:IFileFunction" for calls that name an interface.
std::vector<std::string> Steps(const std::vector<StandInCall>& calls) {
    // Keeps the order of the log. A GetFunction call gets its iid appended, while other calls,
    // GetExtra among them, stay as the bare method name.
    std::vector<std::string> steps;
    for (const StandInCall& call : calls) {
        const std::string iid = call.Field("iid");
        steps.push_back(call.method + (call.method == "GetFunction" ? ":" + iid : ""));
    }
    return steps;
}

// The brackets mark where a name begins and ends: memo.dss and memo.wav give
// "[memo.dss][memo.wav]", and an empty list gives an empty string. The order is the one passed in.
std::string Names(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) text += "[" + Utf8(name) + "]";
    return text;
}

// Returns the first match or null; for NextDevice, logged twice in a good run, that is the earlier
// call. The pointer leads into the caller's vector, so the vector must outlive it and stay
// unchanged.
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
    // The streamed text is evaluated only when the check fails, so boxes[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(run.boxes.empty()) << Utf8(run.boxes[0].text);
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(output).substr(0, 4));

    const std::vector<StandInCall> calls = standIn.SdkCalls();
    // Comparing the whole sequence as one string makes an extra, missing or swapped call fail. The
    // second NextDevice follows the function lookups for the single device and ends the
    // enumeration before the file is opened.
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
    // This has to be an ASSERT, since the checks below dereference these pointers.
    ASSERT_TRUE(registered && unregistered && open && query && exported && close && unloaded);
    EXPECT_EQ(registered->Field("cookie"), unregistered->Field("cookie"));
    // The device number from the script, 0x2468, comes back padded to eight hex digits, which
    // shows that the file was opened on the scripted device.
    EXPECT_EQ("0x00002468", open->device);
    EXPECT_EQ("\"" + Utf8(input) + "\"", open->Field("path"));
    // The SDK is not given the output path itself but a partial file's, which takes the final name
    // by a rename.
    sdk_testing::ExpectPartialExportTarget(exported->Field("target"), Utf8(output));
    EXPECT_EQ("1", exported->Field("mode"));
    EXPECT_EQ("0", exported->Field("reserved"));
    EXPECT_EQ("yes", exported->Field("progress"));
    // Query, export and close must use the handle that OpenFile logged.
    for (const StandInCall* call : {query, exported, close})
        EXPECT_EQ(open->Field("handle"), call->Field("handle")) << call->line;
    EXPECT_EQ("0", unloaded->Field("live"));
    EXPECT_EQ("0", unloaded->Field("sinks"));

    // Disconnecting lets go of each entry's functions in a fixed order, then
    // the device, the enumerator and the manager.
    std::vector<std::string> lastReleases;
    // Calls() is read here because the list from SdkCalls() holds no Release entries. A reference
    // count of 0 picks the last release of an object, and the name is cut at '#' to drop what
    // follows it.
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

// The icon is compared only when boxText is set, so rows without a box carry BoxIcon::None as a
// filler.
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
    // Box texts are compared exactly, including leading and trailing spaces. An output that exists
    // before the run is refused without a box, unlike one that appears while the run is exporting.
    const OutcomeCase cases[] = {
        {"export fails", "export = 0x80040305", nullptr, IDOK, " File format is invalid!  ", BoxIcon::Warning},
        // The partial file that this run's export wrote goes.
        {"disk full halfway", "export_partial = 0x80040309", nullptr, IDOK, " Error writing to file!  ",
         BoxIcon::Warning},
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
        // A file left by an earlier row would turn this one into the "output exists" case. With no
        // file there the call fails, which does no harm.
        DeleteFileW(output.c_str());
        if (c.existing) testing_support::WriteFileBytes(output, c.existing);
        // A null script and an empty one differ: null unregisters the SDK, while "" leaves it
        // registered with nothing special scripted.
        if (c.script) standIn.SetScript(c.script);
        else standIn.Unregister();
        standIn.ClearLog();

        const QuilletRun run = RunQuillet(input, output, c.answer);
        EXPECT_EQ(1u, run.exitCode) << c.label;
        // An ASSERT protects boxes[0] below, but it also ends the test, so later rows do not run
        // after a wrong count.
        ASSERT_EQ(c.boxText ? 1u : 0u, run.boxes.size()) << c.label;
        if (c.boxText) {
            EXPECT_EQ(c.boxText, Utf8(run.boxes[0].text)) << c.label;
            EXPECT_STREQ(BoxIconName(c.icon), BoxIconName(run.boxes[0].icon)) << c.label;
            EXPECT_EQ("Quillet", Utf8(run.boxes[0].caption)) << c.label;
        }
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << c.label;
        // A file that was there before the run must keep its exact bytes; otherwise nothing may
        // stand at the output path.
        if (c.existing) {
            EXPECT_EQ(c.existing, testing_support::ReadFileBytes(output)) << c.label;
        } else {
            EXPECT_FALSE(testing_support::FileExists(output)) << c.label;
        }
        const std::vector<StandInCall> calls = standIn.SdkCalls();
        // Both calls or neither: a run that fails before opening logs no close, and a failed
        // export must still close its file.
        EXPECT_EQ(Find(calls, "OpenFile") != nullptr, Find(calls, "CloseFile") != nullptr) << c.label;
        // A run that never loaded the SDK logs no "unloaded" line, so the check applies only where
        // there is one.
        if (const StandInCall* unloaded = Find(calls, "unloaded")) {
            EXPECT_EQ("0", unloaded->Field("live")) << c.label;
        }
        // Registers the SDK again, so that a row without it could stand anywhere in the table.
        if (!c.script) standIn.Register();
    }
    // Covers the rows together. The download offer is answered with IDNO, so no address may have
    // been opened.
    EXPECT_TRUE(browser.Received().empty());
}

// Several runs at once to one output path: only the run whose export became
// the output exits 0, and the file is whole. Every export waits before it
// writes, so that all runs find the path free; each writes a file of its
// own, and they meet at the rename.
TEST(Windowless, OfRunsRacingForOneOutputOnlyTheWriterExitsZero) {
    SdkStandIn standIn(L"windowless-race");
    const testing_support::ScratchDir folder(L"windowless-race-files");
    standIn.SetScript("export_ms = 3000\n");
    const std::wstring input = folder.path() + L"\\memo.dss";
    const std::wstring output = folder.path() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, kRecording);
    constexpr int kRuns = 5;
    std::vector<std::unique_ptr<ChildProcess>> runs;
    std::vector<std::unique_ptr<MessageBoxWatcher>> watchers;
    // The runs are started before the first wait so that they overlap. Each has its own watcher,
    // which answers a box so that a losing run can end.
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(StartQuillet(input, output));
        watchers.push_back(std::make_unique<MessageBoxWatcher>(IDOK, runs.back()->id()));
    }
    std::string codes;
    int writers = 0;
    for (auto& run : runs) {
        ASSERT_TRUE(run->Wait(kRunTimeoutMs)) << "Quillet.exe did not end";
        codes += std::to_string(run->ExitCode()) + " ";
        // The comparison adds 1 for an exit code of 0: codes "1 0 1 1 1 " give one writer.
        writers += run->ExitCode() == 0;
        EXPECT_TRUE(run->ExitCode() == 0 || run->ExitCode() == 1) << codes;
    }
    EXPECT_EQ(1, writers) << "exit codes " << codes;
    const std::string wave = testing_support::ReadFileBytes(output);
    EXPECT_EQ(44u + 16000u, wave.size());
    EXPECT_EQ("RIFF", wave.substr(0, 4));
    // A losing run need not show a box, but one that does must give this text.
    for (const auto& watcher : watchers)
        for (const auto& box : watcher->Boxes()) EXPECT_EQ(" File already exists!  ", Utf8(box.text)) << codes;
    EXPECT_EQ("[memo.dss][memo.wav]", Names(testing_support::FileNamesIn(folder.path()))) << codes;
    EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty());
}

// A decoder that faults inside the export ends the SDK's helper, not
// Quillet: the run tells it in a box and exits 1, nothing stands at the
// output path, nothing partial and no record is left, and the next run
// converts the recording.
TEST(Windowless, ARecordingThatStopsTheSdkLeavesNoWavAndTheNextRunConvertsIt) {
    SdkStandIn standIn(L"windowless-fault");
    const testing_support::ScratchDir folder(L"windowless-fault-files");
    // Clears records left by earlier runs, which would otherwise be taken for this one's in the
    // check below.
    testing_support::RemoveExportRecords();
    const std::wstring input = folder.path() + L"\\memo01.dss";
    const std::wstring output = folder.path() + L"\\memo01.wav";
    testing_support::WriteFileBytes(input, kRecording);

    standIn.SetScript("export_fault = 1024\n");
    const QuilletRun crashed = RunQuillet(input, output);
    EXPECT_EQ(1u, crashed.exitCode);
    ASSERT_EQ(1u, crashed.boxes.size());
    EXPECT_EQ("The audio SDK stopped while converting the recording \"memo01.dss\". The recording may be damaged. "
              "No WAV file was written for it.",
              Utf8(crashed.boxes[0].text));
    EXPECT_FALSE(testing_support::FileExists(output));
    EXPECT_TRUE(testing_support::PartialExportsIn(folder.path()).empty());
    EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty());

    // The fault is taken out of the script while both paths stay the same, so success here shows
    // that the crashed run left nothing in the way.
    standIn.SetScript("");
    const QuilletRun next = RunQuillet(input, output);
    EXPECT_EQ(0u, next.exitCode);
    EXPECT_TRUE(next.boxes.empty()) << Utf8(next.boxes[0].text);
    EXPECT_EQ(44u + 16000u, testing_support::ReadFileBytes(output).size());
    EXPECT_EQ("[memo01.dss][memo01.wav]", Names(testing_support::FileNamesIn(folder.path())));
}

// A second run that starts while the first one's SDK is still writing finds
// the first one's file and leaves it alone; the first run's export becomes
// the output, and the second is told the path is taken.
TEST(Windowless, AFileThatARunningExportWritesIsNeverRemoved) {
    SdkStandIn standIn(L"windowless-held");
    const testing_support::ScratchDir folder(L"windowless-held-files");
    testing_support::RemoveExportRecords();
    // The hold keeps the first run's partial file in place long enough for the second run to start
    // beside it.
    standIn.SetScript("export_hold_ms = 4000\n");
    const std::wstring input = folder.path() + L"\\memo.dss";
    const std::wstring output = folder.path() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, kRecording);

    const std::unique_ptr<ChildProcess> first = StartQuillet(input, output);
    MessageBoxWatcher firstWatcher(IDOK, first->id());
    std::vector<std::wstring> partials;
    // Polls for the partial file for at least 6000 * 10 ms = 60 s, and stops early once it appears
    // or the first run has ended.
    for (int i = 0; i < 6000 && partials.empty() && first->Running(); ++i) {
        Sleep(10);
        partials = testing_support::PartialExportsIn(folder.path());
    }
    ASSERT_EQ(1u, partials.size()) << standIn.LogText();
    const std::unique_ptr<ChildProcess> second = StartQuillet(input, output);
    MessageBoxWatcher secondWatcher(IDOK, second->id());
    ASSERT_TRUE(first->Wait(kRunTimeoutMs) && second->Wait(kRunTimeoutMs)) << "Quillet.exe did not end";

    EXPECT_EQ(0u, first->ExitCode());
    EXPECT_EQ(0u, firstWatcher.Count()) << Utf8(firstWatcher.Boxes()[0].text);
    EXPECT_EQ(1u, second->ExitCode());
    // The first run must stay silent, while the second must show one box; the ASSERT guards the
    // access to its text.
    ASSERT_EQ(1u, secondWatcher.Count());
    EXPECT_EQ(" File already exists!  ", Utf8(secondWatcher.Boxes()[0].text));
    EXPECT_EQ(44u + 16000u, testing_support::ReadFileBytes(output).size());
    // The exact listing shows that the partial files of both runs are gone.
    EXPECT_EQ("[memo.dss][memo.wav]", Names(testing_support::FileNamesIn(folder.path())));
    EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty());
}

}  // namespace

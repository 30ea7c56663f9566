// The conversion of one file against the SDK stand-in, which runs in the SDK
// helper: the order of its SDK calls, which device it uses, its messages,
// what it skips, and its safety against device notifications during an
// export.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "convert/ConvertFile.h"
#include "convert/SdkHelper.h"
#include "convert/SdkResultMessage.h"
#include "dlgkit/WinApp.h"
#include "tests/convert/SdkTesting.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/UrlRecorder.h"

using sdk_testing::Joined;
using sdk_testing::Methods;
using testing_support::BoxIcon;
using testing_support::BoxIconName;
using testing_support::MessageBoxWatcher;
using testing_support::SdkStandIn;
using testing_support::StandInCall;
using testing_support::Utf8;

namespace {

// The literal is split because a hex escape takes in every hex digit that follows, and the d of
// dss is one: "\x02dss" would begin with a different character. The explicit length of 4 covers
// the marker byte and the three letters; 400 filler bytes follow.
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');
// 1.5 megabytes with the 44 bytes of the WAV header.
const char kOneAndAHalfMegabytes[] = "wav_bytes = 1572820\n";

// Copies the matching calls in log order, so the result can be compared as a sequence and does not
// depend on the source vector afterwards.
std::vector<StandInCall> CallsOf(const std::vector<StandInCall>& calls, const std::string& object) {
    std::vector<StandInCall> of;
    for (const StandInCall& call : calls)
        if (call.object == object) of.push_back(call);
    return of;
}

// Answers the first match, or null. The pointer leads into the caller's vector, so that vector
// must be a named variable that outlives it; a temporary would leave the pointer dangling.
const StandInCall* Find(const std::vector<StandInCall>& calls, const std::string& method) {
    for (const StandInCall& call : calls)
        if (call.method == method) return &call;
    return nullptr;
}

std::string Quoted(const std::wstring& path) { return "\"" + Utf8(path) + "\""; }

// The SDK's own methods that the conversion calls on the file function, in order.
std::vector<std::string> FileFunctionSteps(const std::vector<StandInCall>& calls) {
    // The file function is recognised as the object that received OpenFile. All calls on that
    // object are then listed, those before the open included, which is how Prepare comes to stand
    // first. Without an OpenFile the list is empty.
    const StandInCall* open = Find(calls, "OpenFile");
    if (!open) return {};
    return Methods(CallsOf(calls, open->object));
}

struct DeviceCase {
    const char* script;
    const char* device;  // the device whose file function converts, or null
};

TEST(ConvertFile, ConvertsThroughTheFirstDeviceInTheFixedOrder) {
    SdkStandIn standIn(L"convert-order");
    const DeviceCase cases[] = {
        {"devices = 0x1234 0x5678", "0x00001234"},
        {"", "0xA0000101"},
        {"default_device = no", nullptr},
    };
    for (const DeviceCase& c : cases) {
        // The script holds one setting per line, so the case's own line needs its newline before
        // the size is added. For the case with an empty script this leaves just a blank line.
        standIn.SetScript(std::string(c.script) + "\n" + kOneAndAHalfMegabytes);
        standIn.ClearLog();
        const std::wstring input = standIn.dir() + L"\\memo.dss";
        const std::wstring target = standIn.dir() + L"\\memo.dss.wav";
        testing_support::WriteFileBytes(input, kRecording);
        // An output that already exists makes ConvertFile skip the recording, so the file of the
        // previous case has to go first.
        DeleteFileW(target.c_str());
        SourceFile source(input);
        OutputFile output(target);
        MessageBoxWatcher watcher(IDOK);
        ConvertFile(source, output);
        // The streamed text is evaluated when the check fails, that is when there is at least one
        // box, so Boxes()[0] is not read from an empty list.
        EXPECT_EQ(0u, watcher.Count()) << c.script << ": " << Utf8(watcher.Boxes()[0].text);
        sdk_testing::ExpectNothingLeftInHelper(standIn, c.script);

        const std::vector<StandInCall> calls = standIn.SdkCalls();
        if (!c.device) {
            EXPECT_FALSE(testing_support::FileExists(target)) << c.script;
            EXPECT_EQ(0.0, output.m_sizeMB) << c.script;
            EXPECT_EQ(nullptr, Find(calls, "OpenFile")) << standIn.LogText();
            continue;
        }
        // The scripted 1572820 bytes and the 44 of the header make 1572864, which is 1.5 times
        // 1048576. The value is exact in a double, so plain equality will do.
        EXPECT_EQ(1.5, output.m_sizeMB) << c.script;
        EXPECT_EQ("Prepare OpenFile QueryFile ExportFile CloseFile", Joined(FileFunctionSteps(calls)))
            << c.script << "\n" << standIn.LogText();
        const StandInCall* open = Find(calls, "OpenFile");
        const StandInCall* query = Find(calls, "QueryFile");
        const StandInCall* exported = Find(calls, "ExportFile");
        const StandInCall* close = Find(calls, "CloseFile");
        // An assertion rather than an expectation, because the lines below dereference all four
        // pointers.
        ASSERT_TRUE(open && query && exported && close) << standIn.LogText();
        EXPECT_EQ(c.device, open->device);
        EXPECT_EQ(Quoted(input), open->Field("path"));
        // The handle that OpenFile gave out has to be carried through the query, the export and
        // the close; the three comparisons with open follow it along.
        EXPECT_EQ(open->Field("handle"), query->Field("handle"));
        EXPECT_EQ("0x00000000", query->Field("value_in"));
        EXPECT_EQ(open->Field("handle"), exported->Field("handle"));
        // ExportFile is not given the final path but a partial name derived from it. Together with
        // the check that no partial export remains in the folder, this shows that the finished
        // file was moved to its target and not copied there.
        sdk_testing::ExpectPartialExportTarget(exported->Field("target"), Utf8(target));
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty());
        EXPECT_EQ("0", exported->Field("reserved"));
        EXPECT_EQ("1", exported->Field("mode"));
        EXPECT_EQ("yes", exported->Field("progress"));
        EXPECT_EQ("0x00000000", exported->Field("hr"));
        EXPECT_EQ(open->Field("handle"), close->Field("handle"));
    }
}

// Each code is scripted as the result of ExportFile. The user must see one warning with the
// matching text, and CloseFile must still follow the failed export, or the file would stay open in
// the helper.
TEST(ConvertFile, ShowsTheTextOfAFailedExportWithTheWarningIconAndStillCloses) {
    SdkStandIn standIn(L"convert-failures");
    const ULONG codes[] = {0x80004002, 0x80004005, 0x80040300, 0x80040301, 0x80040302, 0x80040303, 0x80040304,
                           0x80040305, 0x80040306, 0x80040307, 0x80040308, 0x80040309, 0x8004030A, 0x8004030B,
                           0x8004030C, 0x8004030D, 0x8004030E, 0x8004030F, 0x80040311, 0x80040312, 0x80040313,
                           0x80050008,
                           // Not in the table: never worded as success.
                           0x80040310, 0x8007000E};
    // The extension in capitals is deliberate: .DSS is accepted like .dss, while a mixed spelling
    // such as .Dss is skipped in the test of skipped files.
    const std::wstring input = standIn.dir() + L"\\memo.DSS";
    const std::wstring target = standIn.dir() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, kRecording);
    for (ULONG code : codes) {
        char script[64];
        snprintf(script, sizeof script, "export = 0x%08lX\n", static_cast<unsigned long>(code));
        standIn.SetScript(script);
        standIn.ClearLog();
        SourceFile source(input);
        // The same target serves every code, which works only as long as a failed export leaves
        // nothing there. A leftover file would make the next round skip its recording, and the
        // count of one box would fail.
        OutputFile output(target);
        MessageBoxWatcher watcher(IDOK);
        ConvertFile(source, output);
        ASSERT_EQ(1u, watcher.Count()) << script;
        const auto box = watcher.Boxes()[0];
        // The expected text comes from SdkResultMessage itself, so this loop proves that the right
        // code arrives, not that its wording is right. The literal texts after the loop pin the
        // wording for two of the codes.
        const std::wstring expected = SdkResultMessage(static_cast<HRESULT>(code));
        EXPECT_EQ(Utf8(expected), Utf8(box.text)) << script;
        // Needed for the codes outside the table: the comparison above would also hold if
        // SdkResultMessage worded an unknown code as success.
        EXPECT_NE(" Processing success.  ", Utf8(box.text)) << script;
        EXPECT_STREQ(BoxIconName(BoxIcon::Warning), BoxIconName(box.icon)) << script;
        EXPECT_EQ(Utf8(AfxGetAppName()), Utf8(box.caption));
        EXPECT_EQ("Prepare OpenFile QueryFile ExportFile CloseFile", Joined(FileFunctionSteps(standIn.SdkCalls())))
            << script;
        sdk_testing::ExpectNothingLeftInHelper(standIn, script);
    }
    // Spot checks of the exact texts.
    EXPECT_EQ(L" File format is invalid!  ", SdkResultMessage(static_cast<HRESULT>(0x80040305)));
    EXPECT_EQ(L" There is no device!  ", SdkResultMessage(static_cast<HRESULT>(0x80050008)));
}

TEST(ConvertFile, RealFailuresOfTheStandInAreWorded) {
    SdkStandIn standIn(L"convert-real-failures");
    const std::wstring notRecording = standIn.dir() + L"\\notes.dss";
    testing_support::WriteFileBytes(notRecording, "plain text, not a recording");
    SourceFile source(notRecording);
    OutputFile output(standIn.dir() + L"\\notes.dss.wav");
    MessageBoxWatcher watcher(IDOK);
    ConvertFile(source, output);
    ASSERT_EQ(1u, watcher.Count());
    EXPECT_EQ(" File format is invalid!  ", Utf8(watcher.Boxes()[0].text));
    EXPECT_FALSE(testing_support::FileExists(output.m_strPath));
    EXPECT_EQ(0.0, output.m_sizeMB);
    // A recording that cannot be opened is passed over in silence.
    watcher.Clear();
    // The watcher was cleared before this, so its count covers the missing recording alone. The
    // output path is still free after the failure above, so an existing output cannot be the
    // reason for the silence.
    SourceFile missing(standIn.dir() + L"\\gone.dss");
    ConvertFile(missing, output);
    EXPECT_EQ(0u, watcher.Count());
    sdk_testing::ExpectNothingLeftInHelper(standIn, "real failures");
}

// The prompt belongs to the call and is not remembered: two calls answered with No give two boxes,
// and a third answered with Yes gives one more and opens the download page.
TEST(ConvertFile, PromptsForTheCodecsOncePerCallWhenTheSdkIsMissing) {
    SdkStandIn standIn(L"convert-no-sdk");
    standIn.Unregister();
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    SourceFile source(input);
    OutputFile output(standIn.dir() + L"\\memo.dss.wav");
    // A value that no conversion here would produce. Finding it unchanged later shows that a
    // missing SDK leaves the size alone instead of setting it to zero.
    output.m_sizeMB = 0.75;
    // Takes the place of the browser for http addresses, so the test can see what would have been
    // opened. It must exist before the first prompt is answered.
    testing_support::UrlRecorder browser(L"http");
    MessageBoxWatcher watcher(IDNO);
    ConvertFile(source, output);
    ConvertFile(source, output);
    ASSERT_EQ(2u, watcher.Count());
    for (const auto& box : watcher.Boxes()) {
        EXPECT_EQ("In order to convert DSS and DS2 files you must first install\n Veltrane Codecs. Would you "
                  "like to download and\n install it now?\n\n ",
                  Utf8(box.text));
        EXPECT_STREQ(BoxIconName(BoxIcon::Question), BoxIconName(box.icon));
        EXPECT_EQ((std::vector<int>{IDYES, IDNO}), box.buttons);
    }
    EXPECT_EQ(0.75, output.m_sizeMB);
    EXPECT_FALSE(testing_support::FileExists(output.m_strPath));
    EXPECT_EQ(0u, standIn.SdkCalls().size()) << standIn.LogText();
    EXPECT_TRUE(browser.Received().empty()) << "No opened " << Utf8(browser.Received()[0]);

    watcher.SetAnswer(IDYES);
    ConvertFile(source, output);
    EXPECT_EQ(3u, watcher.Count());
    // The address arrives from outside this thread's control, so the test waits for it with a
    // limit instead of reading the list at once.
    const std::vector<std::wstring> opened = browser.WaitFor(1, 20000);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(Utf8(kCodecDownloadUrl), Utf8(opened[0]));
    EXPECT_EQ(0.75, output.m_sizeMB);
    standIn.Register();
}

// Another program that puts a file at the output path while the export runs.
class OtherWriter {
public:
    // The writer starts with the object. The one second delay lets the export begin first; the
    // cases that use the writer give the export 3000, so the file appears in the middle of it.
    OtherWriter(const std::wstring& path, bool holdOpen)
        : m_thread([this, path, holdOpen] {
              Sleep(1000);
              // CREATE_NEW fails if the path is already taken, so the writer cannot overwrite a
              // file of the conversion. Sharing is limited to reading: while the handle is open,
              // others can neither write to the file nor delete it.
              m_file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
              DWORD written = 0;
              // One byte less than the array, to leave out the terminating zero; the test compares
              // the file's bytes with the text alone.
              WriteFile(m_file, kContent, sizeof(kContent) - 1, &written, nullptr);
              if (!holdOpen) Close();
          }) {}
    ~OtherWriter() {
        // The thread assigns m_file, so it must have ended before the handle is looked at here.
        // Closing first would race with it and could leave the handle open.
        m_thread.join();
        Close();
    }
    static constexpr char kContent[] = "someone else's file";

private:
    void Close() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        // Resetting the handle makes Close repeatable: the thread may have called it already when
        // the destructor does.
        m_file = INVALID_HANDLE_VALUE;
    }
    // Must stay declared before m_thread. Members are initialised in order of declaration, and the
    // thread starts running during its own initialisation; the other way round, this initialiser
    // could wipe out a handle that the thread had just stored.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::thread m_thread;
};

// What ConvertFile answers, and what a failed export leaves: its own partial
// file goes; a file that someone else put at the path while the export ran
// stays, whether that writer still holds it or the SDK found the path taken.
TEST(ConvertFile, AnswersWhetherItWroteAndRemovesOnlyItsOwnPartialFile) {
    SdkStandIn standIn(L"convert-partial");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    const std::wstring target = standIn.dir() + L"\\memo.dss.wav";
    testing_support::WriteFileBytes(input, kRecording);
    enum class Other { None, HoldsItOpen, ClosedIt };
    // The two cases with a second writer differ in who fails. In the first the export itself is
    // scripted to fail while the other file is held open; in the second the export would succeed,
    // but the path is taken by a closed file when it is needed.
    const struct {
        const char* label;
        const char* script;
        Other other;
        bool converted;
        const char* box;
        bool fileAfter;
    } cases[] = {
        {"export succeeds", "", Other::None, true, nullptr, true},
        {"disk full halfway", "export_partial = 0x80040309", Other::None, false, " Error writing to file!  ", false},
        {"another writer still holds its file", "export_ms = 3000\nexport = 0x80040309", Other::HoldsItOpen, false,
         " Error writing to file!  ", true},
        {"the SDK finds the path taken", "export_ms = 3000", Other::ClosedIt, false, " File already exists!  ", true},
    };
    for (const auto& c : cases) {
        // The successful case and both cases with another writer leave a file behind, which would
        // turn the following case into a skip.
        DeleteFileW(target.c_str());
        standIn.SetScript(std::string(c.script) + "\n");
        SourceFile source(input);
        OutputFile output(target);
        MessageBoxWatcher watcher(IDOK);
        bool converted = false;
        {
            // The inner block sets the order: the writer exists before the conversion starts, and
            // its destructor joins the thread and closes the file before the checks below look at
            // the path and read it.
            std::unique_ptr<OtherWriter> other;
            if (c.other != Other::None) other = std::make_unique<OtherWriter>(target, c.other == Other::HoldsItOpen);
            converted = ConvertFile(source, output);
        }
        EXPECT_EQ(c.converted, converted) << c.label;
        ASSERT_EQ(c.box ? 1u : 0u, watcher.Count()) << c.label;
        if (c.box) {
            EXPECT_EQ(c.box, Utf8(watcher.Boxes()[0].text)) << c.label;
        }
        EXPECT_EQ(c.fileAfter, testing_support::FileExists(target)) << c.label;
        if (c.other != Other::None) {
            EXPECT_EQ(OtherWriter::kContent, testing_support::ReadFileBytes(target)) << c.label;
        }
    }
}

struct SkipCase {
    const wchar_t* source;
    const wchar_t* output;
    bool outputIsFolder;
    const char* existing;  // bytes already at the output path, or null
};

// Three reasons to pass a file over: an extension that is neither all lower nor all upper case or
// is a different one, a name without a dot, and an output path already taken by a file or a
// folder. In each case the log stays empty, so the SDK is not even called.
TEST(ConvertFile, SkipsWithoutAWordAndNeverTouchesAnExistingOutput) {
    SdkStandIn standIn(L"convert-skips");
    const SkipCase cases[] = {
        {L"memo.Dss", L"memo.Dss.wav", false, nullptr},
        {L"memo.dS2", L"memo.dS2.wav", false, nullptr},
        {L"memo.wav", L"memo.wav.wav", false, nullptr},
        {L"dss", L"dss.wav", false, nullptr},
        {L"memo.dss", L"taken.wav", false, "RIFF\x01\x02 someone else's file"},
        {L"memo.dss", L"folder.wav", true, nullptr},
    };
    for (const SkipCase& c : cases) {
        const std::wstring input = standIn.dir() + L"\\" + c.source;
        const std::wstring target = standIn.dir() + L"\\" + c.output;
        testing_support::WriteFileBytes(input, kRecording);
        std::string before;
        if (c.existing) {
            // The padding gives the existing file a size of its own, and the full comparison later
            // would show a change in any byte of it.
            before = std::string(c.existing) + std::string(2048, 'z');
            testing_support::WriteFileBytes(target, before);
        }
        if (c.outputIsFolder) CreateDirectoryW(target.c_str(), nullptr);
        standIn.ClearLog();
        SourceFile source(input);
        OutputFile output(target);
        MessageBoxWatcher watcher(IDOK);
        ConvertFile(source, output);
        EXPECT_EQ(0u, watcher.Count()) << Utf8(c.source);
        EXPECT_EQ("", standIn.LogText()) << Utf8(c.source);
        if (c.existing) {
            EXPECT_EQ(before, testing_support::ReadFileBytes(target));
            // A skipped recording still reports a size: that of the file found at the output path,
            // not zero and not that of a conversion.
            EXPECT_EQ(ToMegabytes(static_cast<int64_t>(before.size())), output.m_sizeMB);
        } else if (!c.outputIsFolder) {
            // The folder case is left out because the test itself put something at the path there.
            EXPECT_FALSE(testing_support::FileExists(target)) << Utf8(c.source);
        }
        // Windows file names normally ignore case, so writing memo.dss over memo.Dss would keep
        // the old spelling on disk. Deleting the input gives each case its file under exactly the
        // name it lists.
        DeleteFileW(input.c_str());
    }
}

// The limits follow from 260 characters: the output may have 238, because 238 + 22 = 260. A stem
// of 234 plus ".wav" is exactly 238 and converts; 235 gives 239 and is refused. The source is
// tried at 261, one over its limit.
TEST(ConvertFile, RefusesAPathTheSdkCannotTakeWithAMessageAndNoSdkCall) {
    SdkStandIn standIn(L"convert-long");
    const std::wstring longSource = sdk_testing::PathOfLength(standIn.dir(), 261);
    const std::wstring shortSource = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(shortSource, kRecording);
    // The SDK writes the WAV file under a name 22 characters longer first.
    const char kOutputTooLong[] = "the path of its WAV file would be longer than 238 characters";
    struct Case {
        std::wstring source;
        std::wstring output;
        const char* why;  // null: converted
    } cases[] = {
        {longSource, standIn.dir() + L"\\out.wav", "its path is longer than 260 characters"},
        {shortSource, sdk_testing::PathOfLength(standIn.dir(), 300) + L".wav", kOutputTooLong},
        {shortSource, sdk_testing::PathOfLength(standIn.dir(), 235) + L".wav", kOutputTooLong},
        {shortSource, sdk_testing::PathOfLength(standIn.dir(), 234) + L".wav", nullptr},
    };
    for (const Case& c : cases) {
        standIn.ClearLog();
        SourceFile source(c.source);
        OutputFile output(c.output);
        MessageBoxWatcher watcher(IDOK);
        const bool converted = ConvertFile(source, output);
        EXPECT_EQ(c.why == nullptr, converted) << c.output.size();
        if (!c.why) {
            EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
            continue;
        }
        ASSERT_EQ(1u, watcher.Count()) << c.why;
        const std::string text = Utf8(watcher.Boxes()[0].text);
        // The message must let the user find the recording: it carries the name, the whole path
        // and the reason, and each is looked for separately so that the wording around them may
        // change.
        EXPECT_NE(std::string::npos, text.find(Utf8(source.m_strName))) << text;
        EXPECT_NE(std::string::npos, text.find(Utf8(c.source))) << text;
        EXPECT_NE(std::string::npos, text.find(c.why)) << text;
        EXPECT_STREQ(BoxIconName(BoxIcon::Warning), BoxIconName(watcher.Boxes()[0].icon));
        EXPECT_EQ("", standIn.LogText());
    }
}

// Device notifications that the stand-in fires from a thread of its own while
// the export runs: the device in use goes away, comes back, is rebuilt.
TEST(ConvertFile, SurvivesDeviceNotificationsForTheDeviceInUseDuringTheExport) {
    SdkStandIn standIn(L"convert-notify");
    const char* storms[] = {
        "1726:0x1234:gone",
        "1725:0x1234",
        "1726:0x1234",
        "1726:0x1234:gone 1725:0x1234:new 1725:0x9999:new 1726:0x9999:gone 1726:0x1234",
        "1725:0x9999:new 1726:0x1234:gone 1725:0x1234:new",
    };
    const std::wstring input = standIn.dir() + L"\\memo.ds2";
    // Split after the escape for the same reason as kRecording: the d would be read as a hex
    // digit.
    testing_support::WriteFileBytes(input, std::string("\x03" "ds2", 4) + std::string(100, 'q'));
    // One watcher for all rounds, since a box in any of them counts as a failure at the end.
    MessageBoxWatcher watcher(IDOK);
    constexpr int kRounds = 120;
    // One helper for them all, as a batch has: the SDK stays loaded.
    auto helper = std::make_unique<SdkHelper>();
    for (int round = 0; round < kRounds; ++round) {
        // The 120 rounds go through the five storms in turn, 24 times each; round 7, for example,
        // takes the one at index 2. Repetition matters because the notifications race with the
        // export.
        const char* storm = storms[round % std::size(storms)];
        standIn.SetScript(std::string("devices = 0x1234\nprogress = 5\nnotify_during_export = ") + storm + "\n");
        standIn.ClearLog();
        // Every round needs a path of its own: an existing output would be skipped, and the round
        // would test nothing.
        const std::wstring target = standIn.dir() + L"\\out" + std::to_wstring(round) + L".wav";
        SourceFile source(input);
        OutputFile output(target);
        ConvertFile(source, output, *helper);
        const std::string label = "round " + std::to_string(round) + " (" + storm + ")";
        ASSERT_TRUE(testing_support::FileExists(target))
            << label << ": " << (watcher.Count() ? Utf8(watcher.Boxes()[0].text) : std::string()) << "\n"
            << standIn.LogText();
        const std::vector<StandInCall> calls = standIn.SdkCalls();
        // Has to be an assertion, as the next line uses the found CloseFile without a null check.
        ASSERT_EQ("Prepare OpenFile QueryFile ExportFile CloseFile", Joined(FileFunctionSteps(calls)))
            << label << "\n" << standIn.LogText();
        EXPECT_EQ("0x00000000", Find(calls, "CloseFile")->Field("hr")) << label;
        for (const auto& call : standIn.Calls())
            EXPECT_TRUE(!call.afterRelease && call.method != "UNEXPECTED") << label << ": " << call.line;
        // The expectations above do not end the loop by themselves. Stopping at the first bad
        // round keeps its log from being buried under the rounds after it.
        if (HasFailure()) break;
    }
    // The helper is ended before the check, because it keeps the SDK loaded for as long as it
    // lives.
    helper.reset();
    sdk_testing::ExpectNothingLeftInHelper(standIn, "after the last round");
    EXPECT_EQ(0u, watcher.Count());
}

}  // namespace

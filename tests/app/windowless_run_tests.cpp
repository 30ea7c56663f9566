// Quillet.exe without a window as scripts and scheduled tasks run it: quiet
// runs (-q) and folders, their lines on standard error, their exit codes,
// what they leave behind, and that nothing waits for anyone. Quiet runs use
// the test build whose version service is a loopback server answering an
// update notice: a run that asked would wait for the notice to be closed.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::BoxIcon;
using testing_support::BoxIconName;
using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::LoopbackHttpServer;
using testing_support::MessageBoxWatcher;
using testing_support::ScratchDir;
using testing_support::SdkStandIn;
using testing_support::SeenMessageBox;
using testing_support::Utf8;

namespace {

constexpr DWORD kRunTimeoutMs = 60000;
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');
const std::string kNotARecording = "this is no recording";
constexpr char kUsage[] =
    "Usage: Quillet.exe -q -i <recording or folder> -o <WAV file or folder> [-t <seconds without headway>] "
    "[-j <recordings at once>] [-progress]";

constexpr char kBadParallel[] = "Quillet: -j needs a whole number of recordings to convert at once from 1 to 64, ";

std::wstring ShippedQuillet() { return testing_support::BinDir() + L"\\Quillet.exe"; }
std::wstring LoopbackQuillet() { return testing_support::BinDir() + L"\\loopback\\Quillet.exe"; }

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }
std::wstring Args(const std::wstring& switches, const std::wstring& input, const std::wstring& output) {
    return switches + L" -i " + Quoted(input) + L" -o " + Quoted(output);
}

// A version service that answers every question with an update notice, and
// the environment that points the test build at it.
class NoticeService {
public:
    NoticeService() : m_server(testing_support::PlainResponse("Quillet 1.2 is out.\\nUpdate now.")) {}
    ChildProcess::Environment Environment() const {
        return {{L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1"},
                {L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(m_server.port())}};
    }
    size_t Questions() const { return m_server.Requests().size(); }

private:
    LoopbackHttpServer m_server;
};

struct RunResult {
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::vector<std::string> lines;  // standard error, line by line
    std::vector<std::string> output;  // standard output, line by line
    std::vector<SeenMessageBox> boxes;
    size_t windowsSeen = 0;  // visible top-level windows found while it ran
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// Runs exe, answering its boxes with IDOK and watching for visible windows;
// during is called once the process runs.
RunResult RunQuillet(const std::wstring& exe, const std::wstring& args,
                     const ChildProcess::Environment& environment = {}, ChildOptions options = {},
                     const std::function<void(ChildProcess&)>& during = nullptr) {
    options.captureStandardError = true;
    options.captureStandardOutputApart = true;
    MessageBoxWatcher watcher(IDOK, ~0u);
    ChildProcess quillet(exe, args, environment, options);
    watcher.WatchProcess(quillet.id());
    RunResult result;
    if (during) during(quillet);
    const ULONGLONG deadline = GetTickCount64() + kRunTimeoutMs;
    while (!(result.ended = quillet.Wait(20)) && GetTickCount64() < deadline)
        result.windowsSeen += testing_support::VisibleTopLevelWindows(quillet.id()).size();
    result.exitCode = quillet.ExitCode();
    result.lines = Lines(quillet.StandardError());
    result.output = Lines(quillet.StandardOutput());
    result.boxes = watcher.Boxes();
    return result;
}

// A quiet run of the test build against the notice service: it must end by
// itself, without a window, a box or a question.
RunResult RunQuiet(const std::wstring& args, const std::function<void(ChildProcess&)>& during = nullptr,
                   ChildOptions options = {}) {
    NoticeService service;
    RunResult result = RunQuillet(LoopbackQuillet(), args, service.Environment(), options, during);
    EXPECT_TRUE(result.ended) << "a quiet run did not end by itself";
    EXPECT_EQ(0u, service.Questions()) << "a quiet run asked the version service";
    EXPECT_EQ(0u, result.windowsSeen) << "a quiet run showed a window";
    EXPECT_TRUE(result.boxes.empty()) << Utf8(result.boxes[0].text);
    return result;
}

std::string Names(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) text += "[" + Utf8(name) + "]";
    return text;
}

struct BadInputCase {
    const char* label;
    std::function<std::wstring(const ScratchDir&)> args;  // after the switches
    std::function<std::wstring(const ScratchDir&)> named;  // the path the message names
    const char* text;
    int exitCode;
    BoxIcon icon;
};

// Each bad command line gets one line (quiet) or one box (otherwise), the
// code for an unusable command line, and writes nothing. An empty folder is
// no error.
TEST(WindowlessRun, BadInputIsToldOnceAndWritesNothing) {
    auto in = [](const ScratchDir& s) { return s / L"In"; };
    auto memo = [](const ScratchDir& s) { return s / L"In\\memo.dss"; };
    const BadInputCase cases[] = {
        {"missing input", [&](const ScratchDir& s) { return Args(L"", s / L"Missing", s / L"Out"); },
         [](const ScratchDir& s) { return s / L"Missing"; }, "There is no recording or folder at this path.", 3,
         BoxIcon::Warning},
        {"a file as -o for a folder",
         [&](const ScratchDir& s) { return Args(L"", in(s), s / L"taken.wav"); },
         [](const ScratchDir& s) { return s / L"taken.wav"; },
         "A file stands at this path, and a folder's recordings need a folder here.", 3, BoxIcon::Warning},
        {"a folder as -o for a recording", [&](const ScratchDir& s) { return Args(L"", memo(s), s / L"Empty"); },
         [](const ScratchDir& s) { return s / L"Empty"; },
         "A folder stands at this path, and a recording's WAV file needs a file's path.", 3, BoxIcon::Warning},
        {"a device as -o", [&](const ScratchDir& s) { return Args(L"", in(s), s / L"NUL"); },
         [](const ScratchDir& s) { return s / L"NUL"; },
         "The path names a device of the system, not a file or folder.", 3, BoxIcon::Warning},
        {"an output folder too long",
         [&](const ScratchDir& s) { return Args(L"", in(s), s / std::wstring(240, L'o')); },
         [](const ScratchDir& s) { return s / std::wstring(240, L'o'); },
         "The folder's path is too long: the audio SDK takes paths of at most 260 characters.", 3,
         BoxIcon::Warning},
        {"an empty folder", [&](const ScratchDir& s) { return Args(L"", s / L"Empty", s / L"Out"); },
         [](const ScratchDir& s) { return s / L"Empty"; },
         "There was nothing to convert: no .dss or .ds2 recording is directly inside this folder.", 0,
         BoxIcon::Information},
    };
    ScratchDir scratch(L"windowless-bad-input");
    CreateDirectoryW(in(scratch).c_str(), nullptr);
    CreateDirectoryW((scratch / L"Empty").c_str(), nullptr);
    testing_support::WriteFileBytes(memo(scratch), kRecording);
    testing_support::WriteFileBytes(scratch / L"taken.wav", "RIFF of someone else's");
    const std::string before = Names(testing_support::FileNamesIn(scratch.path()));

    for (const BadInputCase& c : cases) {
        const std::wstring named = c.named(scratch);
        const RunResult quiet = RunQuiet(L"-q " + c.args(scratch));
        EXPECT_EQ(static_cast<DWORD>(c.exitCode), quiet.exitCode) << c.label;
        std::vector<std::string> expected = {Utf8(named) + ": " + c.text};
        if (c.exitCode == 0) expected.push_back("Quillet: 0 converted, 0 skipped, 0 failed.");
        EXPECT_EQ(Joined(expected), Joined(quiet.lines)) << c.label;

        const RunResult boxed = RunQuillet(ShippedQuillet(), c.args(scratch));
        ASSERT_TRUE(boxed.ended) << c.label;
        EXPECT_EQ(static_cast<DWORD>(c.exitCode), boxed.exitCode) << c.label;
        ASSERT_EQ(1u, boxed.boxes.size()) << c.label;
        EXPECT_EQ(c.text + std::string("\n\n") + Utf8(named), Utf8(boxed.boxes[0].text)) << c.label;
        EXPECT_STREQ(BoxIconName(c.icon), BoxIconName(boxed.boxes[0].icon)) << c.label;
        EXPECT_TRUE(boxed.lines.empty()) << c.label << ":\n" << Joined(boxed.lines);

        EXPECT_EQ(before, Names(testing_support::FileNamesIn(scratch.path()))) << c.label << ": something was written";
        EXPECT_EQ("", Names(testing_support::FileNamesIn(scratch / L"Empty"))) << c.label;
        EXPECT_EQ("[memo.dss]", Names(testing_support::FileNamesIn(in(scratch)))) << c.label;
    }
}

// A quiet command line that cannot be used says how to use it; -q and
// -progress are read as -i and -o are, by their first character in lower
// case.
TEST(WindowlessRun, QuietCommandLinesAreReadLikeTheOtherSwitches) {
    ScratchDir scratch(L"windowless-usage");
    const std::wstring memo = scratch / L"memo.dss";
    testing_support::WriteFileBytes(memo, kNotARecording);
    const struct {
        const char* label;
        std::wstring args;
        std::vector<std::string> lines;
    } cases[] = {
        {"-q alone", L"-q", {std::string("Quillet: ") + kUsage}},
        {"/q and -i without -o", L"/q -i " + Quoted(memo),
         {std::string("Quillet: -q needs both -i and -o. ") + kUsage}},
        {"-quiet and -o without -i", L"-quiet -o x.wav", {std::string("Quillet: -q needs both -i and -o. ") + kUsage}},
        // -progress makes a run quiet.
        {"-progress alone", L"-progress", {std::string("Quillet: ") + kUsage}},
        {"/p and -i without -o", L"/p -i " + Quoted(memo),
         {std::string("Quillet: -q needs both -i and -o. ") + kUsage}},
        {"-t below its range", L"-q -t 1 -i " + Quoted(memo) + L" -o x.wav",
         {"Quillet: -t needs a whole number of seconds from 2 to 3600, not \"1\"."}},
        {"-t not a number", L"-q -i " + Quoted(memo) + L" -time 90s -o x.wav",
         {"Quillet: -t needs a whole number of seconds from 2 to 3600, not \"90s\"."}},
        {"-j 0", L"-q -j 0 -i " + Quoted(memo) + L" -o x.wav", {kBadParallel + std::string("not \"0\".")}},
        {"-j 65", L"-q -i " + Quoted(memo) + L" -o x.wav /j 65", {kBadParallel + std::string("not \"65\".")}},
        {"-j not a number", L"-q -jobs x -i " + Quoted(memo) + L" -o x.wav",
         {kBadParallel + std::string("not \"x\".")}},
        {"-j without its number, last", L"-q -i " + Quoted(memo) + L" -o x.wav -j",
         {kBadParallel + std::string("and none was given.")}},
        {"-j followed by a switch", L"-q -j -i " + Quoted(memo) + L" -o x.wav",
         {kBadParallel + std::string("and none was given.")}},
    };
    for (const auto& c : cases) {
        const RunResult quiet = RunQuiet(c.args);
        EXPECT_EQ(3u, quiet.exitCode) << c.label;
        EXPECT_EQ(Joined(c.lines), Joined(quiet.lines)) << c.label;
    }
    EXPECT_EQ("[memo.dss]", Names(testing_support::FileNamesIn(scratch.path())));
}

// The folder of the issue: recordings, other files, a subfolder, a WAV file
// already there, and one recording that the SDK refuses.
struct MixedFolder {
    explicit MixedFolder(const std::wstring& root) : in(root + L"\\In"), out(root + L"\\Out") {
        CreateDirectoryW(in.c_str(), nullptr);
        CreateDirectoryW((in + L"\\sub").c_str(), nullptr);
        CreateDirectoryW(out.c_str(), nullptr);
        for (const wchar_t* name : {L"memo01.dss", L"memo03.DS2", L"memo05.dss", L"memo06.Dss", L"sub\\memo07.dss"})
            testing_support::WriteFileBytes(in + L"\\" + name, kRecording);
        testing_support::WriteFileBytes(in + L"\\memo02.dss", kNotARecording);
        testing_support::WriteFileBytes(in + L"\\notes.txt", "notes");
        testing_support::WriteFileBytes(out + L"\\memo05.dss.wav", "RIFF written before");
    }
    std::wstring in, out;
};

TEST(WindowlessRun, AQuietFolderRunConvertsWhatItCanAndNamesWhatFailed) {
    SdkStandIn standIn(L"windowless-folder");
    const MixedFolder folder(standIn.dir());
    const RunResult run = RunQuiet(Args(L"-q", folder.in, folder.out));
    EXPECT_EQ(1u, run.exitCode);
    const std::vector<std::string> expected = {
        Utf8(folder.in) + "\\memo02.dss: File format is invalid!",
        Utf8(folder.in) + "\\memo05.dss: Skipped: \"" + Utf8(folder.out) +
            "\\memo05.dss.wav\" already exists and is never overwritten.",
        "Quillet: 2 converted, 1 skipped, 1 failed.",
    };
    EXPECT_EQ(Joined(expected), Joined(run.lines));
    EXPECT_EQ("[memo01.dss.wav][memo03.DS2.wav][memo05.dss.wav]", Names(testing_support::FileNamesIn(folder.out)));
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(folder.out + L"\\memo01.dss.wav").substr(0, 4));
    EXPECT_EQ("RIFF written before", testing_support::ReadFileBytes(folder.out + L"\\memo05.dss.wav"));

    // One SDK load for the whole run: each recording connects anew, and the
    // DLL goes once, at the end.
    int created = 0, unloaded = 0;
    for (const auto& call : standIn.SdkCalls()) {
        created += call.method == "CreateInstance";
        unloaded += call.method == "unloaded";
    }
    EXPECT_EQ(3, created) << standIn.LogText();
    EXPECT_EQ(1, unloaded) << standIn.LogText();

    // Without -q the same run shows the boxes of a single recording.
    testing_support::RemoveTree(folder.out);
    const RunResult boxed = RunQuillet(ShippedQuillet(), Args(L"", folder.in, folder.out));
    ASSERT_TRUE(boxed.ended);
    EXPECT_EQ(1u, boxed.exitCode);
    ASSERT_EQ(1u, boxed.boxes.size());
    EXPECT_EQ(" File format is invalid!  ", Utf8(boxed.boxes[0].text));
    EXPECT_EQ("[memo01.dss.wav][memo03.DS2.wav][memo05.dss.wav]", Names(testing_support::FileNamesIn(folder.out)));
}

// The outcomes of a quiet run, one table: lines and exit codes.
TEST(WindowlessRun, QuietRunsTellEachOutcomeOnOneLine) {
    SdkStandIn standIn(L"windowless-outcomes");
    ScratchDir scratch(L"windowless-outcome-files");
    const std::wstring memo = scratch / L"memo.dss";
    const std::wstring wav = scratch / L"memo.dss.wav";
    const std::wstring in = scratch / L"In";
    const std::wstring out = scratch / L"Out";
    CreateDirectoryW(in.c_str(), nullptr);
    testing_support::WriteFileBytes(memo, kRecording);
    testing_support::WriteFileBytes(in + L"\\a.dss", kRecording);
    testing_support::WriteFileBytes(in + L"\\b.dss", kRecording);
    const std::string codec =
        "In order to convert DSS and DS2 files you must first install Veltrane Codecs. Would you like to download "
        "and install it now? http://www.brindlecroft-audio.example/dss/";
    const struct {
        const char* label;
        const char* script;  // null: no SDK
        std::wstring args;
        DWORD exitCode;
        std::vector<std::string> lines;
        bool wav;
    } cases[] = {
        {"a single recording", "", Args(L"-q", memo, wav), 0, {"Quillet: 1 converted, 0 skipped, 0 failed."}, true},
        {"its WAV already there", "", Args(L"-q", memo, wav), 1,
         {Utf8(memo) + ": Skipped: \"" + Utf8(wav) + "\" already exists and is never overwritten.",
          "Quillet: 0 converted, 1 skipped, 0 failed."},
         true},
        {"a full disk", "export_partial = 0x80040309", Args(L"-q", memo, scratch / L"full.wav"), 1,
         {Utf8(memo) + ": Error writing to file!", "Quillet: 0 converted, 0 skipped, 1 failed."}, false},
        {"a recording the SDK cannot open", "open = 0x80040304", Args(L"-q", memo, scratch / L"closed.wav"), 1,
         {Utf8(memo) + ": The audio SDK could not open the recording.", "Quillet: 0 converted, 0 skipped, 1 failed."},
         false},
        {"no SDK, one recording", nullptr, Args(L"-q", memo, scratch / L"nosdk.wav"), 1,
         {Utf8(memo) + ": " + codec, "Quillet: 0 converted, 0 skipped, 1 failed."}, false},
        {"no SDK, a folder", nullptr, Args(L"-q", in, out), 2,
         {Utf8(in) + "\\a.dss: " + codec, "Quillet: 0 converted, 0 skipped, 2 failed."}, false},
        {"a full disk in a folder", "export_partial = 0x80040309", Args(L"-q", in, out), 1,
         {Utf8(in) + "\\a.dss: Error writing to file!", Utf8(in) + "\\b.dss: Error writing to file!",
          "Quillet: 0 converted, 0 skipped, 2 failed."},
         false},
        {"a folder", "", Args(L"-q", in, out), 0, {"Quillet: 2 converted, 0 skipped, 0 failed."}, true},
        {"the folder again", "", Args(L"-q", in, out), 0,
         {Utf8(in) + "\\a.dss: Skipped: \"" + Utf8(out) + "\\a.dss.wav\" already exists and is never overwritten.",
          Utf8(in) + "\\b.dss: Skipped: \"" + Utf8(out) + "\\b.dss.wav\" already exists and is never overwritten.",
          "Quillet: 0 converted, 2 skipped, 0 failed."},
         true},
    };
    for (const auto& c : cases) {
        if (c.script) {
            standIn.Register();
            standIn.SetScript(c.script);
        } else {
            standIn.Unregister();
        }
        const RunResult run = RunQuiet(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.label;
        EXPECT_EQ(Joined(c.lines), Joined(run.lines)) << c.label;
        EXPECT_TRUE(testing_support::PartialExportsIn(scratch.path()).empty()) << c.label;
        EXPECT_TRUE(testing_support::PartialExportsIn(out).empty()) << c.label;
    }
    standIn.Register();
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(wav).substr(0, 4));
    EXPECT_EQ("[a.dss.wav][b.dss.wav]", Names(testing_support::FileNamesIn(out)));
}

// A recording that is still being copied into the folder is left for the
// next run: converted now, its WAV file would hold only what was copied.
TEST(WindowlessRun, ARecordingStillBeingWrittenIsLeftForTheNextRun) {
    SdkStandIn standIn(L"windowless-copying");
    ScratchDir scratch(L"windowless-copying-files");
    const std::wstring in = scratch / L"In";
    const std::wstring out = scratch / L"Out";
    CreateDirectoryW(in.c_str(), nullptr);
    testing_support::WriteFileBytes(in + L"\\memo01.dss", kRecording);
    testing_support::WriteFileBytes(in + L"\\memo02.dss", kRecording.substr(0, 100));
    HANDLE copying = CreateFileW((in + L"\\memo02.dss").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, copying);
    const RunResult during = RunQuiet(Args(L"-q", in, out));
    CloseHandle(copying);
    EXPECT_EQ(1u, during.exitCode);
    EXPECT_EQ(Joined({Utf8(in) + "\\memo02.dss: Left for a later run: another program is still writing the "
                                 "recording.",
                      "Quillet: 1 converted, 0 skipped, 1 failed."}),
              Joined(during.lines));
    EXPECT_EQ("[memo01.dss.wav]", Names(testing_support::FileNamesIn(out)));

    const RunResult after = RunQuiet(Args(L"-q", in, out));
    EXPECT_EQ(0u, after.exitCode) << Joined(after.lines);
    EXPECT_EQ("[memo01.dss.wav][memo02.dss.wav]", Names(testing_support::FileNamesIn(out)));
}

// A progress line's fields: "progress <n>/<count> <event> <percent>% <path>".
struct ProgressLine {
    std::string number, event, path;
    int percent = -1;
};

bool ParseProgressLine(const std::string& line, ProgressLine& parsed) {
    char number[32] = {}, event[32] = {};
    int consumed = 0;
    if (sscanf(line.c_str(), "progress %31s %31s %d%%%n", number, event, &parsed.percent, &consumed) != 3 ||
        consumed == 0 || line.size() <= static_cast<size_t>(consumed) + 1 || line[consumed] != ' ')
        return false;
    parsed.number = number;
    parsed.event = event;
    parsed.path = line.substr(consumed + 1);
    return true;
}

// Checks a run's progress lines against its recordings: for each, in order,
// a start at 0, then lines whose percent only grows within 0..100, at most
// one a second of its export, then its end; nothing else.
void ExpectProgressLines(const std::vector<std::string>& output, const std::vector<std::wstring>& recordings,
                         const char* end, int maxBetween, const char* label) {
    size_t at = 0;
    for (size_t r = 0; r < recordings.size(); ++r) {
        const std::string number = std::to_string(r + 1) + "/" + std::to_string(recordings.size());
        std::vector<ProgressLine> lines;
        for (ProgressLine line; at < output.size(); ++at) {
            ASSERT_TRUE(ParseProgressLine(output[at], line)) << label << ": " << output[at];
            if (line.number != number) break;
            EXPECT_EQ(Utf8(recordings[r]), line.path) << label << ": " << output[at];
            lines.push_back(line);
        }
        // Every export here reports for more than a second.
        ASSERT_GE(lines.size(), 3u) << label << ", recording " << number << ":\n" << Joined(output);
        EXPECT_EQ("started 0", lines.front().event + " " + std::to_string(lines.front().percent)) << label;
        EXPECT_EQ(end, lines.back().event + " " + std::to_string(lines.back().percent)) << label;
        EXPECT_LE(lines.size() - 2, static_cast<size_t>(maxBetween)) << label << ":\n" << Joined(output);
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_EQ("converting", lines[i].event) << label;
            EXPECT_GT(lines[i].percent, lines[i - 1].percent) << label << ":\n" << Joined(output);
            EXPECT_LE(lines[i].percent, 100) << label;
        }
    }
    EXPECT_EQ(output.size(), at) << label << ": lines after the last recording's end:\n" << Joined(output);
}

// -progress: the progress lines on standard output, from even reports and
// from hostile ones (a total of 0, more than the whole, totals that change,
// shares that go back); none without the switch. Standard error keeps to its
// own lines.
TEST(WindowlessRun, AQuietRunWithProgressTellsItOnStandardOutput) {
    SdkStandIn standIn(L"windowless-progress");
    ScratchDir scratch(L"windowless-progress-files");
    const std::wstring in = scratch / L"In";
    CreateDirectoryW(in.c_str(), nullptr);
    std::vector<std::wstring> recordings;
    for (const wchar_t* name : {L"memo 01.dss", L"memo02.dss", L"memo03.DS2"}) {
        recordings.push_back(in + L"\\" + name);
        testing_support::WriteFileBytes(recordings.back(), kRecording);
    }
    const std::wstring single = scratch / L"single.dss";
    testing_support::WriteFileBytes(single, kRecording);
    // Each export reports for about 2 s: two lines between at most.
    const char* even = "progress = 20\nprogress_ms = 100\n";
    const char* hostile = "progress_values = 0:0 4096:8192 100:50 0:700 8192:1024 8192:9000\nprogress_ms = 400\n";
    const struct {
        const char* label;
        const char* script;
        const wchar_t* switches;
        bool folder;
        int maxBetween;  // -1: no progress lines at all
        std::vector<std::string> exactFirst;  // when given, the first recording's lines
    } cases[] = {
        {"a folder, even reports", even, L"-progress", true, 2, {}},
        {"a folder, hostile reports", hostile, L"-q -progress", true, 2,
         {"progress 1/3 started 0% " + Utf8(recordings[0]), "progress 1/3 converting 100% " + Utf8(recordings[0]),
          "progress 1/3 converted 100% " + Utf8(recordings[0])}},
        {"one recording", even, L"/p", false, 2, {}},
        {"without -progress", even, L"-q", true, -1, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        standIn.SetScript(c.script);
        const std::wstring out = scratch / (L"Out" + std::to_wstring(++n));
        const RunResult run = c.folder ? RunQuiet(Args(c.switches, in, out))
                                       : RunQuiet(Args(c.switches, single, out + L".wav"));
        EXPECT_EQ(0u, run.exitCode) << c.label << "\n" << Joined(run.lines);
        EXPECT_EQ(Joined({c.folder ? "Quillet: 3 converted, 0 skipped, 0 failed."
                                   : "Quillet: 1 converted, 0 skipped, 0 failed."}),
                  Joined(run.lines))
            << c.label;
        if (c.maxBetween < 0) {
            EXPECT_EQ("", Joined(run.output)) << c.label;
            continue;
        }
        ExpectProgressLines(run.output, c.folder ? recordings : std::vector<std::wstring>{single}, "converted 100",
                            c.maxBetween, c.label);
        if (!c.exactFirst.empty() && run.output.size() >= c.exactFirst.size()) {
            EXPECT_EQ(Joined(c.exactFirst), Joined({run.output.begin(), run.output.begin() + c.exactFirst.size()}))
                << c.label;
        }
    }
}

// The processes that pid started and that still run: its SDK helpers.
std::vector<DWORD> RunningChildrenOf(DWORD pid) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == pid) children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

// True when none of pid's helpers runs any more, within a few seconds.
bool NoHelperLeft(DWORD pid) {
    for (int i = 0; i < 100; ++i) {
        if (RunningChildrenOf(pid).empty()) return true;
        Sleep(50);
    }
    return false;
}

void EndProcess(DWORD pid) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 99);
        CloseHandle(process);
    }
}

// The line of a recording in folder whose export ended its helper.
std::string DiedLine(const std::wstring& folder, const std::string& name) {
    return Utf8(folder) + "\\" + name + ": The audio SDK stopped while converting the recording \"" + name +
           "\". The recording may be damaged. No WAV file was written for it.";
}

// A recording that makes the SDK fault or hang, or whose helper is ended
// from outside, costs that recording only: the others are converted, the
// line names it, the run exits 1, leaves no record and no helper, and a
// second run fails it the same way.
TEST(WindowlessRun, ARecordingThatEndsTheSdkCostsThatRecordingOnly) {
    SdkStandIn standIn(L"windowless-sdk-ends");
    ScratchDir scratch(L"windowless-sdk-ends-files");
    testing_support::RemoveExportRecords();
    const std::wstring in = scratch / L"In";
    CreateDirectoryW(in.c_str(), nullptr);
    const std::vector<std::wstring> names = {L"memo01.dss", L"memo02.dss", L"memo03.dss", L"memo04.dss",
                                             L"memo05.dss"};
    for (const std::wstring& name : names) testing_support::WriteFileBytes(in + L"\\" + name, kRecording);
    auto died = [&](const wchar_t* name) { return DiedLine(in, Utf8(name)); };
    const std::string hung = Utf8(in) + "\\memo02.dss: The audio SDK made no headway on the recording "
                                       "\"memo02.dss\" for 3 seconds and was ended. No WAV file was written for it.";
    enum class During { Nothing, EndTheHelper };
    const struct {
        const char* label;
        const char* script;
        const wchar_t* switches;
        During during;
        std::vector<std::string> lines;
        const char* wavs;
    } cases[] = {
        {"faults on the 2nd of 5", "export_fault = 1024\nexport_fault_on = memo02.dss\n", L"-q", During::Nothing,
         {died(L"memo02.dss"), "Quillet: 4 converted, 0 skipped, 1 failed."},
         "[memo01.dss.wav][memo03.dss.wav][memo04.dss.wav][memo05.dss.wav]"},
        {"hangs on the 2nd of 5", "export_hang_on = memo02.dss\n", L"-q -t 3", During::Nothing,
         {hung, "Quillet: 4 converted, 0 skipped, 1 failed."},
         "[memo01.dss.wav][memo03.dss.wav][memo04.dss.wav][memo05.dss.wav]"},
        {"faults on every recording", "export_fault = 1024\n", L"-q", During::Nothing,
         {died(L"memo01.dss"), died(L"memo02.dss"), died(L"memo03.dss"), died(L"memo04.dss"), died(L"memo05.dss"),
          "Quillet: 0 converted, 0 skipped, 5 failed."},
         ""},
        {"its helper ended from outside", "export_hang_on = memo02.dss\n", L"-q -t 600", During::EndTheHelper,
         {died(L"memo02.dss"), "Quillet: 4 converted, 0 skipped, 1 failed."},
         "[memo01.dss.wav][memo03.dss.wav][memo04.dss.wav][memo05.dss.wav]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        standIn.SetScript(c.script);
        const std::wstring out = scratch / (L"Out" + std::to_wstring(++n));
        DWORD quilletId = 0;
        const ULONGLONG started = GetTickCount64();
        const RunResult run = RunQuiet(Args(c.switches, in, out), [&](ChildProcess& quillet) {
            quilletId = quillet.id();
            if (c.during != During::EndTheHelper) return;
            for (int i = 0; i < 3000 && quillet.Running(); ++i) {
                if (testing_support::FileExists(out + L"\\memo01.dss.wav") &&
                    !testing_support::PartialExportsIn(out).empty())
                    break;
                Sleep(10);
            }
            for (DWORD helper : RunningChildrenOf(quillet.id())) EndProcess(helper);
        });
        const ULONGLONG took = GetTickCount64() - started;
        EXPECT_EQ(1u, run.exitCode) << c.label;
        EXPECT_EQ(Joined(c.lines), Joined(run.lines)) << c.label << "\n" << standIn.LogText();
        EXPECT_EQ(c.wavs, Names(testing_support::FileNamesIn(out))) << c.label;
        EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty()) << c.label;
        EXPECT_TRUE(NoHelperLeft(quilletId)) << c.label;
        EXPECT_LT(took, 3000u + 60000u) << c.label;
        if (n == 1) {
            // A second run skips the four and fails the second the same way.
            const RunResult again = RunQuiet(Args(c.switches, in, out));
            EXPECT_EQ(1u, again.exitCode);
            ASSERT_EQ(6u, again.lines.size()) << Joined(again.lines);
            EXPECT_EQ(died(L"memo02.dss"), again.lines[1]);
            EXPECT_EQ("Quillet: 0 converted, 4 skipped, 1 failed.", again.lines[5]);
            EXPECT_EQ(c.wavs, Names(testing_support::FileNamesIn(out)));
            EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty());
        }
    }
    EXPECT_EQ("[memo01.dss][memo02.dss][memo03.dss][memo04.dss][memo05.dss]",
              Names(testing_support::FileNamesIn(in)));
}

// A run ended from outside in the middle of an export (Task Scheduler's
// End, a shutdown) leaves only whole WAV files and no helper running; the
// next run tells the recording its record names, converts the rest and
// removes what the ended export left.
TEST(WindowlessRun, ARerunAfterAStoppedRunFinishesIt) {
    SdkStandIn standIn(L"windowless-stopped");
    ScratchDir scratch(L"windowless-stopped-files");
    const std::wstring in = scratch / L"In";
    const std::wstring out = scratch / L"Out";
    CreateDirectoryW(in.c_str(), nullptr);
    for (const wchar_t* name : {L"memo01.dss", L"memo02.dss", L"memo03.dss", L"memo04.dss"})
        testing_support::WriteFileBytes(in + L"\\" + name, kRecording);
    testing_support::RemoveExportRecords();
    // Each export holds its half-written file open a while: the second is
    // ended there.
    standIn.SetScript("export_hold_ms = 1500\n");
    DWORD quilletId = 0;
    const RunResult ended = RunQuiet(Args(L"-q", in, out), [&](ChildProcess& quillet) {
        for (int i = 0; i < 3000 && quillet.Running(); ++i) {
            if (!testing_support::PartialExportsIn(out).empty() &&
                testing_support::FileExists(out + L"\\memo01.dss.wav"))
                break;
            Sleep(10);
        }
        quilletId = quillet.id();
        EndProcess(quillet.id());
    });
    EXPECT_TRUE(NoHelperLeft(quilletId)) << "a helper outlived Quillet";
    const std::vector<std::wstring> partials = testing_support::PartialExportsIn(out);
    ASSERT_EQ(1u, partials.size()) << Names(testing_support::FileNamesIn(out)) << "\n" << Joined(ended.lines);
    EXPECT_EQ(0u, partials[0].find(L"memo02.dss.wav.~")) << Utf8(partials[0]);
    EXPECT_EQ("[memo01.dss.wav]", Names(testing_support::FileNamesIn(out)).substr(0, 16));
    EXPECT_EQ(44u + 16000u, testing_support::ReadFileBytes(out + L"\\memo01.dss.wav").size());

    standIn.SetScript("");
    const RunResult rerun = RunQuiet(Args(L"-q", in, out));
    EXPECT_EQ(0u, rerun.exitCode) << Joined(rerun.lines);
    ASSERT_FALSE(rerun.lines.empty());
    // The ended run's record names the recording its helper was converting.
    EXPECT_EQ(Utf8(in) + "\\memo02.dss: Quillet stopped while it was converting the recording \"memo02.dss\" in the "
                         "folder " + Utf8(in) + " No WAV file was written for it; converting it again will write one.",
              rerun.lines[0]);
    EXPECT_EQ("Quillet: 3 converted, 1 skipped, 0 failed.", rerun.lines.back());
    EXPECT_EQ("[memo01.dss.wav][memo02.dss.wav][memo03.dss.wav][memo04.dss.wav]",
              Names(testing_support::FileNamesIn(out)));
    for (const wchar_t* name : {L"memo02.dss.wav", L"memo03.dss.wav", L"memo04.dss.wav"})
        EXPECT_EQ(44u + 16000u, testing_support::ReadFileBytes(out + L"\\" + name).size()) << Utf8(name);
    testing_support::RemoveExportRecords();
}

// A window station that nobody sees (a scheduled task run whether or not the
// user is logged on): a run without -q behaves as a quiet one, since nobody
// could answer a box or a notice there.
TEST(WindowlessRun, ARunOnAWindowStationNobodySeesIsQuiet) {
    SdkStandIn standIn(L"windowless-hidden");
    const MixedFolder folder(standIn.dir());
    HWINSTA station = CreateWindowStationW(L"QuilletTestHidden", 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(nullptr, station) << GetLastError();
    HWINSTA own = GetProcessWindowStation();
    ASSERT_TRUE(SetProcessWindowStation(station));
    HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(own);
    ASSERT_NE(nullptr, desktop) << GetLastError();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed));
    ASSERT_EQ(0u, flags.dwFlags & WSF_VISIBLE) << "the test's window station is not hidden";

    ChildOptions hidden;
    hidden.desktop = L"QuilletTestHidden\\Default";
    const RunResult run = RunQuiet(Args(L"", folder.in, folder.out), nullptr, hidden);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ(Joined({Utf8(folder.in) + "\\memo02.dss: File format is invalid!",
                      Utf8(folder.in) + "\\memo05.dss: Skipped: \"" + Utf8(folder.out) +
                          "\\memo05.dss.wav\" already exists and is never overwritten.",
                      "Quillet: 2 converted, 1 skipped, 1 failed."}),
              Joined(run.lines));
    EXPECT_EQ("[memo01.dss.wav][memo03.DS2.wav][memo05.dss.wav]", Names(testing_support::FileNamesIn(folder.out)));
    CloseDesktop(desktop);
    CloseWindowStation(station);
}

// Several recordings at once (-j): a folder of recordings, one that is no
// recording and a WAV file already there give the same files, lines,
// summary and exit code with one, two and four at once; with more than one
// the SDK's exports overlap, and each recording has one start and one end
// line. (Two recordings with one WAV file cannot be made under Wine, whose
// file names ignore case: the pool's own tests hold them apart.)
TEST(WindowlessRun, SeveralAtOnceGiveTheResultsOfOneAtATime) {
    SdkStandIn standIn(L"windowless-parallel");
    ScratchDir scratch(L"windowless-parallel-files");
    const std::wstring in = scratch / L"In";
    CreateDirectoryW(in.c_str(), nullptr);
    for (const wchar_t* name : {L"memo01.dss", L"memo02.dss", L"memo03.dss", L"memo04.DS2", L"memo05.dss",
                                L"memo06.dss", L"memo08.dss"})
        testing_support::WriteFileBytes(in + L"\\" + name, kRecording + Utf8(name));
    testing_support::WriteFileBytes(in + L"\\memo07.dss", kNotARecording);
    // Enough processor work per export that the exports meet.
    standIn.SetScript("export_cpu_ms = 300\n");

    struct Result {
        DWORD exitCode = 0;
        std::vector<std::string> lines;
        std::string files;
    };
    std::vector<Result> results;
    for (const int parallel : {1, 2, 4}) {
        const std::string label = "-j " + std::to_string(parallel);
        const std::wstring out = scratch / (L"Out" + std::to_wstring(parallel));
        CreateDirectoryW(out.c_str(), nullptr);
        testing_support::WriteFileBytes(out + L"\\memo03.dss.wav", "RIFF written before");
        standIn.ClearLog();
        const RunResult run = RunQuiet(Args(L"-q -progress -j " + std::to_wstring(parallel), in, out));
        Result result;
        result.exitCode = run.exitCode;
        // Each run has an output folder of its own.
        for (std::string line : run.lines) {
            const std::string folder = Utf8(out);
            for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder))
                line.replace(at, folder.size(), "OUT");
            result.lines.push_back(line);
        }
        // Told as each ends: the order of the lines may differ, their set not.
        std::sort(result.lines.begin(), result.lines.end() - (result.lines.empty() ? 0 : 1));
        for (const std::wstring& name : testing_support::FileNamesIn(out))
            result.files += "[" + Utf8(name) + ":" + testing_support::ReadFileBytes(out + L"\\" + name) + "]";
        results.push_back(result);

        const testing_support::ExportConcurrency exports = standIn.Concurrency();
        EXPECT_EQ(parallel > 1, exports.mostAtOnce > 1)
            << label << ": " << exports.mostAtOnce << " at once\n" << standIn.LogText();
        EXPECT_GE(parallel, exports.mostAtOnce) << label;
        EXPECT_TRUE(testing_support::PartialExportsIn(out).empty()) << label;

        // One start and one end line for each of the 8, whatever the order.
        std::map<std::string, std::vector<ProgressLine>> byNumber;
        for (const std::string& line : run.output) {
            ProgressLine parsed;
            ASSERT_TRUE(ParseProgressLine(line, parsed)) << label << ": " << line;
            byNumber[parsed.number].push_back(parsed);
        }
        EXPECT_EQ(8u, byNumber.size()) << label << "\n" << Joined(run.output);
        for (const auto& [number, lines] : byNumber) {
            EXPECT_EQ("started", lines.front().event) << label << " " << number;
            int ends = 0, percent = 0;
            for (const ProgressLine& line : lines) {
                ends += line.event != "started" && line.event != "converting";
                EXPECT_LE(percent, line.percent) << label << " " << number << ": the percent went back";
                percent = line.percent;
            }
            EXPECT_EQ(1, ends) << label << " " << number;
        }
    }
    EXPECT_EQ(1u, results[0].exitCode);
    ASSERT_FALSE(results[0].lines.empty());
    EXPECT_EQ("Quillet: 6 converted, 1 skipped, 1 failed.", results[0].lines.back());
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[0].exitCode, results[i].exitCode) << "run " << i;
        EXPECT_EQ(Joined(results[0].lines), Joined(results[i].lines)) << "run " << i;
        EXPECT_EQ(results[0].files, results[i].files) << "run " << i;
    }
}

// With four at once, a recording that faults the SDK or hangs it costs that
// recording only; one that fails only beside another export is converted
// once more, alone, and counts as converted; a missing SDK is told once.
// Each leaves no helper, no record and nothing partial.
TEST(WindowlessRun, SeveralAtOnceAFaultCostsItsRecordingOnly) {
    SdkStandIn standIn(L"windowless-parallel-faults");
    ScratchDir scratch(L"windowless-parallel-faults-files");
    testing_support::RemoveExportRecords();
    const std::wstring in = scratch / L"In";
    CreateDirectoryW(in.c_str(), nullptr);
    std::string allWavs;
    for (int i = 1; i <= 12; ++i) {
        const std::wstring name = (i < 10 ? L"memo0" : L"memo") + std::to_wstring(i) + L".dss";
        testing_support::WriteFileBytes(in + L"\\" + name, kRecording);
        allWavs += "[" + Utf8(name) + ".wav]";
    }
    auto without = [&](std::initializer_list<const char*> names) {
        std::string wavs = allWavs;
        for (const char* name : names) {
            const std::string entry = std::string("[") + name + ".wav]";
            wavs.erase(wavs.find(entry), entry.size());
        }
        return wavs;
    };
    auto died = [&](const std::string& name) { return DiedLine(in, name); };
    const std::string codec =
        "In order to convert DSS and DS2 files you must first install Veltrane Codecs. Would you like to download "
        "and install it now? http://www.brindlecroft-audio.example/dss/";
    const struct {
        const char* label;
        const char* script;  // null: no SDK
        const wchar_t* switches;
        DWORD exitCode;
        std::vector<std::string> lines;  // sorted, then the summary
        std::string wavs;
    } cases[] = {
        {"one faults, one hangs", "export_fault = 1024\nexport_fault_on = memo05.dss\nexport_hang_on = memo09.dss\n",
         L"-q -j 4 -t 3", 1,
         {died("memo05.dss"),
          Utf8(in) + "\\memo09.dss: The audio SDK made no headway on the recording \"memo09.dss\" for 3 seconds and "
                     "was ended. No WAV file was written for it.",
          "Quillet: 10 converted, 0 skipped, 2 failed."},
         without({"memo05.dss", "memo09.dss"})},
        {"fails only beside another", "export_fail_when_overlapping = 0x80040309\nexport_cpu_ms = 200\n",
         L"-q -j 4", 0, {"Quillet: 12 converted, 0 skipped, 0 failed."}, allWavs},
        // Whichever of the four ends first is named.
        {"no SDK", nullptr, L"-q -j 4", 2, {codec, "Quillet: 0 converted, 0 skipped, 12 failed."}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.script) {
            standIn.Register();
            standIn.SetScript(c.script);
        } else {
            standIn.Unregister();
        }
        standIn.ClearLog();
        const std::wstring out = scratch / (L"Out" + std::to_wstring(++n));
        DWORD quilletId = 0;
        RunResult run = RunQuiet(Args(c.switches, in, out), [&](ChildProcess& quillet) { quilletId = quillet.id(); });
        std::sort(run.lines.begin(), run.lines.end() - (run.lines.empty() ? 0 : 1));
        if (!c.script && !run.lines.empty()) run.lines[0] = run.lines[0].substr(run.lines[0].find(": ") + 2);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.label;
        EXPECT_EQ(Joined(c.lines), Joined(run.lines)) << c.label << "\n" << standIn.LogText();
        EXPECT_EQ(c.wavs, Names(testing_support::FileNamesIn(out))) << c.label;
        EXPECT_TRUE(testing_support::PartialExportsIn(out).empty()) << c.label;
        EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty()) << c.label;
        EXPECT_TRUE(NoHelperLeft(quilletId)) << c.label;
        if (c.script && c.exitCode == 0) {
            // The failures beside others were real, and their retries alone.
            const testing_support::ExportConcurrency exports = standIn.Concurrency();
            EXPECT_LT(12u, exports.exports) << c.label << "\n" << standIn.LogText();
        }
    }
    standIn.Register();
}

// Quillet ended from outside with four exports under way: no helper
// outlives it, and the next run names all four recordings.
TEST(WindowlessRun, ARunEndedInTheMiddleOfFourExportsNamesAllFourNextTime) {
    SdkStandIn standIn(L"windowless-parallel-ended");
    ScratchDir scratch(L"windowless-parallel-ended-files");
    const std::wstring in = scratch / L"In";
    const std::wstring out = scratch / L"Out";
    CreateDirectoryW(in.c_str(), nullptr);
    const std::vector<std::string> names = {"memo01.dss", "memo02.dss", "memo03.dss", "memo04.dss"};
    for (const std::string& name : names)
        testing_support::WriteFileBytes(in + L"\\" + std::wstring(name.begin(), name.end()), kRecording);
    testing_support::RemoveExportRecords();
    standIn.SetScript("export_hold_ms = 20000\n");
    DWORD quilletId = 0;
    RunQuiet(Args(L"-q -j 4", in, out), [&](ChildProcess& quillet) {
        for (int i = 0; i < 3000 && quillet.Running() && testing_support::PartialExportsIn(out).size() < 4; ++i)
            Sleep(10);
        quilletId = quillet.id();
        EndProcess(quillet.id());
    });
    EXPECT_TRUE(NoHelperLeft(quilletId)) << "a helper outlived Quillet";
    EXPECT_EQ(0u, testing_support::FileNamesIn(out).size() - testing_support::PartialExportsIn(out).size())
        << Names(testing_support::FileNamesIn(out));

    standIn.SetScript("");
    const RunResult rerun = RunQuiet(Args(L"-q", in, out));
    EXPECT_EQ(0u, rerun.exitCode) << Joined(rerun.lines);
    std::vector<std::string> told = rerun.lines;
    if (!told.empty()) told.pop_back();
    std::sort(told.begin(), told.end());
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(Utf8(in) + "\\" + name + ": Quillet stopped while it was converting the recording \"" +
                           name + "\" in the folder " + Utf8(in) +
                           " No WAV file was written for it; converting it again will write one.");
    EXPECT_EQ(Joined(expected), Joined(told));
    EXPECT_EQ("[memo01.dss.wav][memo02.dss.wav][memo03.dss.wav][memo04.dss.wav]",
              Names(testing_support::FileNamesIn(out)));
    testing_support::RemoveExportRecords();
}

}  // namespace

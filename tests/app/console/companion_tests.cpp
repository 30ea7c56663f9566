// Quillet.com, the console companion: each test copies it into a folder of
// its own beside a probe named Quillet.exe (companion_probe.cpp), which
// writes the arguments it was given and exits with the code it is told. The
// shipped companion is the one copied; only the folder is the test's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"

using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::ScratchDir;

namespace {

constexpr DWORD kRunTimeoutMs = 30000;

// A folder with Quillet.com and, unless told otherwise, the probe as
// Quillet.exe.
class CompanionFolder {
public:
    explicit CompanionFolder(const wchar_t* name, bool withProgram = true) : m_scratch(name) {
        const std::wstring bin = testing_support::BinDir();
        EXPECT_TRUE(CopyFileW((bin + L"\\Quillet.com").c_str(), Companion().c_str(), FALSE)) << GetLastError();
        const std::wstring program = m_scratch / L"Quillet.exe";
        if (withProgram) {
            EXPECT_TRUE(CopyFileW((bin + L"\\companion_probe.exe").c_str(), program.c_str(), FALSE))
                << GetLastError();
        }
    }
    std::wstring Companion() const { return m_scratch / L"Quillet.com"; }

private:
    ScratchDir m_scratch;
};

struct CompanionRun {
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::string output, error;
};

CompanionRun RunCompanion(const CompanionFolder& folder, const std::wstring& args, const ChildProcess::Environment& environment,
                 ChildOptions options = {}) {
    options.captureStandardError = true;
    options.captureStandardOutputApart = true;
    ChildProcess companion(folder.Companion(), args, environment, options);
    CompanionRun run;
    run.ended = companion.Wait(kRunTimeoutMs);
    run.exitCode = companion.ExitCode();
    run.output = companion.StandardOutput();
    run.error = companion.StandardError();
    return run;
}

// Quillet.exe's exit code is the companion's, and what it writes to either
// stream arrives on the same stream.
TEST(Companion, PassesTheExitCodeAndBothStreamsThrough) {
    CompanionFolder folder(L"companion-exit-codes");
    for (const DWORD code : {0u, 1u, 2u, 3u, 4u, 259u, 0xC0000005u}) {
        const CompanionRun run = RunCompanion(folder, L"-q", {{L"QUILLET_PROBE_EXIT_CODE", std::to_wstring(code)}});
        ASSERT_TRUE(run.ended) << code;
        EXPECT_EQ(code, run.exitCode);
        EXPECT_EQ("[-q]\r\n", run.output) << code;
        EXPECT_EQ("to standard error\r\n", run.error) << code;
    }
}

// The arguments as Quillet.exe reads them are those typed, however the
// program's own name was written: spaces, quotes, backslashes before a quote
// and at the end, empty arguments, tabs and text beyond ASCII.
TEST(Companion, PassesTheArgumentsThroughWhole) {
    CompanionFolder folder(L"companion-arguments");
    const struct {
        const char* label;
        std::wstring name;  // the command line's first word; empty: the path in quotes
        std::wstring args;
        std::string received;
    } cases[] = {
        {"paths with spaces", L"", L"-q -i \"D:\\My Dictations\\In\" -o \"D:\\WAV out\"",
         "[-q]\r\n[-i]\r\n[D:\\My Dictations\\In]\r\n[-o]\r\n[D:\\WAV out]\r\n"},
        {"typed as Quillet", L"Quillet", L"-q -i \"D:\\My Dictations\\In\" -o D:\\Out",
         "[-q]\r\n[-i]\r\n[D:\\My Dictations\\In]\r\n[-o]\r\n[D:\\Out]\r\n"},
        {"a quoted name with a space", L"\"C:\\Program Files (x86)\\Quillet\\Quillet\"", L"-i a.dss",
         "[-i]\r\n[a.dss]\r\n"},
        {"an argument right after the quoted name", L"\"Quillet\"-q", L"-i a.dss", "[-q]\r\n[-i]\r\n[a.dss]\r\n"},
        {"embedded quotes", L"", L"-i \"say \\\"hi\\\".dss\" -o x\\\"y", "[-i]\r\n[say \"hi\".dss]\r\n[-o]\r\n[x\"y]\r\n"},
        {"trailing backslashes", L"", L"-i \"C:\\In\\\\\" -o C:\\Out\\ -t \"\\\\server\\share\\\\\"",
         "[-i]\r\n[C:\\In\\]\r\n[-o]\r\n[C:\\Out\\]\r\n[-t]\r\n[\\\\server\\share\\]\r\n"},
        {"empty arguments and tabs", L"", L"-i \"\"\t-o  \"\"", "[-i]\r\n[]\r\n[-o]\r\n[]\r\n"},
        {"beyond ASCII", L"", L"-i \"Diktat \u00fc \u20ac\u4e2d.dss\"",
         "[-i]\r\n[Diktat \xc3\xbc \xe2\x82\xac\xe4\xb8\xad.dss]\r\n"},
        {"no arguments", L"", L"", ""},
        {"typed as Quillet, no arguments", L"Quillet", L"", ""},
    };
    for (const auto& c : cases) {
        ChildOptions options;
        options.commandName = c.name;
        const CompanionRun run = RunCompanion(folder, c.args, {}, options);
        ASSERT_TRUE(run.ended) << c.label;
        EXPECT_EQ(0u, run.exitCode) << c.label;
        EXPECT_EQ(c.received, run.output) << c.label;
    }
}

// Without a Quillet.exe beside it the companion says so on standard error
// and exits with 5, a code Quillet.exe never gives.
TEST(Companion, SaysSoWhenQuilletExeIsMissing) {
    CompanionFolder folder(L"companion-alone", false);
    const CompanionRun run = RunCompanion(folder, L"-q -i a.dss -o a.wav", {});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(5u, run.exitCode);
    EXPECT_EQ("", run.output);
    const std::wstring companion = folder.Companion();
    const std::string where = testing_support::Utf8(companion.substr(0, companion.rfind(L'\\')));
    EXPECT_EQ("Quillet: There is no Quillet.exe in " + where +
                  ": Quillet.com starts the one beside it. Installing Quillet again puts it back.\r\n",
              run.error);
}

BOOL WINAPI IgnoreConsoleControl(DWORD) { return TRUE; }

// A console of the test's own, which the companion and Quillet.exe share, and
// to which the test sends Ctrl+C as a user's keys would: to every process
// attached to it, the test itself ignoring it. Wine 8 delivers it to a
// console made this way, not to the one the test starts with; it generates
// no Ctrl+Break at all (GenerateConsoleCtrlEvent fails with 6), which the
// companion takes as it takes Ctrl+C.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        m_made = AllocConsole() != FALSE;
        SetConsoleCtrlHandler(IgnoreConsoleControl, TRUE);
    }
    ~OwnConsole() { SetConsoleCtrlHandler(IgnoreConsoleControl, FALSE); }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    bool Made() const { return m_made; }
    static void Press(DWORD event) { EXPECT_TRUE(GenerateConsoleCtrlEvent(event, 0)) << GetLastError(); }

private:
    bool m_made = false;
};

// Waits until the child's standard output holds text.
bool WaitForOutput(ChildProcess& child, const std::string& text) {
    for (int i = 0; i < 1500 && child.StandardOutput().find(text) == std::string::npos; ++i) {
        if (!child.Running()) break;
        Sleep(20);
    }
    return child.StandardOutput().find(text) != std::string::npos;
}

// The shipped pair: Quillet.com starts the Quillet.exe beside it on a quiet
// folder run with progress lines; a Ctrl+C during the first export stops the
// run. The companion lives through the Ctrl+C, waits for Quillet.exe and
// returns its code for a stopped run, with both of its streams.
TEST(Companion, StopsAQuietRunOfQuilletExeOnCtrlC) {
    testing_support::SdkStandIn standIn(L"companion-run");
    ScratchDir scratch(L"companion-run-files");
    const std::wstring in = scratch / L"In";
    const std::wstring out = scratch / L"Out";
    CreateDirectoryW(in.c_str(), nullptr);
    const std::string recording = std::string("\x02" "dss", 4) + std::string(300, '\x21');
    for (const wchar_t* name : {L"memo01.dss", L"memo02.dss"}) testing_support::WriteFileBytes(in + L"\\" + name, recording);
    // Each export reports for 20 s, unless it is stopped.
    standIn.SetScript("progress = 100\nprogress_ms = 200\n");
    OwnConsole console;
    ASSERT_TRUE(console.Made());
    ChildOptions options;
    options.captureStandardError = true;
    options.captureStandardOutputApart = true;
    ChildProcess companion(testing_support::BinDir() + L"\\Quillet.com",
                           L"-progress -i \"" + in + L"\" -o \"" + out + L"\"", {}, options);
    const std::string first = testing_support::Utf8(in) + "\\memo01.dss";
    ASSERT_TRUE(WaitForOutput(companion, "progress 1/2 converting")) << companion.StandardOutput();
    const ULONGLONG pressed = GetTickCount64();
    OwnConsole::Press(CTRL_C_EVENT);
    ASSERT_TRUE(companion.Wait(kRunTimeoutMs));
    EXPECT_LT(GetTickCount64() - pressed, 10000u);
    EXPECT_EQ(4u, companion.ExitCode());
    EXPECT_EQ("Quillet: 0 converted, 0 skipped, 0 failed; stopped before the end.\r\n", companion.StandardError());
    const std::string output = companion.StandardOutput();
    EXPECT_EQ(0u, output.find("progress 1/2 started 0% " + first + "\r\n")) << output;
    const size_t last = output.rfind("progress ");
    EXPECT_EQ(0u, output.compare(last, 21, "progress 1/2 stopped ")) << output;
    EXPECT_EQ(output.size() - first.size() - 2, output.rfind(first)) << output;
    // Nothing partial, and no WAV file of the stopped export.
    EXPECT_TRUE(testing_support::FileNamesIn(out).empty()) << testing_support::FileNamesIn(out).size();
}

}  // namespace

// Quillet.com, the console companion: each test copies it into a folder of
// its own beside a probe named Quillet.exe (companion_probe.cpp), which
// writes the arguments it was given and exits with the code it is told. The
// shipped companion is the one copied; only the folder is the test's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/ChildProcess.h"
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

}  // namespace

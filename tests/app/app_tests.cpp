// The application's command line, read from a real process command line, and
// the window-less mode of the built program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestPaths.h"

using testing_support::BinDir;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::Utf8;

namespace {

struct ParseCase {
    const wchar_t* args;
    int pending;
    const wchar_t* input;
    const wchar_t* output;
};

const ParseCase kParseCases[] = {
    {L"", -1, L"", L""},
    {L"-i memo.dss -o memo.wav", -1, L"memo.dss", L"memo.wav"},
    {L"/i memo.dss /o memo.wav", -1, L"memo.dss", L"memo.wav"},
    {L"-o memo.wav -i memo.dss", -1, L"memo.dss", L"memo.wav"},
    {L"-input in.dss -output out.wav", -1, L"in.dss", L"out.wav"},
    {L"i in.dss o out.wav", -1, L"in.dss", L"out.wav"},
    {L"-I memo.dss -O memo.wav", -1, L"", L""},
    {L"-i memo.dss", -1, L"memo.dss", L""},
    {L"-o memo.wav", -1, L"", L"memo.wav"},
    // A bare word starting with o announces the output.
    {L"-i memo.dss out.wav", 1, L"memo.dss", L""},
    // The leading '-' or '/' of a value is removed before the parser sees it.
    {L"-i -memo.dss -o x.wav", -1, L"memo.dss", L"x.wav"},
    {L"-i /memo.dss -o x.wav", -1, L"memo.dss", L"x.wav"},
    // A value is taken whatever it looks like.
    {L"-i input.dss -o output.wav", -1, L"input.dss", L"output.wav"},
    {L"-i a.dss -i b.dss -o c.wav", -1, L"b.dss", L"c.wav"},
    {L"-o c.wav -i", 0, L"", L"c.wav"},
    {L"-i \"\" -o c.wav", -1, L"", L"c.wav"},
    {L"-i \"C:\\My Dictation\\memo 1.dss\" -o \"C:\\out dir\\memo 1.wav\"", -1,
     L"C:\\My Dictation\\memo 1.dss", L"C:\\out dir\\memo 1.wav"},
    {L"-i \"C:\\\u0394\u03b9\u03ac\u03bb\u03bf\u03b3\u03bf\u03c2\\\u30e1\u30e2.dss\" -o "
     L"C:\\\u30e1\u30e2.wav",
     -1, L"C:\\\u0394\u03b9\u03ac\u03bb\u03bf\u03b3\u03bf\u03c2\\\u30e1\u30e2.dss",
     L"C:\\\u30e1\u30e2.wav"},
};

std::wstring ReadUtf16File(const std::wstring& path) {
    const std::string bytes = testing_support::ReadFileBytes(path);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

TEST(CommandLine, ParsesTheRealProcessCommandLine) {
    ScratchDir scratch(L"cmdline");
    const std::wstring outFile = scratch / L"parsed.txt";
    SetEnvironmentVariableW(L"QUILLET_PROBE_OUT", outFile.c_str());
    for (const ParseCase& c : kParseCases) {
        DeleteFileW(outFile.c_str());
        const ProcessResult run = RunProcess(BinDir() + L"\\cmdline_probe.exe", c.args, 30000);
        ASSERT_TRUE(run.finished) << Utf8(c.args);
        ASSERT_EQ(0u, run.exitCode) << Utf8(c.args);
        const std::wstring expected = std::to_wstring(c.pending) + L"\n" + c.input + L"\n" + c.output;
        EXPECT_EQ(Utf8(expected), Utf8(ReadUtf16File(outFile))) << "arguments: " << Utf8(c.args);
    }
}

// Explorer's verb names one recording after -convert; the switch is read
// as -i and -o are, by its first lower-case letter.
TEST(CommandLine, ReadsTheRecordingToConvert) {
    const struct {
        const wchar_t* args;
        int pending;
        const wchar_t* convert;
    } cases[] = {
        {L"-convert \"C:\\My Dictation\\memo 1.dss\"", -1, L"C:\\My Dictation\\memo 1.dss"},
        {L"/convert memo.dss", -1, L"memo.dss"},
        {L"-c memo.dss", -1, L"memo.dss"},
        {L"-C memo.dss", -1, L""},
        {L"-convert -memo.dss", -1, L"memo.dss"},
        {L"-convert input.dss", -1, L"input.dss"},
        {L"-convert a.dss -convert b.dss", -1, L"b.dss"},
        {L"-i in.dss -convert c.dss -o out.wav", -1, L"c.dss"},
        {L"-i in.dss -convert", 2, L""},
    };
    ScratchDir scratch(L"cmdline-convert");
    const std::wstring outFile = scratch / L"parsed.txt";
    const std::wstring convertFile = scratch / L"convert.txt";
    SetEnvironmentVariableW(L"QUILLET_PROBE_OUT", outFile.c_str());
    SetEnvironmentVariableW(L"QUILLET_PROBE_CONVERT_OUT", convertFile.c_str());
    for (const auto& c : cases) {
        DeleteFileW(convertFile.c_str());
        const ProcessResult run = RunProcess(BinDir() + L"\\cmdline_probe.exe", c.args, 30000);
        ASSERT_TRUE(run.finished) << Utf8(c.args);
        ASSERT_EQ(0u, run.exitCode) << Utf8(c.args);
        EXPECT_EQ(Utf8(c.convert), Utf8(ReadUtf16File(convertFile))) << "arguments: " << Utf8(c.args);
        const std::string parsed = Utf8(ReadUtf16File(outFile));
        EXPECT_EQ(std::to_string(c.pending), parsed.substr(0, parsed.find('\n'))) << "arguments: " << Utf8(c.args);
    }
    SetEnvironmentVariableW(L"QUILLET_PROBE_CONVERT_OUT", nullptr);
}

TEST(WindowlessMode, InputThatIsNotARecordingEndsAtOnceWithFailure) {
    ScratchDir scratch(L"windowless");
    const std::wstring input = scratch / L"notes.txt";
    testing_support::WriteFileBytes(input, "not a recording");
    const std::wstring output = scratch / L"notes.wav";
    // A window would keep the process alive: it must end on its own.
    const ProcessResult run = RunProcess(BinDir() + L"\\Quillet.exe",
                                         L"-i \"" + input + L"\" -o \"" + output + L"\"", 60000);
    ASSERT_TRUE(run.finished) << "Quillet.exe did not end by itself";
    EXPECT_NE(0u, run.exitCode);
    EXPECT_FALSE(testing_support::FileExists(output));
}

}  // namespace

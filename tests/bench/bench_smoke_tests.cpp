// Each benchmark program, run once on its smallest part, ends with exit
// code 0 and prints the headings of its tables. No time is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestPaths.h"

namespace {

// Five minutes for each program, not for the whole table, since every case makes its own Wait.
constexpr DWORD kBenchTimeoutMs = 300000;

struct BenchCase {
    const char* program;
    std::vector<std::string> headings;  // each must appear in its output
};

// The headings are matched as exact substrings, in no order, so rewording a table in a benchmark
// means changing its text here too. The program name serves twice: as the file to start and as the
// test's name.
const BenchCase kBenches[] = {
    {"quillet_bench",
     {"the baseline makes the same", "the floor client makes the same",
      "| stand-in export time | Quillet's own cost per file | baseline client per file |",
      "| stand-in export time | Quillet's own cost per file | floor client per file (window shown) |",
      "| client | per file | over the baseline, run by run |",
      "| reports per export, no pause | longest answer of the main window | goal |",
      "| run | processor work per export | N | wall time |",
      "| N | per export | longest answer of the main window | 99th percentile |"}},
    {"update_wait_bench", {"the version service and how long start-up waited on it", "answering"}},
    {"update_bounds_bench", {"| the version service | start-up went on after |"}},
    {"package_bench", {"shipped package", "rounds of install, upgrade, uninstall"}},
    {"hand_over_bench", {"round 1: 4 WAV files", "a start that hands its recording over lives"}},
    {"described_control_bench", {"| messages | controls as the system made them |", "| a list row |"}},
};

// Widens char by char without decoding, which is right only for ASCII such as the program names
// above.
std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class BenchSmoke : public testing::TestWithParam<BenchCase> {};

TEST_P(BenchSmoke, RunsItsSmallestPartToTheEnd) {
    const BenchCase& bench = GetParam();
    testing_support::ChildOptions options;
    options.captureStandardOutput = true;
    // For "package_bench" this gives BinDir() followed by \package_bench.exe.
    testing_support::ChildProcess run(testing_support::BinDir() + L"\\" + Ascii(bench.program) +
                                          L".exe",
                                      Ascii(bench::kSmokeSwitch), {}, options);
    ASSERT_TRUE(run.started());
    const bool ended = run.Wait(kBenchTimeoutMs);
    // Read before the check on ended, so that a timeout also shows how far the program got.
    const std::string output = run.StandardError();
    // Stops the test here, because a program still running has no exit code to compare.
    ASSERT_TRUE(ended) << bench.program << " still runs after " << kBenchTimeoutMs << " ms; it printed:\n" << output;
    EXPECT_EQ(run.ExitCode(), 0u) << bench.program << " printed:\n" << output;
    // EXPECT rather than ASSERT, so one run reports all the missing headings.
    for (const std::string& heading : bench.headings)
        EXPECT_NE(output.find(heading), std::string::npos)
            << bench.program << " did not print \"" << heading << "\"; it printed:\n" << output;
}

// Names each case after its program, as in
// EveryBenchmark/BenchSmoke.RunsItsSmallestPartToTheEnd/package_bench. GoogleTest needs these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryBenchmark, BenchSmoke, testing::ValuesIn(kBenches),
                         [](const testing::TestParamInfo<BenchCase>& info) { return std::string(info.param.program); });

}  // namespace

// The progress lines of a quiet run, against a clock of the test's own: what
// a report's share shows, hostile reports, and how often a line is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProgressLines.h"
#include "convert/ConversionReport.h"
#include "tests/harness/TestPaths.h"

using testing_support::Utf8;

namespace {

TEST(ProgressLines, AReportShowsItsShareAsAWholePercent) {
    const struct {
        uint64_t total, transferred;
        int percent;
    } cases[] = {
        {0, 0, -1},                      // a total of 0 tells nothing
        {0, 500, -1},                    //
        {4096, 0, 0},                    //
        {4096, 1024, 25},                //
        {100, 29, 29},                   // a hair below 0.29 as a double
        {1000, 4, 0},                    // rounded down
        {1000, 5, 1},                    // rounded up
        {4096, 4095, 99},                // whole only when the SDK says so
        {4096, 4096, 100},               //
        {4096, 8192, 100},               // more than the whole counts as the whole
        {~0ull, ~0ull - 1, 99},          //
        {~0ull, ~0ull / 2, 50},          //
        {3, 1, 33},                      //
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.percent, ReportedPercent({c.total, c.transferred})) << c.transferred << " of " << c.total;
}

// A recording's lines from reports at given times: each report is
// {milliseconds since the start line, total, transferred}.
struct TimedReport {
    ULONGLONG atMs;
    uint64_t total, transferred;
};

std::vector<std::string> LinesOf(const std::vector<TimedReport>& reports, ConversionOutcome outcome) {
    std::vector<std::string> lines;
    ULONGLONG now = 5000000;
    const ULONGLONG start = now;
    ProgressLines progress([&](const std::wstring& line) { lines.push_back(Utf8(line)); }, [&] { return now; });
    progress.Reported({100, 50});  // before the start: ignored
    progress.Started(2, 3, L"C:\\In\\memo 02.dss");
    for (const TimedReport& r : reports) {
        now = start + r.atMs;
        progress.Reported({r.total, r.transferred});
    }
    progress.Ended(outcome);
    progress.Reported({100, 100});  // after the end: ignored
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

TEST(ProgressLines, ARecordingHasAStartAnEndAndAtMostOneLineASecondBetween) {
    const std::string path = " C:\\In\\memo 02.dss";
    auto line = [&](const char* event, int percent) {
        return std::string("progress 2/3 ") + event + " " + std::to_string(percent) + "%" + path;
    };
    const struct {
        const char* label;
        std::vector<TimedReport> reports;
        ConversionOutcome outcome;
        std::vector<std::string> lines;
    } cases[] = {
        {"a quick export", {{100, 4096, 1024}, {200, 4096, 4096}}, ConversionOutcome::Converted,
         {line("started", 0), line("converted", 100)}},
        {"one line a second, the latest share",
         {{400, 1000, 100}, {1000, 1000, 200}, {1500, 1000, 300}, {1999, 1000, 400}, {2000, 1000, 500},
          {2500, 1000, 600}},
         ConversionOutcome::Converted,
         {line("started", 0), line("converting", 20), line("converting", 50), line("converted", 100)}},
        {"nothing new, no line", {{1000, 1000, 0}, {1500, 0, 0}, {3000, 1000, 0}}, ConversionOutcome::Converted,
         {line("started", 0), line("converted", 100)}},
        {"a total of 0 and more than the whole",
         {{1000, 0, 700}, {2000, 100, 250}, {3000, 0, 0}, {4000, 100, 100}}, ConversionOutcome::Converted,
         {line("started", 0), line("converting", 100), line("converted", 100)}},
        {"a total that grows: never back",
         {{1000, 100, 60}, {2000, 1000, 100}, {3000, 1000, 700}, {4000, 1000, 650}}, ConversionOutcome::Converted,
         {line("started", 0), line("converting", 60), line("converting", 70), line("converted", 100)}},
        {"failed: where it got to", {{1000, 100, 40}, {1200, 100, 45}}, ConversionOutcome::Failed,
         {line("started", 0), line("converting", 40), line("failed", 45)}},
        {"stopped", {{1000, 100, 40}}, ConversionOutcome::Stopped,
         {line("started", 0), line("converting", 40), line("stopped", 40)}},
        {"skipped", {}, ConversionOutcome::AlreadyThere, {line("started", 0), line("skipped", 100)}},
        {"no SDK", {}, ConversionOutcome::SdkMissing, {line("started", 0), line("failed", 0)}},
        {"not a recording", {}, ConversionOutcome::NotARecording, {line("started", 0), line("failed", 0)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Joined(c.lines), Joined(LinesOf(c.reports, c.outcome))) << c.label;
}

// A relative path is told in full, as the run's other lines tell it; each
// recording starts again from 0.
TEST(ProgressLines, EachRecordingStartsFromNothingUnderItsFullPath) {
    std::vector<std::string> lines;
    ULONGLONG now = 0;
    ProgressLines progress([&](const std::wstring& line) { lines.push_back(Utf8(line)); }, [&] { return now; });
    progress.Started(1, 2, L"memo01.dss");
    now = 1000;
    progress.Reported({10, 9});
    progress.Ended(ConversionOutcome::Converted);
    progress.Started(2, 2, L"memo02.dss");
    now = 2000;
    progress.Reported({10, 3});
    progress.Ended(ConversionOutcome::Converted);
    const std::string full1 = Utf8(FullPath(L"memo01.dss")), full2 = Utf8(FullPath(L"memo02.dss"));
    EXPECT_EQ(Joined({"progress 1/2 started 0% " + full1, "progress 1/2 converting 90% " + full1,
                      "progress 1/2 converted 100% " + full1, "progress 2/2 started 0% " + full2,
                      "progress 2/2 converting 30% " + full2, "progress 2/2 converted 100% " + full2}),
              Joined(lines));
}

}  // namespace

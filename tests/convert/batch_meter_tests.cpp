// Where a batch's bar stands, from the SDK's reports: the hostile ones
// included, it stays in 0..100, never goes back and moves at most once per
// kMinBarMoveIntervalMs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/BatchMeter.h"

namespace {

// One layout serves all three kinds: an End step reads neither a nor b, and nowMs reaches the
// meter with a Report alone. The followed field is what Followed() must answer right after the
// step.
struct Step {
    enum Kind { Start, Report, End } kind;
    uint64_t a = 0;  // Start: the index; Report: transferred
    uint64_t b = 0;  // Report: total
    ULONGLONG nowMs = 0;
    int position = -1;  // the bar's new position; -1: none (a report that moves nothing)
    bool followed = false;
};

std::string Text(std::optional<int> position) { return position ? std::to_string(*position) : "none"; }

// Each recording owns an equal share of the bar, and fractions are cut off. With three recordings,
// 1024 of 4096 in the first gives a quarter of 33.3, so 8; half of the second gives 1.5 / 3, so
// 50. In the flood case the report at 1049 comes 49 ms after the move at 1000 and is held back,
// while the one at 1050 moves the bar straight to 40.
TEST(BatchMeter, FollowsTheReportsWithinTheRecordingUnderWay) {
    const struct {
        const char* label;
        size_t recordings;
        std::vector<Step> steps;
    } cases[] = {
        {"shares of three recordings",
         3,
         {{Step::Start, 0, 0, 0, 0},
          {Step::Report, 1024, 4096, 0, 8, true},
          {Step::Report, 4096, 4096, 100, 33, true},
          {Step::End, 0, 0, 0, 33, true},
          {Step::Start, 1, 0, 0, 33},
          {Step::Report, 2048, 4096, 200, 50, true},
          {Step::End, 0, 0, 0, 66, true},
          {Step::Start, 2, 0, 0, 66},
          {Step::End, 0, 0, 0, 100}}},
        {"more than the total, then less, then a new total",
         2,
         {{Step::Start, 0, 0, 0, 0},
          {Step::Report, 9000, 4096, 0, 50, true},
          {Step::Report, 100, 4096, 100, -1, true},
          {Step::Report, 100, 8192, 200, -1, true},
          {Step::End, 0, 0, 0, 50, true},
          {Step::Start, 1, 0, 0, 50},
          {Step::Report, ~0ull, ~0ull, 300, 100, true}}},
        {"no total: nothing to follow",
         1,
         {{Step::Start, 0, 0, 0, 0}, {Step::Report, 5000, 0, 0, -1, false}, {Step::Report, 0, 0, 100, -1, false}}},
        {"a flood: one move per 50 ms",
         1,
         {{Step::Start, 0, 0, 1000, 0},
          {Step::Report, 100, 1000, 1000, 10, true},
          {Step::Report, 200, 1000, 1010, -1, true},
          {Step::Report, 300, 1000, 1049, -1, true},
          {Step::Report, 400, 1000, 1050, 40, true}}},
        {"a report after its recording ended",
         2,
         {{Step::Start, 0, 0, 0, 0}, {Step::End, 0, 0, 0, 50}, {Step::Report, 4096, 4096, 500, -1, false}}},
    };
    for (const auto& c : cases) {
        BatchMeter meter(c.recordings);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<int> position;
            switch (step.kind) {
            case Step::Start:
                position = meter.Start(static_cast<size_t>(step.a));
                break;
            case Step::Report:
                // The total comes first in the braces, the transferred amount second, the reverse
                // of a and b in Step.
                position = meter.Report({step.b, step.a}, step.nowMs);
                break;
            case Step::End:
                position = meter.End();
                break;
            }
            // Zero is a real position, so "no move" needs a value outside 0..100.
            const std::optional<int> expected =
                step.position < 0 ? std::nullopt : std::optional<int>(step.position);
            EXPECT_EQ(Text(expected), Text(position)) << c.label << ", step " << i;
            // Checked after every step because the flag has a life of its own: it stays true
            // across End and drops at the next Start, even where the bar does not move.
            EXPECT_EQ(step.followed, meter.Followed()) << c.label << ", step " << i;
        }
    }
}

}  // namespace

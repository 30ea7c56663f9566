// A conversion in a run that is told to stop (Ctrl+C, Ctrl+Break, its
// console closed), in this process against the SDK stand-in, which runs in
// the SDK helper: the stop reaches the helper as a message, the SDK is asked
// to stop at its next progress report, an SDK that does not honour it in
// time is ended with its helper, nothing partial is left, and the stop is no
// failure to tell.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/ConvertFile.h"
#include "convert/SdkHelper.h"
#include "convert/StopRequest.h"
#include "tests/convert/SdkTesting.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/SdkStandIn.h"

using testing_support::ProcessEnded;
using testing_support::SdkStandIn;
using testing_support::Utf8;

using sdk_testing::OutcomeName;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');

// Records what the conversion tells; a stopped run has nothing to tell.
class RecordingReport : public ConversionReport {
public:
    void Warn(const SourceFile&, const std::wstring& text) override { told.push_back("warn: " + Utf8(text)); }
    void Note(const SourceFile&, const std::wstring& text) override { told.push_back("note: " + Utf8(text)); }
    void OfferCodecDownload(const SourceFile&) override { told.push_back("codec prompt"); }
    std::vector<std::string> told;
};

TEST(StopRequest, TheStopReachesTheHelperAndAnSdkThatIgnoresItIsEnded) {
    SdkStandIn standIn(L"stop");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    const struct {
        const char* label;
        bool stop;
        const char* script;
        ConversionOutcome outcome;
        bool wav;
        bool helperEnded;  // the SDK did not honour the stop
    } cases[] = {
        {"not stopped", false, "progress = 3\n", ConversionOutcome::Converted, true, false},
        {"stopped, the SDK reports progress", true, "progress = 3\n", ConversionOutcome::Stopped, false, false},
        // An SDK that never reports finishes its export, and the file is whole.
        {"stopped, the SDK reports nothing", true, "progress = 0\n", ConversionOutcome::Converted, true, false},
        // One that never returns is ended a few seconds after the stop.
        {"stopped, the SDK hangs", true, "export_hang_on = memo.dss\n", ConversionOutcome::Stopped, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        StopRequest stop;
        SdkHelper helper;
        ExportCall call;
        call.stop = &stop;
        ASSERT_TRUE(helper.Start()) << c.label;
        const DWORD helperId = helper.ProcessId();
        if (c.stop) stop.Request();
        standIn.SetScript(c.script);
        const std::wstring output = standIn.dir() + L"\\out" + std::to_wstring(++n) + L".wav";
        RecordingReport report;
        const SourceFile source(input);
        OutputFile target(output);
        const ULONGLONG started = GetTickCount64();
        EXPECT_STREQ(OutcomeName(c.outcome), OutcomeName(ConvertRecording(source, target, report, helper, call)))
            << c.label;
        const ULONGLONG took = GetTickCount64() - started;
        EXPECT_TRUE(report.told.empty()) << c.label << ": " << report.told[0];
        EXPECT_EQ(c.wav ? 44u + 16000u : 0u, testing_support::ReadFileBytes(output).size()) << c.label;
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << c.label;
        EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty()) << c.label;
        EXPECT_EQ(c.helperEnded, ProcessEnded(helperId)) << c.label;
        if (c.helperEnded) {
            EXPECT_GE(took, kStopGraceMs) << c.label;
            EXPECT_LT(took, kStopGraceMs + 5000) << c.label;
        }
    }
}

}  // namespace

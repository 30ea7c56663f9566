// Quillet's SDK helper, against the SDK stand-in: the channel between the
// two with hostile messages from either side, the SDK's progress reports
// reaching Quillet, and a helper that breaks the rules costing one recording
// and nothing more. This test program is its own helper (TestMain.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/ConvertFile.h"
#include "convert/SdkChannel.h"
#include "convert/SdkHelper.h"
#include "convert/SdkHelperMain.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/MisbehavingHelper.h"
#include "tests/harness/SdkStandIn.h"

using testing_support::ProcessEnded;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');
constexpr uint32_t kExport = 0x51450001, kStop = 0x51450002, kProgress = 0x51450101, kAnswer = 0x51450102;

std::vector<uint8_t> Bytes32(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> Text(const std::wstring& text) {
    std::vector<uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An export request's body, written out field by field.
std::vector<uint8_t> RequestBody(uint32_t mode, const std::wstring& recording, const std::wstring& target) {
    return Bytes32({mode, static_cast<uint32_t>(recording.size()), static_cast<uint32_t>(target.size())}) +
           Text(recording) + Text(target);
}

std::vector<uint8_t> Message(uint32_t kind, const std::vector<uint8_t>& body) {
    return Bytes32({kind, static_cast<uint32_t>(body.size())}) + body;
}

TEST(SdkChannel, EachKindDecodesOnlyExactlyWhatItHolds) {
    const std::wstring path = L"C:\\Dictation\\memo.dss";
    const std::wstring tooLong(261, L'p');
    std::vector<uint8_t> oneByteMore = RequestBody(1, path, path);
    oneByteMore.push_back(0);
    const struct {
        const char* label;
        std::vector<uint8_t> body;
        bool ok;
    } requests[] = {
        {"a request", RequestBody(1, path, path + L".wav"), true},
        {"the longest paths", RequestBody(1, std::wstring(260, L'a'), std::wstring(260, L'b')), true},
        {"shorter than its head", Bytes32({1, 0}), false},
        {"an empty recording", RequestBody(1, L"", path), false},
        {"an empty target", RequestBody(1, path, L""), false},
        {"a recording too long for the SDK", RequestBody(1, tooLong, path), false},
        {"a target too long for the SDK", RequestBody(1, path, tooLong), false},
        {"a null character in a path", RequestBody(1, std::wstring(L"C:\\a\0b.dss", 10), path), false},
        {"a byte more than its lengths", oneByteMore, false},
        {"lengths beyond the body", Bytes32({1, 200, 200}) + Text(path), false},
    };
    for (const auto& c : requests) {
        ExportRequest request;
        EXPECT_EQ(c.ok, DecodeExportRequest(c.body, request)) << c.label;
        if (c.ok) {
            ExportRequest again;
            ASSERT_TRUE(DecodeExportRequest(EncodeExportRequest(request), again)) << c.label;
            EXPECT_EQ(Utf8(request.recording), Utf8(again.recording)) << c.label;
            EXPECT_EQ(Utf8(request.target), Utf8(again.target)) << c.label;
            EXPECT_EQ(1u, again.mode) << c.label;
        }
    }
    const struct {
        const char* label;
        std::vector<uint8_t> body;
        bool ok;
        bool connected, opened, made;
    } answers[] = {
        {"not connected", Bytes32({0, 0}), true, false, false, false},
        {"connected, not opened", Bytes32({1, 0}), true, true, false, false},
        {"opened, not exported", Bytes32({3, 0}), true, true, true, false},
        {"exported, failed", Bytes32({7, 0x80040305}), true, true, true, true},
        {"opened without connecting", Bytes32({2, 0}), false},
        {"exported without opening", Bytes32({5, 0}), false},
        {"an unknown flag", Bytes32({15, 0}), false},
        {"a result without an export", Bytes32({3, 0x80040305}), false},
        {"a byte short", std::vector<uint8_t>(7, 0), false},
        {"a byte more", std::vector<uint8_t>(9, 0), false},
    };
    for (const auto& c : answers) {
        ExportAttempt attempt;
        ASSERT_EQ(c.ok, DecodeExportAttempt(c.body, attempt)) << c.label;
        if (!c.ok) continue;
        EXPECT_EQ(c.connected, attempt.connected) << c.label;
        EXPECT_EQ(c.opened, attempt.opened) << c.label;
        EXPECT_EQ(c.made, attempt.made) << c.label;
    }
    ExportProgress progress;
    EXPECT_TRUE(DecodeExportProgress(EncodeExportProgress({4096, 1024}), progress));
    EXPECT_EQ(4096u, progress.total);
    EXPECT_EQ(1024u, progress.transferred);
    EXPECT_FALSE(DecodeExportProgress(std::vector<uint8_t>(15, 0), progress));
    EXPECT_FALSE(DecodeExportProgress(std::vector<uint8_t>(17, 0), progress));
}

// What the reader makes of a stream whose writer then goes away.
ChannelRead ReadFrom(const std::vector<uint8_t>& bytes, SdkMessage& message) {
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 64 * 1024));
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(write);
    const ChannelRead result = ReadSdkMessage(read, message);
    CloseHandle(read);
    return result;
}

const char* ReadName(ChannelRead read) {
    switch (read) {
    case ChannelRead::Message: return "message";
    case ChannelRead::Closed: return "closed";
    case ChannelRead::Malformed: return "malformed";
    }
    return "?";
}

TEST(SdkChannel, TheReaderTakesWholeMessagesOfKnownShapeOnly) {
    const std::vector<uint8_t> request = RequestBody(1, L"C:\\memo.dss", L"C:\\memo.dss.wav");
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        ChannelRead read;
    } cases[] = {
        {"nothing, then the end", {}, ChannelRead::Closed},
        {"half a header", {0x01, 0x00, 0x45}, ChannelRead::Closed},
        {"a header, then the end", Bytes32({kProgress, 16}), ChannelRead::Closed},
        {"a stop", Message(kStop, {}), ChannelRead::Message},
        {"a request", Message(kExport, request), ChannelRead::Message},
        {"a progress report", Message(kProgress, EncodeExportProgress({1, 1})), ChannelRead::Message},
        {"an answer", Message(kAnswer, Bytes32({0, 0})), ChannelRead::Message},
        {"an unknown kind", Message(0x7A7A7A7A, Bytes32({1})), ChannelRead::Malformed},
        {"a stop with a body", Message(kStop, Bytes32({1})), ChannelRead::Malformed},
        {"a report a byte short", Message(kProgress, std::vector<uint8_t>(15, 0)), ChannelRead::Malformed},
        {"an answer a byte more", Message(kAnswer, std::vector<uint8_t>(9, 0)), ChannelRead::Malformed},
        {"a gigabyte announced", Bytes32({kProgress, 1u << 30}), ChannelRead::Malformed},
        {"a request beyond the longest", Bytes32({kExport, kMaxSdkMessageBody + 1}) + std::vector<uint8_t>(64, 0),
         ChannelRead::Malformed},
    };
    for (const auto& c : cases) {
        SdkMessage message;
        EXPECT_STREQ(ReadName(c.read), ReadName(ReadFrom(c.bytes, message))) << c.label;
    }
}

// A helper started as Quillet starts it, on pipes of the test's own, with
// the test writing the requests.
class RawHelper {
public:
    RawHelper() {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        CreatePipe(&childIn, &m_requests, &inherit, 0);
        CreatePipe(&m_answers, &childOut, &inherit, 0);
        SetHandleInformation(m_requests, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_answers, HANDLE_FLAG_INHERIT, 0);
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" " + kSdkHelperSwitch;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        CreateProcessW(exe, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &m_info);
        CloseHandle(childIn);
        CloseHandle(childOut);
    }
    ~RawHelper() {
        CloseRequests();
        if (m_info.hProcess) {
            if (WaitForSingleObject(m_info.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(m_info.hProcess, 1);
            CloseHandle(m_info.hProcess);
            CloseHandle(m_info.hThread);
        }
        CloseHandle(m_answers);
    }
    RawHelper(const RawHelper&) = delete;
    RawHelper& operator=(const RawHelper&) = delete;

    void Write(const std::vector<uint8_t>& bytes) {
        DWORD written = 0;
        WriteFile(m_requests, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    void CloseRequests() {
        if (m_requests) CloseHandle(m_requests);
        m_requests = nullptr;
    }
    // The helper's exit code once it has ended by itself, or STILL_ACTIVE.
    DWORD EndedWith(DWORD timeoutMs) {
        if (WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }
    HANDLE Answers() const { return m_answers; }

private:
    PROCESS_INFORMATION m_info{};
    HANDLE m_requests = nullptr;
    HANDLE m_answers = nullptr;
};

TEST(SdkHelperProcess, ReadsOnlyWellFormedRequestsAndEndsWithItsChannel) {
    SdkStandIn standIn(L"helper-hostile-requests");
    const std::wstring recording = standIn.dir() + L"\\memo.dss";
    const std::wstring target = standIn.dir() + L"\\memo.dss.wav";
    testing_support::WriteFileBytes(recording, kRecording);
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        DWORD exitCode;
    } cases[] = {
        {"nothing; the channel closes", {}, 0},
        {"a stop, then the channel closes", Message(kStop, {}), 0},
        {"garbage", std::vector<uint8_t>(64, 'z'), static_cast<DWORD>(kSdkHelperRefusedRequest)},
        {"a kind only the helper sends", Message(kAnswer, Bytes32({0, 0})),
         static_cast<DWORD>(kSdkHelperRefusedRequest)},
        {"a gigabyte announced", Bytes32({kExport, 1u << 30}), static_cast<DWORD>(kSdkHelperRefusedRequest)},
        {"a path too long for the SDK", Message(kExport, RequestBody(1, std::wstring(261, L'p'), target)),
         static_cast<DWORD>(kSdkHelperRefusedRequest)},
        {"a null character in the target",
         Message(kExport, RequestBody(1, recording, target + std::wstring(1, L'\0') + L"x")),
         static_cast<DWORD>(kSdkHelperRefusedRequest)},
    };
    for (const auto& c : cases) {
        standIn.ClearLog();
        RawHelper helper;
        helper.Write(c.bytes);
        if (c.exitCode == 0) helper.CloseRequests();
        EXPECT_EQ(c.exitCode, helper.EndedWith(10000)) << c.label;
        // Nothing reached the SDK.
        EXPECT_EQ(std::string::npos, standIn.LogText().find("CreateInstance")) << c.label << "\n" << standIn.LogText();
        EXPECT_FALSE(testing_support::FileExists(target)) << c.label;
    }
}

// The helper's answer to its one request, past any progress reports; false
// when the channel ended without one.
bool AnswerFrom(const RawHelper& helper, ExportAttempt& attempt) {
    for (;;) {
        SdkMessage message;
        if (ReadSdkMessage(helper.Answers(), message) != ChannelRead::Message) return false;
        if (message.kind == SdkMessageKind::Progress) continue;
        return message.kind == SdkMessageKind::Answer && DecodeExportAttempt(message.body, attempt);
    }
}

// While the SDK exports, the helper still hears Quillet: a stop or the end
// of the channel stops the export at the SDK's next report, anything else
// ends the channel with no answer.
TEST(SdkHelperProcess, DuringAnExportOnlyAStopOrTheChannelsEndIsHeard) {
    SdkStandIn standIn(L"helper-during-export");
    const std::wstring recording = standIn.dir() + L"\\memo.dss";
    const std::wstring target = standIn.dir() + L"\\memo.dss.wav";
    testing_support::WriteFileBytes(recording, kRecording);
    // Reports 200 ms apart: the export is still under way when what follows
    // its request arrives.
    standIn.SetScript("progress = 3\nprogress_ms = 200\n");
    const std::vector<uint8_t> request = Message(kExport, RequestBody(1, recording, target));
    constexpr HRESULT kCancelled = static_cast<HRESULT>(0x80040312);
    const struct {
        const char* label;
        std::vector<uint8_t> after;
        bool closeAfter;
        bool answered;
        DWORD exitCode;
    } cases[] = {
        {"a stop", Message(kStop, {}), false, true, 0},
        {"the channel closes", {}, true, true, 0},
        {"a second request", request, false, false, static_cast<DWORD>(kSdkHelperRefusedRequest)},
        {"garbage", std::vector<uint8_t>(64, 'z'), false, false, static_cast<DWORD>(kSdkHelperRefusedRequest)},
    };
    for (const auto& c : cases) {
        RawHelper helper;
        helper.Write(request + c.after);
        if (c.closeAfter) helper.CloseRequests();
        ExportAttempt attempt;
        ASSERT_EQ(c.answered, AnswerFrom(helper, attempt)) << c.label;
        if (c.answered) {
            EXPECT_TRUE(attempt.made) << c.label;
            EXPECT_EQ(kCancelled, attempt.result) << c.label;
        }
        helper.CloseRequests();
        EXPECT_EQ(c.exitCode, helper.EndedWith(10000)) << c.label;
        EXPECT_FALSE(testing_support::FileExists(target)) << c.label;
    }
}

// What the conversion tells, in order.
class RecordingReport : public ConversionReport {
public:
    void Warn(const SourceFile&, const std::wstring& text) override { told.push_back(Utf8(text)); }
    void Note(const SourceFile&, const std::wstring& text) override { told.push_back("note: " + Utf8(text)); }
    void OfferCodecDownload(const SourceFile&) override { told.push_back("codec prompt"); }
    std::vector<std::string> told;
};

class Misbehaviour {
public:
    explicit Misbehaviour(const wchar_t* what) {
        SetEnvironmentVariableW(testing_support::kHelperMisbehaviourVariable, what);
    }
    ~Misbehaviour() { SetEnvironmentVariableW(testing_support::kHelperMisbehaviourVariable, nullptr); }
    Misbehaviour(const Misbehaviour&) = delete;
    Misbehaviour& operator=(const Misbehaviour&) = delete;
};

TEST(SdkHelper, AHelperThatBreaksTheRulesCostsOneRecordingAndIsEnded) {
    SdkStandIn standIn(L"helper-misbehaves");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    const std::string garbled =
        "The audio SDK's helper process sent Quillet something it could not read while converting the recording "
        "\"memo.dss\", and was ended. No WAV file was written for it.";
    const struct {
        const wchar_t* misbehaviour;
        std::string told;
    } cases[] = {
        {L"garbage", garbled},
        {L"oversized", garbled},
        {L"wrong-kind", garbled},
        {L"bad-answer", garbled},
        {L"short-answer", garbled},
        {L"silent-flood",
         "The audio SDK made no headway on the recording \"memo.dss\" for 2 seconds and was ended. No WAV file was "
         "written for it."},
        {L"exit",
         "The audio SDK stopped while converting the recording \"memo.dss\". The recording may be damaged. No WAV "
         "file was written for it."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SdkHelper helper;
        helper.SetStallLimitSeconds(2);
        const std::string label = Utf8(c.misbehaviour);
        const std::wstring output = standIn.dir() + L"\\out" + std::to_wstring(++n) + L".wav";
        DWORD helperId = 0;
        {
            const Misbehaviour misbehaving(c.misbehaviour);
            ASSERT_TRUE(helper.Start()) << label;
            helperId = helper.ProcessId();
        }
        RecordingReport report;
        const SourceFile source(input);
        OutputFile target(output);
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(ConversionOutcome::Failed, ConvertRecording(source, target, report, helper)) << label;
        EXPECT_LT(GetTickCount64() - started, 15000u) << label;
        ASSERT_EQ(1u, report.told.size()) << label;
        EXPECT_EQ(c.told, report.told[0]) << label;
        EXPECT_TRUE(ProcessEnded(helperId)) << label;
        EXPECT_EQ(0u, helper.ProcessId()) << label;
        EXPECT_FALSE(testing_support::FileExists(output)) << label;
        EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty()) << label;
        EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty()) << label;

        // The next recording goes to a new helper, which behaves.
        RecordingReport next;
        OutputFile nextTarget(output + L".next.wav");
        EXPECT_EQ(ConversionOutcome::Converted, ConvertRecording(source, nextTarget, next, helper)) << label;
        EXPECT_TRUE(next.told.empty()) << label << ": " << next.told[0];
    }
}

TEST(SdkHelper, TheSdksProgressReportsReachQuillet) {
    SdkStandIn standIn(L"helper-progress");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    const struct {
        const char* label;
        const char* script;
        size_t least, most;
    } cases[] = {
        // Twelve reports over 1.1 s: one in every 250 ms reaches Quillet.
        {"a slow export", "progress = 12\nprogress_ms = 100\n", 3, 5},
        // An export quicker than that sends none: the answer follows at once.
        {"a quick export", "progress = 12\n", 0, 0},
    };
    for (const auto& c : cases) {
        standIn.SetScript(c.script);
        std::vector<ExportProgress> reports;
        SdkHelper helper;
        ExportCall call;
        call.progress = [&](const ExportProgress& progress) { reports.push_back(progress); };
        RecordingReport report;
        OutputFile target(standIn.dir() + L"\\memo.dss.wav");
        DeleteFileW(target.m_strPath.c_str());
        ASSERT_EQ(ConversionOutcome::Converted, ConvertRecording(SourceFile(input), target, report, helper, call))
            << c.label;
        EXPECT_LE(c.least, reports.size()) << c.label;
        EXPECT_GE(c.most, reports.size()) << c.label;
        uint64_t before = 0;
        for (const ExportProgress& progress : reports) {
            EXPECT_EQ(4096u, progress.total) << c.label;
            EXPECT_LT(before, progress.transferred) << c.label;
            EXPECT_LE(progress.transferred, progress.total) << c.label;
            before = progress.transferred;
        }
    }
}

// Reports the SDK sends after its export returned are not about the next
// export, so they do not reach Quillet while that one runs.
TEST(SdkHelper, ReportsAfterAnExportReturnedDoNotReachTheNextOne) {
    SdkStandIn standIn(L"helper-late-progress");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    SdkHelper helper;
    std::vector<ExportProgress> reports;
    ExportCall call;
    call.progress = [&](const ExportProgress& progress) { reports.push_back(progress); };
    RecordingReport report;
    // Six late reports over 600 ms, while the next export runs 1 s without
    // one of its own.
    standIn.SetScript("progress = 0\nprogress_after_export = 6\n");
    OutputFile first(standIn.dir() + L"\\memo.dss.first.wav");
    ASSERT_EQ(ConversionOutcome::Converted, ConvertRecording(SourceFile(input), first, report, helper, call));
    standIn.SetScript("progress = 0\nexport_ms = 1000\n");
    reports.clear();
    OutputFile second(standIn.dir() + L"\\memo.dss.second.wav");
    ASSERT_EQ(ConversionOutcome::Converted, ConvertRecording(SourceFile(input), second, report, helper, call));
    EXPECT_EQ(0u, reports.size()) << "the first export's late reports reached the second";
}

// The SDK's figures reach Quillet as the SDK sent them, however odd (a
// total of 0, more than the whole, totals that change): making sense of them
// is for whoever shows them.
TEST(SdkHelper, OddFiguresReachQuilletAsTheSdkSentThem) {
    SdkStandIn standIn(L"helper-odd-progress");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, kRecording);
    const std::vector<std::pair<uint64_t, uint64_t>> sent = {{0, 0}, {4096, 8192}, {100, 50}, {0, 700}, {8192, 1024}};
    standIn.SetScript("progress_values = 0:0 4096:8192 100:50 0:700 8192:1024\nprogress_ms = 300\n");
    std::vector<std::pair<uint64_t, uint64_t>> received;
    SdkHelper helper;
    ExportCall call;
    call.progress = [&](const ExportProgress& progress) {
        received.emplace_back(progress.total, progress.transferred);
    };
    RecordingReport report;
    OutputFile target(standIn.dir() + L"\\memo.dss.wav");
    ASSERT_EQ(ConversionOutcome::Converted, ConvertRecording(SourceFile(input), target, report, helper, call));
    // The first may come too soon after the start to be passed on.
    ASSERT_GE(received.size(), sent.size() - 1);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.end() - received.size()))
        << received.size() << " reports, the first " << received[0].first << ":" << received[0].second;
}

}  // namespace

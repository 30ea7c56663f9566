// The SDK stand-in itself: the tests of the conversion rely on its checks,
// its placeholder WAV file, its registration and its trap for calls at
// positions the SDK does not serve.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comkit/ComPtr.h"
#include "convert/SdkInterfaces.h"
#include "sdkevents/FileProgressNotification.h"
#include "tests/harness/SdkStandIn.h"

using comkit::ComPtr;
using testing_support::SdkStandIn;
using testing_support::StandInCall;
using testing_support::Utf8;

namespace {

class ComThread {
public:
    ComThread() { CoInitialize(nullptr); }
    ~ComThread() { CoUninitialize(); }
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
};

class Bstr {
public:
    explicit Bstr(const std::wstring& text) : m_bstr(SysAllocString(text.c_str())) {}
    ~Bstr() { SysFreeString(m_bstr); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_bstr; }

private:
    BSTR m_bstr;
};

HRESULT CreateManager(ComPtr<IDeviceManager>& manager) {
    return CoCreateInstance(CLSID_SdkDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceManager,
                            manager.ReceiveVoid());
}

ComPtr<IFileFunction> DefaultFileFunction(IDeviceManager& manager) {
    ComPtr<IDevice> device;
    EXPECT_EQ(S_OK, manager.GetDevice(0xA0000101, device.Receive()));
    ComPtr<IFileFunction> file;
    if (device) {
        EXPECT_EQ(S_OK, device->GetFunction(&IID_IFileFunction, reinterpret_cast<IUnknown**>(file.Receive())));
    }
    return file;
}

// Runs use with the default device's file function of a new device manager.
template <typename Use>
void WithDefaultFileFunction(Use use) {
    ComThread com;
    ComPtr<IDeviceManager> manager;
    ASSERT_EQ(S_OK, CreateManager(manager));
    ComPtr<IFileFunction> file = DefaultFileFunction(*manager.get());
    ASSERT_TRUE(file);
    use(*file.get());
}

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

uint16_t U16(const std::string& bytes, size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

TEST(SdkStandIn, IsCreatableExactlyWhileRegistered) {
    SdkStandIn standIn(L"registration");
    ComThread com;
    ComPtr<IDeviceManager> manager;
    EXPECT_EQ(S_OK, CreateManager(manager));
    manager.Reset();
    standIn.Unregister();
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateManager(manager));
    standIn.Register();
    EXPECT_EQ(S_OK, CreateManager(manager));
    manager.Reset();
    EXPECT_EQ(0, standIn.LiveObjects());
}

TEST(SdkStandIn, ChecksInputAndTargetAndWritesAValidWave) {
    SdkStandIn standIn(L"export");
    standIn.SetScript("wav_bytes = 3200\nprogress = 0\n");
    const std::wstring good = standIn.dir() + L"\\good.dss";
    const std::wstring goodDs2 = standIn.dir() + L"\\good.ds2";
    const std::wstring bad = standIn.dir() + L"\\bad.dss";
    const std::wstring taken = standIn.dir() + L"\\taken.wav";
    testing_support::WriteFileBytes(good, std::string("\x02" "dss", 4) + std::string(60, 'x'));
    testing_support::WriteFileBytes(goodDs2, std::string("\x03" "ds2", 4));
    testing_support::WriteFileBytes(bad, "\x01" "dss not a recording");
    testing_support::WriteFileBytes(taken, "already here");

    struct Case {
        const std::wstring* input;
        std::wstring target;
        HRESULT expected;
    } cases[] = {
        {&good, standIn.dir() + L"\\out1.wav", S_OK},
        {&goodDs2, standIn.dir() + L"\\out2.wav", S_OK},
        {&bad, standIn.dir() + L"\\out3.wav", static_cast<HRESULT>(0x80040305)},
        {&good, taken, static_cast<HRESULT>(0x80040307)},
    };
    WithDefaultFileFunction([&](IFileFunction& file) {
        ULONG handle = 0;
        EXPECT_EQ(static_cast<HRESULT>(0x80040303),
                  file.OpenFile(Bstr(standIn.dir() + L"\\missing.dss").get(), &handle));
        for (const Case& c : cases) {
            ASSERT_EQ(S_OK, file.OpenFile(Bstr(*c.input).get(), &handle)) << Utf8(*c.input);
            EXPECT_EQ(c.expected, file.ExportFile(handle, Bstr(c.target).get(), 0, 1, nullptr))
                << Utf8(*c.input) << " -> " << Utf8(c.target);
            EXPECT_EQ(S_OK, file.CloseFile(handle));
        }
    });
    EXPECT_EQ("already here", testing_support::ReadFileBytes(taken));
    EXPECT_FALSE(testing_support::FileExists(standIn.dir() + L"\\out3.wav"));
    for (const wchar_t* name : {L"\\out1.wav", L"\\out2.wav"}) {
        const std::string wave = testing_support::ReadFileBytes(standIn.dir() + name);
        ASSERT_EQ(44u + 3200u, wave.size());
        EXPECT_EQ("RIFF", wave.substr(0, 4));
        EXPECT_EQ(wave.size() - 8, U32(wave, 4));
        EXPECT_EQ("WAVEfmt ", wave.substr(8, 8));
        EXPECT_EQ(16u, U32(wave, 16));
        EXPECT_EQ(1u, U16(wave, 20));  // PCM
        EXPECT_EQ(1u, U16(wave, 22));  // mono
        EXPECT_EQ(U32(wave, 24) * U16(wave, 32), U32(wave, 28));  // byte rate
        EXPECT_EQ(16u, U16(wave, 34));
        EXPECT_EQ("data", wave.substr(36, 4));
        EXPECT_EQ(3200u, U32(wave, 40));
    }
    EXPECT_EQ(0, standIn.LiveObjects());
}

// As on a full disk: the header promises all the data, half of the file is there.
TEST(SdkStandIn, APartialExportWritesHalfTheWaveAndFails) {
    SdkStandIn standIn(L"export-partial");
    standIn.SetScript("wav_bytes = 3200\nprogress = 0\nexport_partial = 0x80040309\n");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    const std::wstring target = standIn.dir() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4));
    WithDefaultFileFunction([&](IFileFunction& file) {
        ULONG handle = 0;
        ASSERT_EQ(S_OK, file.OpenFile(Bstr(input).get(), &handle));
        EXPECT_EQ(static_cast<HRESULT>(0x80040309), file.ExportFile(handle, Bstr(target).get(), 0, 1, nullptr));
        EXPECT_EQ(S_OK, file.CloseFile(handle));
    });
    const std::string wave = testing_support::ReadFileBytes(target);
    EXPECT_EQ((44u + 3200u) / 2, wave.size());
    EXPECT_EQ("RIFF", wave.substr(0, 4));
    EXPECT_EQ(3200u, U32(wave, 40));
    EXPECT_EQ(0, standIn.LiveObjects());
}

TEST(SdkStandIn, LogsCallsAtPositionsItDoesNotServeAndBadScriptLines) {
    SdkStandIn standIn(L"traps");
    standIn.SetScript("devices = 0x12\nno such key = 1\n");
    {
        ComThread com;
        ComPtr<IDeviceManager> manager;
        ASSERT_EQ(S_OK, CreateManager(manager));
        EXPECT_EQ(E_NOTIMPL, manager->Slot11());
    }
    bool trapped = false, scriptError = false;
    for (const StandInCall& call : standIn.Calls()) {
        trapped |= call.method == "UNEXPECTED" && call.Field("slot") == "11";
        scriptError |= call.method == "SCRIPT-ERROR" && call.Field("line") == "no such key = 1";
    }
    EXPECT_TRUE(trapped) << standIn.LogText();
    EXPECT_TRUE(scriptError) << standIn.LogText();
}

// The calling thread's processor time so far.
ULONGLONG ThreadMicroseconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    EXPECT_TRUE(GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user));
    const auto units = [](const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return (units(kernel) + units(user)) / 10;
}

long long Number(const StandInCall& call, const std::string& key) { return std::atoll(call.Field(key).c_str()); }

TEST(SdkStandIn, ProcessorWorkTakesAtLeastTheTimeAskedOfTheExportingThread) {
    SdkStandIn standIn(L"export-cpu");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4));
    for (const long long ms : {40, 300}) {
        const std::string label = std::to_string(ms) + " ms";
        standIn.SetScript("progress = 0\nexport_cpu_ms = " + std::to_string(ms) + "\n");
        standIn.ClearLog();
        const std::wstring target = standIn.dir() + L"\\memo" + std::to_wstring(ms) + L".wav";
        long long used = 0;
        WithDefaultFileFunction([&](IFileFunction& file) {
            ULONG handle = 0;
            ASSERT_EQ(S_OK, file.OpenFile(Bstr(input).get(), &handle));
            const ULONGLONG before = ThreadMicroseconds();
            EXPECT_EQ(S_OK, file.ExportFile(handle, Bstr(target).get(), 0, 1, nullptr)) << label;
            used = static_cast<long long>(ThreadMicroseconds() - before);
            EXPECT_EQ(S_OK, file.CloseFile(handle));
        });
        EXPECT_TRUE(testing_support::FileExists(target)) << label;
        size_t exports = 0;
        for (const StandInCall& call : standIn.Calls()) {
            if (call.method != "ExportFile") continue;
            ++exports;
            EXPECT_LE(ms * 1000, Number(call, "cpu_us")) << label << ": " << call.line;
            const std::string clock = call.Field("cpu_clock");
            EXPECT_TRUE(clock == "thread" || clock == "wall") << label << ": " << call.line;
            // Counted by the same clock over a longer stretch. (Not against
            // the wall time: the thread's time is kept in whole ticks.)
            if (clock == "thread") {
                EXPECT_LE(ms * 1000, used) << label << ": " << call.line;
            }
        }
        EXPECT_EQ(1u, exports) << label << "\n" << standIn.LogText();
    }
}

// Exports that wait for each other at their first progress report, so that
// all of them are under way at once.
class Meeting {
public:
    explicit Meeting(LONG expected) : m_expected(expected), m_all(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Meeting() { CloseHandle(m_all); }
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    // False when the others did not come.
    bool Arrive() {
        if (InterlockedIncrement(&m_arrived) == m_expected) SetEvent(m_all);
        return WaitForSingleObject(m_all, 60000) == WAIT_OBJECT_0;
    }

private:
    const LONG m_expected;
    LONG m_arrived = 0;
    HANDLE m_all;
};

struct MeetingExport {
    Meeting* meeting = nullptr;
    std::wstring target;
    bool met = false;
    HRESULT result = E_UNEXPECTED;
};

int MeetAtTheReport(void* data) {
    auto& run = *static_cast<MeetingExport*>(data);
    run.met = run.meeting->Arrive();
    return 0;
}

// One export with a progress sink that attends the meeting, in an
// apartment of its own.
void ExportAtMeeting(const std::wstring& input, MeetingExport& run) {
    WithDefaultFileFunction([&](IFileFunction& file) {
        ComPtr<IOLDMFileProgressNotification> sink;
        COLDMFileProgressNotification* object = nullptr;
        ASSERT_EQ(S_OK, COLDMFileProgressNotification::CreateInstance(sink.Receive(), &object));
        object->m_pfnCancelQuery = MeetAtTheReport;
        object->m_pUserData = &run;
        ULONG handle = 0;
        ASSERT_EQ(S_OK, file.OpenFile(Bstr(input).get(), &handle));
        run.result = file.ExportFile(handle, Bstr(run.target).get(), 0, 1, sink.get());
        EXPECT_EQ(S_OK, file.CloseFile(handle));
    });
}

// The count of exports under way is kept across processes; threads of one
// process share it too.
TEST(SdkStandIn, TellsExportsThatOverlapAndFailsThemOnlyWhenAsked) {
    SdkStandIn standIn(L"export-overlap");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4));
    constexpr HRESULT kFull = static_cast<HRESULT>(0x80040309);
    const struct {
        const char* label;
        LONG exports;
        const char* script;
        HRESULT each;
    } cases[] = {
        {"one alone", 1, "", S_OK},
        {"two at once", 2, "", S_OK},
        {"one alone, failing when overlapped", 1, "export_fail_when_overlapping = 0x80040309\n", S_OK},
        {"two at once, failing when overlapped", 2, "export_fail_when_overlapping = 0x80040309\n", kFull},
    };
    int n = 0;
    for (const auto& c : cases) {
        standIn.SetScript(std::string("progress = 1\n") + c.script);
        standIn.ClearLog();
        Meeting meeting(c.exports);
        std::vector<MeetingExport> runs(static_cast<size_t>(c.exports));
        for (MeetingExport& run : runs) {
            run.meeting = &meeting;
            run.target = standIn.dir() + L"\\out" + std::to_wstring(++n) + L".wav";
        }
        std::vector<std::thread> threads;
        for (MeetingExport& run : runs) threads.emplace_back(ExportAtMeeting, std::cref(input), std::ref(run));
        for (std::thread& thread : threads) thread.join();

        const bool overlapping = c.exports > 1;
        for (const MeetingExport& run : runs) {
            EXPECT_TRUE(run.met) << c.label;
            EXPECT_EQ(c.each, run.result) << c.label;
            EXPECT_EQ(SUCCEEDED(c.each), testing_support::FileExists(run.target)) << c.label;
        }
        for (const StandInCall& call : standIn.Calls()) {
            if (call.method != "ExportFile") continue;
            EXPECT_EQ(overlapping ? "1" : "0", call.Field("overlap")) << c.label << ": " << call.line;
        }
        const testing_support::ExportConcurrency concurrency = standIn.Concurrency();
        EXPECT_EQ(runs.size(), concurrency.exports) << c.label << "\n" << standIn.LogText();
        EXPECT_EQ(overlapping ? runs.size() : 0u, concurrency.overlapping) << c.label << "\n" << standIn.LogText();
        EXPECT_EQ(c.exports, concurrency.mostAtOnce) << c.label << "\n" << standIn.LogText();
    }
    EXPECT_EQ(0, standIn.LiveObjects());
}

}  // namespace

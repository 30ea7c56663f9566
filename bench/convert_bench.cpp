// The program's own cost of converting one file: the records, connecting to
// the SDK (creating the device manager, enumerating the devices, building an
// entry for each), the calls on the recording, and disconnecting. The SDK is
// the stand-in with an export that does nothing and costs nothing, loaded
// once and kept, so what is measured is Quillet's side of each call.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "convert/ConvertFile.h"
#include "convert/DeviceManagerClient.h"
#include "convert/FileRecords.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"

namespace {

constexpr int kBatches = 5;
constexpr int kFiles = 80;  // per batch

using Clock = std::chrono::steady_clock;

// The mean of the quickest batch: the machine may be busy with other work.
double MicrosecondsPerFile(const std::function<void()>& convertOne) {
    convertOne();  // first use: loading, caches
    double best = 1e300;
    for (int batch = 0; batch < kBatches; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < kFiles; ++i) convertOne();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFiles);
    }
    return best;
}

struct Row {
    double records, connect, recording, disconnect, whole;
};

Row Measure(const std::wstring& input, const std::wstring& output) {
    Row row{};
    row.records = MicrosecondsPerFile([&] {
        SourceFile source(input);
        OutputFile target(output);
        target.m_sizeMB = ToMegabytes(QueryFileSize(output));
    });
    row.connect = MicrosecondsPerFile([] {
        CDeviceManagerClient client;
        client.Connect();
        // The client is still destroyed here; its share is taken off below.
    });
    {
        // Disconnect alone: connect outside the clock, time the destructor.
        double best = 1e300;
        for (int batch = 0; batch < kBatches; ++batch) {
            double total = 0;
            for (int i = 0; i < kFiles; ++i) {
                auto client = std::make_unique<CDeviceManagerClient>();
                client->Connect();
                const auto start = Clock::now();
                client.reset();
                total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            }
            best = std::min(best, total / kFiles);
        }
        row.disconnect = best;
        row.connect -= row.disconnect;
    }
    {
        CDeviceManagerClient client;
        client.Connect();
        row.recording = MicrosecondsPerFile([&] {
            CDeviceManagerClient::EntryHold hold(client);
            PrepareRecording(client.GetFirstDevice());
            ULONG handle = 0;
            OpenRecording(client.GetFirstDevice(), input, handle);
            QueryRecording(client.GetFirstDevice(), handle);
            ExportRecording(client.GetFirstDevice(), handle, output, 1);
            CloseRecording(client.GetFirstDevice(), handle);
        });
    }
    row.whole = MicrosecondsPerFile([&] {
        SourceFile source(input);
        OutputFile target(output);
        ConvertFile(source, target);
    });
    return row;
}

}  // namespace

int main() {
    testing_support::ScratchDir scratch(L"convert-bench");
    const std::wstring standIn = testing_support::BinDir() + L"\\QuilletSdkStandIn.dll";
    // Kept loaded, so that COM does not load and unload it for every file.
    if (!LoadLibraryW(standIn.c_str()) ||
        FAILED(testing_support::CallRegistrationExport(standIn, "DllRegisterServer"))) {
        std::fprintf(stderr, "cannot load or register the SDK stand-in\n");
        return 1;
    }
    const std::wstring script = scratch / L"script.txt";
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_SCRIPT", script.c_str());
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);
    const std::wstring input = scratch / L"memo.dss";
    const std::wstring output = scratch / L"memo.dss.wav";  // never written: the export does nothing
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4) + std::string(4096, '\0'));

    std::printf("Quillet's own cost per converted file, microseconds (mean of %d files, quickest of\n"
                "%d batches; the SDK stand-in's export does nothing)\n\n",
                kFiles, kBatches);
    std::printf("%-24s %8s %8s %10s %10s %10s\n", "devices", "records", "connect", "recording", "disconnect",
                "ConvertFile");
    const struct {
        const char* name;
        const char* script;
    } setups[] = {
        {"none (default device)", "export = 0\nprogress = 0\n"},
        {"1 recorder", "devices = 0x1001\nexport = 0\nprogress = 0\n"},
        {"4 recorders", "devices = 0x1001 0x1002 0x1003 0x1004\nexport = 0\nprogress = 0\n"},
    };
    for (const auto& setup : setups) {
        testing_support::WriteFileBytes(script, setup.script);
        const Row row = Measure(input, output);
        std::printf("%-24s %8.1f %8.1f %10.1f %10.1f %10.1f\n", setup.name, row.records, row.connect,
                    row.recording, row.disconnect, row.whole);
    }
    const double apartment = MicrosecondsPerFile([] {
        CoInitialize(nullptr);
        CoUninitialize();
    });
    std::printf("\nof which COM's own apartment set-up and tear-down (CoInitialize, CoUninitialize): %.1f\n",
                apartment);
    testing_support::CallRegistrationExport(standIn, "DllUnregisterServer");
    return 0;
}

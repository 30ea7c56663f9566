// A batch of 75 recordings through the main window against the SDK
// stand-in: the whole batch against the stand-in's own export times, and the
// longest time the main window took to answer a message meanwhile.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "res/resource.h"
#include "tests/harness/DropFiles.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"
#include "ui/QuilletDlg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecordings = 75;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Asks the window something every few milliseconds and keeps the longest wait.
class ResponseProbe {
public:
    explicit ResponseProbe(HWND window) : m_window(window), m_thread([this] { Run(); }) {}
    ~ResponseProbe() {
        m_stop = true;
        m_thread.join();
    }
    double LongestMs() const { return m_longestUs / 1000.0; }
    long Probes() const { return m_probes; }

private:
    void Run() {
        while (!m_stop) {
            const auto start = Clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
            const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            m_longestUs = std::max<long long>(m_longestUs, us);
            ++m_probes;
            Sleep(2);
        }
    }

    HWND m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_longestUs{0};
    std::atomic<long> m_probes{0};
    std::thread m_thread;
};

struct Result {
    double totalMs = 0;
    double exportsMs = 0;
    int exports = 0;
    double longestAnswerMs = 0;
    long probes = 0;
};

Result RunBatch(CQuilletDlg& dialog, testing_support::SdkStandIn& standIn, const std::vector<std::wstring>& sources) {
    for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
    standIn.ClearLog();
    Result result;
    const auto start = Clock::now();
    {
        ResponseProbe probe(dialog.m_hWnd);
        SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog.m_hWnd, IDOK)));
        while (dialog.IsBatchRunning()) testing_support::PumpMessagesFor(1);
        result.totalMs = Milliseconds(Clock::now() - start);
        result.longestAnswerMs = probe.LongestMs();
        result.probes = probe.Probes();
    }
    for (const auto& call : standIn.SdkCalls()) {
        if (call.method != "ExportFile") continue;
        result.exportsMs += std::stod(call.Field("us")) / 1000.0;
        ++result.exports;
    }
    return result;
}

}  // namespace

int main() {
    testing_support::SdkStandIn standIn(L"batch-bench");
    const std::string recording = std::string("\x02" "dss", 4) + std::string(400, '\x11');
    std::vector<std::wstring> sources;
    for (int i = 0; i < kRecordings; ++i) {
        sources.push_back(standIn.dir() + L"\\memo" + std::to_wstring(100 + i) + L".dss");
        testing_support::WriteFileBytes(sources.back(), recording);
    }

    CQuilletDlg dialog;
    if (!dialog.Create(IDD_QUILLET_DIALOG)) {
        std::printf("the main window could not be created\n");
        return 1;
    }
    testing_support::SendDrop(dialog.m_sourceList.m_hWnd, sources);
    std::printf("A batch of %d recordings through the main window (SDK stand-in)\n\n", kRecordings);
    std::printf("| stand-in export time | batch total | sum of exports | Quillet per file | longest answer of the main window |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int exportMs : {0, 20, 100}) {
        standIn.SetScript("export_ms = " + std::to_string(exportMs) + "\n");
        const Result r = RunBatch(dialog, standIn, sources);
        if (r.exports != kRecordings) std::printf("(only %d exports)\n", r.exports);
        std::printf("| %d ms | %.0f ms | %.0f ms | %.1f ms | %.1f ms (%ld probes) |\n", exportMs, r.totalMs,
                    r.exportsMs, (r.totalMs - r.exportsMs) / kRecordings, r.longestAnswerMs, r.probes);
        std::fflush(stdout);
    }
    // Close the progress dialogs the batches left.
    dialog.DestroyWindow();
    return 0;
}

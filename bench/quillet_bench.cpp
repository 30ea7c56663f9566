// Quillet.exe itself, measured from outside against the SDK stand-in with
// its log off, beside baseline programs run in turn with it:
//
// - start-up to a visible main window, against a bare dialog program and
//   the floor program (the bare dialog linked with Quillet's system
//   libraries and its common-controls manifest);
// - a batch of 75 recordings through the real main window: Quillet's own
//   cost per file (the batch less the stand-in's own export time), its fixed
//   cost per batch (the Start handler and the end of the batch), and the
//   longest answer of the main window, against a baseline client in this
//   process that makes exactly the SDK calls a file needs, in a loop;
// - handles, TLS slots and memory of one Quillet.exe over 27 batches.
//
// Every figure comes from one run of the thing measured; the compared
// programs run in turn, and each figure is given as min / median / max.
// Quillet.exe is driven through its window (messages to its buttons, window
// texts read through the window system); a probe DLL is hooked into it only
// to drop the recordings and to read its usage, never while it is timed.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProbe.h"
#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"
#include "convert/ConvertFile.h"
#include "convert/FileRecords.h"
#include "convert/SdkInterfaces.h"
#include "dlgkit/ProcAddress.h"
#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"

using comkit::ComPtr;
using testing_support::ChildProcess;
using testing_support::SdkStandIn;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecordings = 75;
constexpr int kBatchRuns = 5;      // per export time, each beside a baseline run
constexpr int kStartRuns = 10;     // per program
constexpr int kSessionBatches = 27;
constexpr DWORD kWindowTimeoutMs = 30000;
constexpr DWORD kBatchTimeoutMs = 120000;
constexpr DWORD kAnswerTimeoutMs = 2000;  // the answer probe never waits longer
constexpr DWORD kCoarseWatchMs = 10;
constexpr ULONG kDefaultDeviceId = 0xA0000101;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

std::string Text(const Spread& s, const char* format) {
    char text[96];
    std::snprintf(text, sizeof text, format, s.min, s.median, s.max);
    return text;
}

// ---- the stand-in's export totals -------------------------------------------------

// A block the stand-in adds every export's own time to, here and in
// Quillet.exe alike (the name reaches both through the environment).
class ExportTotals {
public:
    ExportTotals() {
        const std::wstring name = L"QuilletBenchExportTotals" + std::to_wstring(GetCurrentProcessId());
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Block), name.c_str());
        if (m_mapping) m_block = static_cast<Block*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, sizeof(Block)));
        SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_EXPORT_TOTALS", name.c_str());
    }
    ~ExportTotals() {
        if (m_block) UnmapViewOfFile(m_block);
        if (m_mapping) CloseHandle(m_mapping);
    }
    ExportTotals(const ExportTotals&) = delete;
    ExportTotals& operator=(const ExportTotals&) = delete;

    struct Block {
        LONG64 exports;
        LONG64 microseconds;
    };
    Block Now() const {
        if (!m_block) return {};
        return {InterlockedCompareExchange64(&m_block->exports, 0, 0),
                InterlockedCompareExchange64(&m_block->microseconds, 0, 0)};
    }

private:
    HANDLE m_mapping = nullptr;
    Block* m_block = nullptr;
};

// ---- windows of another process ---------------------------------------------------

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[16] = {};
    if (process == search->process && IsWindowVisible(window) && GetClassNameW(window, cls, 16) &&
        wcscmp(cls, L"#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND VisibleDialogOf(DWORD process) {
    WindowSearch search{process, nullptr};
    EnumWindows(FindVisibleDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Starts a program and waits until a dialog of it is visible.
struct StartedProgram {
    std::unique_ptr<ChildProcess> process;
    HWND window = nullptr;
    double ms = 0;
};

StartedProgram StartProgram(const std::wstring& exe, const ChildProcess::Environment& extra = {}) {
    StartedProgram started;
    const auto start = Clock::now();
    started.process = std::make_unique<ChildProcess>(exe, L"", extra);
    if (!started.process->started()) return started;
    const DWORD process = started.process->id();
    while (!(started.window = VisibleDialogOf(process))) {
        if (Ms(start, Clock::now()) > kWindowTimeoutMs || started.process->Wait(0)) return started;
        Sleep(1);
    }
    started.ms = Ms(start, Clock::now());
    return started;
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    InternalGetWindowText(window, text, 256);  // no message to the window's thread
    return text;
}

struct ThreadSearch {
    HWND except;
    HWND found;
};

BOOL CALLBACK FindProgressDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ThreadSearch*>(param);
    if (window != search->except && GetDlgItem(window, IDC_DONE) && GetDlgItem(window, IDC_FILE_LABEL)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Sends WM_NULL to a window every 2 ms and keeps the longest wait for the
// answer; a wait is cut off after kAnswerTimeoutMs, so nothing here stalls.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : m_window(window), m_thread([this] { Run(); }) {}
    ~AnswerProbe() { Stop(); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    double Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_longestMs;
    }

private:
    void Run() {
        while (!m_stop) {
            const auto start = Clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result);
            m_longestMs = std::max(m_longestMs, Ms(start, Clock::now()));
            Sleep(2);
        }
    }

    HWND m_window;
    std::atomic<bool> m_stop{false};
    double m_longestMs = 0;
    std::thread m_thread;
};

// ---- Quillet.exe, driven through its window ----------------------------------------

struct Usage {
    SIZE_T handles = 0, tlsFree = 0, privateKb = 0, residentKb = 0;
};

struct BatchFigures {
    bool complete = false;
    double ownPerFileMs = 0;  // the files' span less the stand-in's own export time, per file
    double fixedMs = 0;       // the Start handler and the end of the batch
    double longestAnswerMs = 0;
};

class QuilletSession {
public:
    QuilletSession(const std::wstring& exe, const std::wstring& dropList)
        : m_started(StartProgram(exe, {{kBenchDropListVariable, dropList}})) {
        m_main = m_started.window;
        if (!m_main) return;
        m_startButton = GetDlgItem(m_main, IDOK);
        m_uiThread = GetWindowThreadProcessId(m_main, nullptr);
        m_probe = LoadLibraryW((testing_support::BinDir() + L"\\" + kBenchProbeDll).c_str());
        if (m_probe)
            m_hook = dlgkit::GetProcAddressAs<HOOKPROC>(m_probe, kBenchProbeHook);
    }
    ~QuilletSession() {
        if (m_main) PostMessageW(m_main, WM_CLOSE, 0, 0);
        if (m_started.process) m_started.process->Wait(5000);
        if (m_probe) FreeLibrary(m_probe);
    }
    QuilletSession(const QuilletSession&) = delete;
    QuilletSession& operator=(const QuilletSession&) = delete;

    bool Ready() const { return m_main && m_startButton && m_hook; }

    int DropRecordings() {
        AskProbe(kBenchDropMessage);
        return static_cast<int>(SendMessageW(GetDlgItem(m_main, IDC_SOURCE_LIST), LVM_GETITEMCOUNT, 0, 0));
    }

    Usage ReadUsage() {
        AskProbe(kBenchUsageMessage);
        auto number = [this](const wchar_t* property) {
            return reinterpret_cast<SIZE_T>(GetPropW(m_main, property));
        };
        return {number(kBenchHandlesProperty), number(kBenchTlsFreeProperty), number(kBenchPrivateKbProperty),
                number(kBenchResidentKbProperty)};
    }

    // One batch: Start Conversion, then the window's texts and states are
    // watched until the rows are listed and Start is enabled again.
    BatchFigures RunBatch(const ExportTotals& totals, bool probeAnswers) {
        BatchFigures figures;
        const ExportTotals::Block before = totals.Now();
        std::unique_ptr<AnswerProbe> answers;
        if (probeAnswers) answers = std::make_unique<AnswerProbe>(m_main);

        DWORD_PTR result = 0;
        const auto clicked = Clock::now();
        SendMessageTimeoutW(m_main, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(m_startButton),
                            SMTO_NORMAL, kBatchTimeoutMs, &result);
        const auto started = Clock::now();
        ThreadSearch search{m_main, nullptr};
        EnumThreadWindows(m_uiThread, FindProgressDialog, reinterpret_cast<LPARAM>(&search));
        HWND progress = search.found;
        if (!progress) return figures;
        HWND label = GetDlgItem(progress, IDC_FILE_LABEL);

        // Every wake-up here is a request to the Wine server that Quillet.exe
        // shares, so the watch is coarse until the last export is over
        // (counted in shared memory) and fine only for the end.
        const LONG64 lastExport = before.exports + kRecordings;
        Clock::time_point complete{}, listed{};
        while (Ms(clicked, Clock::now()) < kBatchTimeoutMs) {
            if (totals.Now().exports < lastExport) {
                Sleep(kCoarseWatchMs);
                continue;
            }
            const auto now = Clock::now();
            if (complete == Clock::time_point{} && WindowText(label) == L"Conversion complete") complete = now;
            if (complete != Clock::time_point{} && IsWindowEnabled(m_startButton)) {
                listed = now;
                break;
            }
            Sleep(1);
        }
        if (answers) figures.longestAnswerMs = answers->Stop();
        const ExportTotals::Block after = totals.Now();
        PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDC_DONE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(progress, IDC_DONE)));
        if (listed == Clock::time_point{} || after.exports - before.exports != kRecordings) return figures;

        const double exportsMs = static_cast<double>(after.microseconds - before.microseconds) / 1000.0;
        figures.complete = true;
        figures.ownPerFileMs = (Ms(started, complete) - exportsMs) / kRecordings;
        figures.fixedMs = Ms(clicked, started) + Ms(complete, listed);
        Sleep(20);  // the worker lets go of the SDK after the rows are listed
        return figures;
    }

private:
    // The probe runs on Quillet's user-interface thread while hooked.
    void AskProbe(const wchar_t* message) {
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, m_hook, m_probe, m_uiThread);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(m_main, RegisterWindowMessageW(message), 0, 0, SMTO_NORMAL, 10000, &result);
        if (hook) UnhookWindowsHookEx(hook);
    }

    StartedProgram m_started;
    HWND m_main = nullptr;
    HWND m_startButton = nullptr;
    DWORD m_uiThread = 0;
    HMODULE m_probe = nullptr;
    HOOKPROC m_hook = nullptr;
};

// ---- the baseline client -------------------------------------------------------------

// The least object the SDK takes as a device or progress sink: it answers
// the one notification method the SDK calls (position 7) and nothing else.
class MinimalSink {
public:
    MinimalSink() : m_vtbl(Table()) {}
    IUnknown* get() { return reinterpret_cast<IUnknown*>(this); }

private:
    using Slot = void*;
    static HRESULT STDMETHODCALLTYPE QueryInterface(MinimalSink* self, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = IsEqualIID(riid, IID_IUnknown) ? self : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef(self);
        return S_OK;
    }
    static ULONG STDMETHODCALLTYPE AddRef(MinimalSink* self) {
        return static_cast<ULONG>(InterlockedIncrement(&self->m_refs));
    }
    static ULONG STDMETHODCALLTYPE Release(MinimalSink* self) {
        const LONG refs = InterlockedDecrement(&self->m_refs);
        if (refs == 0) delete self;
        return static_cast<ULONG>(refs);
    }
    static HRESULT STDMETHODCALLTYPE NotImplemented(MinimalSink*) { return E_NOTIMPL; }
    static HRESULT STDMETHODCALLTYPE Notify(MinimalSink*, ULONG, ULONG, ULONG) { return S_OK; }
    static const Slot* Table() {
        static const Slot table[] = {
            reinterpret_cast<Slot>(&QueryInterface), reinterpret_cast<Slot>(&AddRef),
            reinterpret_cast<Slot>(&Release),        reinterpret_cast<Slot>(&NotImplemented),
            reinterpret_cast<Slot>(&NotImplemented), reinterpret_cast<Slot>(&NotImplemented),
            reinterpret_cast<Slot>(&NotImplemented), reinterpret_cast<Slot>(&Notify)};
        return table;
    }

    const Slot* m_vtbl;
    LONG m_refs = 1;
};

struct BaselineEntry {
    ComPtr<IDevice> device;
    ComPtr<IFileFunction> file;
    ComPtr<IButtonFunction> button;
    ComPtr<IAuxFunction1> aux1;
    ComPtr<IUnknown> extra;
    ComPtr<IAuxFunction2> aux2;
    ComPtr<IAuxFunction3> aux3;
};

template <class Itf>
void GetDeviceFunction(IDevice& device, REFIID riid, ComPtr<Itf>& function) {
    device.GetFunction(&riid, reinterpret_cast<IUnknown**>(function.Receive()));
}

void BuildBaselineEntry(BaselineEntry& entry) {
    IDevice& device = *entry.device.get();
    GetDeviceFunction(device, IID_IFileFunction, entry.file);
    GetDeviceFunction(device, IID_IButtonFunction, entry.button);
    GetDeviceFunction(device, IID_IAuxFunction1, entry.aux1);
    if (entry.aux1) entry.aux1->GetExtra(entry.extra.Receive());
    GetDeviceFunction(device, IID_IAuxFunction2, entry.aux2);
    GetDeviceFunction(device, IID_IAuxFunction3, entry.aux3);
}

// What a file needs of the SDK and nothing more: connect (the device
// manager, a notification sink, the devices), the recording's calls on the
// first device, disconnect.
void ConvertLikeTheBaseline(const std::wstring& input, const std::wstring& output) {
    const comkit::ComApartment apartment;  // nested in the thread's own
    ComPtr<IDeviceManager> manager;
    if (FAILED(CoCreateInstance(CLSID_SdkDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceManager,
                                manager.ReceiveVoid())))
        return;
    auto* sink = new MinimalSink;
    ULONG cookie = 0;
    manager->RegisterDeviceNotify(reinterpret_cast<IOLDMDeviceNotification*>(sink->get()), &cookie);
    std::vector<BaselineEntry> entries;
    ComPtr<IDeviceEnumerator> devices;
    if (SUCCEEDED(manager->GetDeviceEnumerator(devices.Receive()))) {
        for (ComPtr<IDevice> device; SUCCEEDED(devices->NextDevice(device.Receive()));) {
            ULONG id = 0;
            device->GetDeviceId(&id);
            entries.emplace_back();
            entries.back().device = std::move(device);
            BuildBaselineEntry(entries.back());
        }
        if (entries.empty()) {
            entries.emplace_back();
            if (SUCCEEDED(manager->GetDevice(kDefaultDeviceId, entries.back().device.Receive())))
                BuildBaselineEntry(entries.back());
            else
                entries.clear();
        }
    }
    if (!entries.empty() && entries.front().file) {
        IFileFunction& file = *entries.front().file.get();
        auto* progress = new MinimalSink;
        file.Prepare();
        BSTR source = SysAllocString(input.c_str());
        ULONG handle = 0;
        if (SUCCEEDED(file.OpenFile(source, &handle))) {
            ULONG value = 0;
            file.QueryFile(handle, &value);
            BSTR target = SysAllocString(output.c_str());
            file.ExportFile(handle, target, 0, 1,
                            reinterpret_cast<IOLDMFileProgressNotification*>(progress->get()));
            SysFreeString(target);
            file.CloseFile(handle);
        }
        SysFreeString(source);
        progress->get()->Release();
    }
    manager->UnregisterDeviceNotify(cookie);
    entries.clear();
    sink->get()->Release();
}

// Quillet's own conversion of one file, its records included, run in the
// benchmark process: what the batch costs apart from the window and the
// process it runs in.
void ConvertWithQuilletsCode(const std::wstring& input, const std::wstring& output) {
    const SourceFile source(input);
    OutputFile target(output);
    ConvertFile(source, target);
}

using ConvertOne = void (*)(const std::wstring& input, const std::wstring& output);

// The cost per file of a loop over the recordings on a thread of its own with
// COM initialised around the loop, as Quillet's batch worker does, less the
// stand-in's own export time.
double LoopPerFileMs(ConvertOne convert, const std::vector<std::wstring>& sources, const ExportTotals& totals) {
    double perFile = -1;
    std::thread([&] {
        const comkit::ComApartment apartment;
        for (const std::wstring& source : sources) DeleteFileW((source + L".base.wav").c_str());
        const ExportTotals::Block before = totals.Now();
        const auto start = Clock::now();
        for (const std::wstring& source : sources) convert(source, source + L".base.wav");
        const double loopMs = Ms(start, Clock::now());
        const ExportTotals::Block after = totals.Now();
        if (after.exports - before.exports == static_cast<LONG64>(sources.size()))
            perFile = (loopMs - static_cast<double>(after.microseconds - before.microseconds) / 1000.0) /
                      static_cast<double>(sources.size());
    }).join();
    return perFile;
}

// ---- the SDK's view ------------------------------------------------------------------

// The SDK calls a conversion made, as "Kind.Method device" lines.
std::vector<std::string> CallSequence(const SdkStandIn& standIn) {
    std::vector<std::string> sequence;
    for (const auto& call : standIn.SdkCalls()) {
        if (call.object == "StandIn" && call.method != "CreateInstance") continue;
        sequence.push_back(call.object.substr(0, call.object.find('#')) + "." + call.method + " " + call.device);
    }
    return sequence;
}

// The baseline must make the same calls as Quillet.exe converting one file
// (window-less here, through the same ConvertFile a batch calls).
std::string CompareCalls(SdkStandIn& standIn, const std::wstring& quillet, const std::wstring& source,
                         const std::wstring& logPath) {
    const std::wstring output = source + L".calls.wav";
    DeleteFileW(output.c_str());
    standIn.ClearLog();
    {
        ChildProcess child(quillet, L"-i \"" + source + L"\" -o \"" + output + L"\"",
                           {{L"QUILLET_SDK_STANDIN_LOG", logPath}});
        if (!child.Wait(kWindowTimeoutMs)) return "Quillet.exe did not finish a window-less conversion";
    }
    const std::vector<std::string> quilletCalls = CallSequence(standIn);
    DeleteFileW(output.c_str());
    standIn.ClearLog();
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", logPath.c_str());
    std::thread([&] {
        const comkit::ComApartment apartment;
        ConvertLikeTheBaseline(source, output);
    }).join();
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);
    const std::vector<std::string> baselineCalls = CallSequence(standIn);
    DeleteFileW(output.c_str());
    standIn.ClearLog();
    if (quilletCalls == baselineCalls)
        return "the baseline makes the same " + std::to_string(quilletCalls.size()) +
               " SDK calls per file as Quillet.exe, in the same order";
    size_t i = 0;
    while (i < quilletCalls.size() && i < baselineCalls.size() && quilletCalls[i] == baselineCalls[i]) ++i;
    return "CALLS DIFFER at call " + std::to_string(i + 1) + ": Quillet.exe " +
           (i < quilletCalls.size() ? quilletCalls[i] : "(none)") + ", baseline " +
           (i < baselineCalls.size() ? baselineCalls[i] : "(none)");
}

// ---- the parts of the benchmark ------------------------------------------------------

void MeasureStartUp(const std::wstring& bin) {
    const std::vector<std::pair<const char*, std::wstring>> programs = {
        {"bare dialog program (one template, `DialogBox`)", bin + L"\\bare_dialog.exe"},
        {"floor: the same with Quillet's system libraries and common-controls 6 manifest",
         bin + L"\\floor_dialog.exe"},
        {"Quillet.exe", bin + L"\\Quillet.exe"}};
    std::vector<std::vector<double>> times(programs.size());
    for (int run = -1; run < kStartRuns; ++run) {  // run -1 warms the caches
        for (size_t p = 0; p < programs.size(); ++p) {
            const StartedProgram started = StartProgram(programs[p].second);
            if (!started.window) {
                std::printf("(%s showed no window)\n", programs[p].first);
                continue;
            }
            if (run >= 0) times[p].push_back(started.ms);
        }
    }
    std::printf("\n### Start-up to a visible main window (%d runs each, in turn)\n\n", kStartRuns);
    std::printf("| program | min | median | max |\n|---|---|---|---|\n");
    std::vector<Spread> spreads;
    for (size_t p = 0; p < programs.size(); ++p) {
        spreads.push_back(SpreadOf(times[p]));
        std::printf("| %s | %s |\n", programs[p].first, Text(spreads.back(), "%.0f ms | %.0f ms | %.0f ms").c_str());
    }
    std::printf("\nQuillet.exe / floor (medians): %.2f (goal: at most 1.3); Quillet.exe / bare dialog: %.2f\n",
                spreads[2].median / spreads[1].median, spreads[2].median / spreads[0].median);
}

void MeasureBatches(QuilletSession& quillet, SdkStandIn& standIn, const std::vector<std::wstring>& sources,
                    const ExportTotals& totals) {
    std::printf("\n### A batch of %d recordings (%d runs per export time, Quillet.exe and the baseline in turn)\n\n",
                kRecordings, kBatchRuns);
    std::printf("| stand-in export time | Quillet's own cost per file | baseline client per file | "
                "own / baseline (medians) | `ConvertFile` alone per file | fixed cost per batch | "
                "longest answer of the main window |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int exportMs : {0, 20, 100}) {
        standIn.SetScript("export_ms = " + std::to_string(exportMs) + "\n");
        // The answer probe loads the window and the Wine server: it runs in
        // batches of their own, after the timed ones, at 20 ms only.
        const bool probeAnswers = exportMs == 20;
        std::vector<double> own, baseline, alone, fixed, answer;
        auto runQuillet = [&](bool probe) {
            for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
            const BatchFigures figures = quillet.RunBatch(totals, probe);
            if (!figures.complete) std::printf("(a batch of Quillet.exe did not complete)\n");
            return figures;
        };
        for (int run = 0; run < kBatchRuns; ++run) {
            auto quilletRun = [&] {
                const BatchFigures figures = runQuillet(false);
                if (!figures.complete) return;
                own.push_back(figures.ownPerFileMs);
                fixed.push_back(figures.fixedMs);
            };
            auto baselineRun = [&] {
                const double perFile = LoopPerFileMs(ConvertLikeTheBaseline, sources, totals);
                if (perFile >= 0) baseline.push_back(perFile);
            };
            auto aloneRun = [&] {
                const double perFile = LoopPerFileMs(ConvertWithQuilletsCode, sources, totals);
                if (perFile >= 0) alone.push_back(perFile);
            };
            const std::function<void()> order[] = {quilletRun, baselineRun, aloneRun};
            for (int i = 0; i < 3; ++i) order[(run + i) % 3]();
        }
        for (int run = 0; probeAnswers && run < kBatchRuns; ++run) {
            const BatchFigures figures = runQuillet(true);
            if (figures.complete) answer.push_back(figures.longestAnswerMs);
        }
        const Spread o = SpreadOf(own), b = SpreadOf(baseline);
        std::printf("| %d ms | %s | %s | %.2f | %s | %s | %s |\n", exportMs,
                    Text(o, "%.2f / %.2f / %.2f ms").c_str(), Text(b, "%.2f / %.2f / %.2f ms").c_str(),
                    b.median > 0 ? o.median / b.median : 0.0, Text(SpreadOf(alone), "%.2f / %.2f / %.2f ms").c_str(),
                    Text(SpreadOf(fixed), "%.0f / %.0f / %.0f ms").c_str(),
                    probeAnswers ? Text(SpreadOf(answer), "%.1f / %.1f / %.1f ms").c_str() : "-");
        std::fflush(stdout);
    }
    std::printf("\nOwn cost per file: the batch from the return of the Start handler to \"Conversion complete\", "
                "less the stand-in's own export time, over %d files (goal: at most 1.5 times the baseline at "
                "export time 0). Fixed cost: the Start handler plus \"Conversion complete\" to Start enabled "
                "again (rows listed). `ConvertFile` alone: Quillet's conversion code (records, SDK client) in the "
                "benchmark process, looped like the baseline.\n",
                kRecordings);
}

void MeasureSession(const std::wstring& quilletExe, const std::wstring& dropList, const std::vector<std::wstring>& sources,
                    const ExportTotals& totals) {
    QuilletSession quillet(quilletExe, dropList);
    if (!quillet.Ready() || quillet.DropRecordings() != kRecordings) {
        std::printf("(the session could not be set up)\n");
        return;
    }
    std::printf("\n### One Quillet.exe over %d batches of %d (%d files, export time 0)\n\n", kSessionBatches,
                kRecordings, kSessionBatches * kRecordings);
    std::printf("| after | handles | TLS slots free | private memory | resident memory |\n|---|---|---|---|---|\n");
    auto show = [](const char* when, const Usage& u) {
        std::printf("| %s | %zu | %zu | %.1f MB | %.1f MB |\n", when, static_cast<size_t>(u.handles),
                    static_cast<size_t>(u.tlsFree), static_cast<double>(u.privateKb) / 1024.0,
                    static_cast<double>(u.residentKb) / 1024.0);
    };
    show("start", quillet.ReadUsage());
    for (int batch = 1; batch <= kSessionBatches; ++batch) {
        for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
        if (!quillet.RunBatch(totals, false).complete) {
            std::printf("(batch %d did not complete)\n", batch);
            return;
        }
        if (batch == 1 || batch == 10 || batch == kSessionBatches) {
            const std::string when = std::to_string(batch) + (batch == 1 ? " batch" : " batches");
            show(when.c_str(), quillet.ReadUsage());
        }
    }
}

}  // namespace

// Arguments name the parts to run (calls, startup, batches, session); none
// runs them all.
int main(int argc, char** argv) {
    auto wanted = [&](const char* part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0) return true;
        return false;
    };
    const std::wstring bin = testing_support::BinDir();
    const std::wstring quilletExe = bin + L"\\Quillet.exe";
    SdkStandIn standIn(L"quillet-bench");
    const std::wstring logPath = standIn.dir() + L"\\calls.log";
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);  // the log is off unless asked for
    ExportTotals totals;

    std::vector<std::wstring> sources;
    std::string dropText;
    for (int i = 0; i < kRecordings; ++i) {
        sources.push_back(standIn.dir() + L"\\memo" + std::to_wstring(100 + i) + L".dss");
        testing_support::WriteFileBytes(sources.back(), std::string("\x02" "dss", 4) + std::string(400, '\x11'));
        dropText += testing_support::Utf8(sources.back()) + "\n";
    }
    const std::wstring dropList = standIn.dir() + L"\\drop.txt";
    testing_support::WriteFileBytes(dropList, dropText);

    std::printf("## Quillet.exe against the SDK stand-in (log off)\n");
    if (wanted("calls")) std::printf("\n%s\n", CompareCalls(standIn, quilletExe, sources.front(), logPath).c_str());
    std::fflush(stdout);
    if (wanted("startup")) MeasureStartUp(bin);
    std::fflush(stdout);
    if (wanted("batches")) {
        QuilletSession quillet(quilletExe, dropList);
        if (!quillet.Ready() || quillet.DropRecordings() != kRecordings) {
            std::printf("Quillet.exe could not be set up for the batches\n");
            return 1;
        }
        MeasureBatches(quillet, standIn, sources, totals);
    }
    standIn.SetScript("");
    if (wanted("session")) MeasureSession(quilletExe, dropList, sources, totals);
    return 0;
}

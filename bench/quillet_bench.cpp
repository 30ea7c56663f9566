// Quillet.exe itself, measured from outside against the SDK stand-in with
// its log off, beside baseline programs run in turn with it:
//
// - start-up to a visible main window, against a bare dialog program, the
//   floor program (the bare dialog linked with Quillet's system libraries
//   and its common-controls manifest) and the template floor (Quillet's own
//   main-window template, libraries and manifest, nothing set up);
// - start-up of the test build against a loopback version service that
//   answers after 0, 100 and 300 ms, beside the template floor (and beside
//   another build of the test program named in QUILLET_BENCH_BEFORE);
// - a batch of 75 recordings through the real main window: Quillet's own
//   cost per file (the batch less the stand-in's own export time), its fixed
//   cost per batch (the Start handler and the end of the batch), and the
//   longest answer of the main window, against two clients in this process
//   that make exactly the SDK calls a file needs, in a loop: the baseline,
//   and the floor client, which also reports each file synchronously to a
//   window thread that sets a progress bar's position and a label's text,
//   and writes each WAV file through to the disk, as Quillet must;
// - the baseline with Quillet's own steps of a file added one at a time (the
//   write-through, the partial file and its rename, the run record), beside
//   `ConvertFile`: where the cost above the baseline goes;
// - a folder of the same 75 recordings converted without a window
//   (Quillet.exe -q -i FOLDER -o FOLDER): its own cost per file (the run less
//   a quiet run over an empty folder, less the stand-in's own export time),
//   beside a batch's, run by run;
// - handles, TLS slots and memory of one Quillet.exe over 27 batches;
// - 24 recordings converted N at once (the machine's default N) against one
//   at a time, as a quiet folder run (-j N) and as a window's batch (the
//   machine policy at Quillet.exe's start), with exports of 200 ms of
//   processor work and with exports of none: the wall times, whether the
//   exports overlapped, and the main window's answers with every helper busy.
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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MachinePolicy.h"
#include "bench/BenchRun.h"
#include "bench/BenchProbe.h"
#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"
#include "convert/ConvertFile.h"
#include "convert/ExportRecord.h"
#include "convert/FileRecords.h"
#include "convert/ParallelConversions.h"
#include "convert/PartialExport.h"
#include "convert/SdkHelper.h"
#include "convert/SdkHelperMain.h"
#include "convert/SdkInterfaces.h"
#include "dlgkit/ProcAddress.h"
#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/MachinePolicies.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"

using comkit::ComPtr;
using testing_support::ChildProcess;
using testing_support::SdkStandIn;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecordings = 75;
constexpr int kBatchRuns = 5;      // per export time, each beside a baseline run
constexpr int kFloodRuns = 3;
constexpr int kFloodReports = 5000;  // per export, as fast as the stand-in can call
constexpr int kFolderRuns = 9;     // per export time, each beside a batch
constexpr int kStartRuns = 20;     // per program
constexpr int kSessionBatches = 27;
constexpr int kAtOnceRecordings = 24;
constexpr int kAtOnceSmokeRecordings = 4;
constexpr int kAtOnceRuns = 5;        // per N and kind of run, in turn
constexpr int kAtOnceAnswerRuns = 3;
constexpr int kAtOnceCpuMs = 200;     // an export's processor work
constexpr DWORD kWindowTimeoutMs = 30000;
constexpr DWORD kBatchTimeoutMs = 120000;
constexpr DWORD kAnswerTimeoutMs = 2000;  // the answer probe never waits longer
constexpr DWORD kCoarseWatchMs = 10;
constexpr ULONG kDefaultDeviceId = 0xA0000101;

// Something that kept a figure from being measured: the benchmark ends with
// exit code 1 after the rest of its parts.
int g_problems = 0;

template <class... Values>
void Problem(const char* format, Values... values) {
    std::printf(format, values...);
    ++g_problems;
}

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

// What the stand-in's exports made over a stretch of time.
struct ExportsMade {
    LONG64 exports = 0;
    double ms = 0;           // their own time, summed
    LONG64 overlapped = 0;   // exports that another export overlapped
    LONG64 mostAtOnce = 0;   // the most under way at once
};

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
        LONG64 overlapped;
        LONG64 mostAtOnce;
    };
    Block Now() const {
        if (!m_block) return {};
        return {InterlockedCompareExchange64(&m_block->exports, 0, 0),
                InterlockedCompareExchange64(&m_block->microseconds, 0, 0),
                InterlockedCompareExchange64(&m_block->overlapped, 0, 0),
                InterlockedCompareExchange64(&m_block->mostAtOnce, 0, 0)};
    }
    // The totals now, the most exports at once counted afresh from here (no
    // export is under way between the runs that call it).
    Block Mark() const {
        if (m_block) InterlockedExchange64(&m_block->mostAtOnce, 0);
        return Now();
    }
    ExportsMade Since(const Block& mark) const {
        const Block now = Now();
        return {now.exports - mark.exports, static_cast<double>(now.microseconds - mark.microseconds) / 1000.0,
                now.overlapped - mark.overlapped, now.mostAtOnce};
    }

private:
    HANDLE m_mapping = nullptr;
    Block* m_block = nullptr;
};

// The recordings of a folder and a drop list naming them all, for a window.
struct Recordings {
    std::vector<std::wstring> sources;
    std::wstring dropList;
};

Recordings WriteRecordings(const std::wstring& folder, int count) {
    Recordings recordings;
    std::string dropText;
    for (int i = 0; i < count; ++i) {
        recordings.sources.push_back(folder + L"\\memo" + std::to_wstring(100 + i) + L".dss");
        testing_support::WriteFileBytes(recordings.sources.back(),
                                        std::string("\x02" "dss", 4) + std::string(400, '\x11'));
        dropText += testing_support::Utf8(recordings.sources.back()) + "\n";
    }
    recordings.dropList = folder + L"\\drop.txt";
    testing_support::WriteFileBytes(recordings.dropList, dropText);
    return recordings;
}

// A batch writes each WAV file beside its recording and would not overwrite it.
void RemoveBatchOutputs(const std::vector<std::wstring>& sources) {
    for (const std::wstring& source : sources) DeleteFileW((source + L".wav").c_str());
}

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

// The longest and the 99th percentile of a probe's waits.
struct Answers {
    double longestMs = 0;
    double p99Ms = 0;
};

// Sends WM_NULL to a window every 2 ms and keeps every wait for the answer;
// a wait is cut off after kAnswerTimeoutMs, so nothing here stalls.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : m_window(window), m_thread([this] { Run(); }) {}
    ~AnswerProbe() { Stop(); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    Answers Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_waitsMs.empty()) return {};
        std::vector<double> waits = m_waitsMs;
        std::sort(waits.begin(), waits.end());
        return {waits.back(), waits[(waits.size() - 1) * 99 / 100]};
    }

private:
    void Run() {
        while (!m_stop) {
            const auto start = Clock::now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result);
            m_waitsMs.push_back(Ms(start, Clock::now()));
            Sleep(2);
        }
    }

    HWND m_window;
    std::atomic<bool> m_stop{false};
    std::vector<double> m_waitsMs;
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
    double wallMs = 0;        // the click on Start to the rows listed
    Answers answers;
    ExportsMade exports;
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
        m_recordings = static_cast<int>(SendMessageW(GetDlgItem(m_main, IDC_SOURCE_LIST), LVM_GETITEMCOUNT, 0, 0));
        return m_recordings;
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
        const ExportTotals::Block before = totals.Mark();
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
        const LONG64 lastExport = before.exports + m_recordings;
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
        if (answers) figures.answers = answers->Stop();
        figures.exports = totals.Since(before);
        PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDC_DONE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(progress, IDC_DONE)));
        if (listed == Clock::time_point{} || figures.exports.exports != m_recordings) return figures;

        figures.complete = true;
        figures.ownPerFileMs = (Ms(started, complete) - figures.exports.ms) / m_recordings;
        figures.fixedMs = Ms(clicked, started) + Ms(complete, listed);
        figures.wallMs = Ms(clicked, listed);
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
    int m_recordings = 0;
};

// ---- the baseline client -------------------------------------------------------------

// The least object the SDK takes as a device or a progress sink: it answers
// the one notification method the SDK calls (position 7) and nothing else.
// That method pops its own arguments (stdcall on the 32-bit build), so each
// kind of sink needs that method's own argument list: the device change has
// three 32-bit values, the progress report two 64-bit sizes. A sink with the
// wrong list leaves the SDK's stack off by the difference.
class MinimalSink {
public:
    enum class Kind { Device, Progress };
    explicit MinimalSink(Kind kind)
        : m_slots{reinterpret_cast<Slot>(&QueryInterface), reinterpret_cast<Slot>(&AddRef),
                  reinterpret_cast<Slot>(&Release),        reinterpret_cast<Slot>(&NotImplemented),
                  reinterpret_cast<Slot>(&NotImplemented), reinterpret_cast<Slot>(&NotImplemented),
                  reinterpret_cast<Slot>(&NotImplemented),
                  kind == Kind::Device ? reinterpret_cast<Slot>(&OnDeviceNotify)
                                       : reinterpret_cast<Slot>(&OnProgressNotify)} {}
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
    static HRESULT STDMETHODCALLTYPE OnDeviceNotify(MinimalSink*, ULONG, ULONG, ULONG) { return S_OK; }
    static HRESULT STDMETHODCALLTYPE OnProgressNotify(MinimalSink*, ULONGLONG, ULONGLONG) { return S_OK; }
    const Slot* m_vtbl = m_slots;  // first, as the SDK expects
    LONG m_refs = 1;
    Slot m_slots[8];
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
    auto* sink = new MinimalSink(MinimalSink::Kind::Device);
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
        auto* progress = new MinimalSink(MinimalSink::Kind::Progress);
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
void ConvertWithQuilletsCode(const std::wstring& input, const std::wstring& output, SdkHelper& helper) {
    const SourceFile source(input);
    OutputFile target(output);
    ConvertFile(source, target, helper);
}

// One file of a loop: its index in the batch, the recording, the WAV path.
using ConvertOne = std::function<void(size_t index, const std::wstring& input, const std::wstring& output)>;

// The cost per file of a loop over the recordings on a thread of its own with
// COM initialised around the loop, as Quillet's batch worker does, less the
// stand-in's own export time.
double LoopPerFileMs(const ConvertOne& convert, const std::vector<std::wstring>& sources, const ExportTotals& totals) {
    double perFile = -1;
    std::thread([&] {
        const comkit::ComApartment apartment;
        for (const std::wstring& source : sources) DeleteFileW((source + L".base.wav").c_str());
        const ExportTotals::Block before = totals.Now();
        const auto start = Clock::now();
        for (size_t i = 0; i < sources.size(); ++i) convert(i, sources[i], sources[i] + L".base.wav");
        const double loopMs = Ms(start, Clock::now());
        const ExportTotals::Block after = totals.Now();
        if (after.exports - before.exports == static_cast<LONG64>(sources.size()))
            perFile = (loopMs - static_cast<double>(after.microseconds - before.microseconds) / 1000.0) /
                      static_cast<double>(sources.size());
    }).join();
    return perFile;
}

// ---- the floor client's window ---------------------------------------------------

// A window of its own thread with a progress bar and a label: what a batch's
// window must at least do per file. The worker sends it one report and waits
// until the bar's position and the label's text are set. Shown, like
// Quillet's progress dialog (away from the middle of the screen, where
// Quillet's windows are), or hidden (nothing drawn: a lower bound).
class ReportWindow {
public:
    explicit ReportWindow(bool shown) : m_shown(shown), m_thread([this] { Run(); }) {
        WaitForSingleObject(m_ready, 10000);
    }
    ~ReportWindow() {
        if (m_window) PostMessageW(m_window, WM_CLOSE, 0, 0);
        m_thread.join();
        CloseHandle(m_ready);
    }
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    bool Ready() const { return m_window != nullptr; }

    // The bar at the share already done, the label naming the file and the
    // count of recordings, as Quillet's progress dialog words them.
    void Report(const std::wstring& input, size_t index, size_t total) const {
        const std::wstring label = L"Converting: " + input.substr(input.find_last_of(L'\\') + 1);
        const std::wstring count = L"Recording " + std::to_wstring(index + 1) + L" of " + std::to_wstring(total);
        const int position = static_cast<int>(static_cast<double>(index) / static_cast<double>(total) * 100);
        const std::wstring texts[] = {label, count};
        SendMessageW(m_window, kReportMessage, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(texts));
    }

private:
    static constexpr UINT kReportMessage = WM_APP + 1;
    static constexpr wchar_t kClassName[] = L"QuilletBenchReportWindow";

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ReportWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case kReportMessage:
            SendMessageW(self->m_bar, PBM_SETPOS, wParam, 0);
            SetWindowTextW(self->m_label, reinterpret_cast<const std::wstring*>(lParam)[0].c_str());
            SetWindowTextW(self->m_count, reinterpret_cast<const std::wstring*>(lParam)[1].c_str());
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    void Run() {
        const INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&classes);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        const DWORD visible = m_shown ? WS_VISIBLE : 0;
        HWND window = CreateWindowExW(0, kClassName, L"Floor", WS_POPUP | WS_CAPTION | visible, 10, 10, 400, 110,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            m_bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 18, 20, 366, 23, window,
                                    nullptr, windowClass.hInstance, nullptr);
            m_label = CreateWindowExW(0, L"Static", L"File:", WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS, 20, 55, 280, 13,
                                      window, nullptr, windowClass.hInstance, nullptr);
            m_count = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 20, 4, 280, 13, window, nullptr,
                                      windowClass.hInstance, nullptr);
            m_window = window;
        }
        SetEvent(m_ready);
        MSG msg;
        while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }

    const bool m_shown;
    HANDLE m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND m_window = nullptr;
    HWND m_bar = nullptr;
    HWND m_label = nullptr;
    HWND m_count = nullptr;
    std::thread m_thread;
};

// The three clients looped in this process.
ConvertOne Baseline() {
    return [](size_t, const std::wstring& input, const std::wstring& output) { ConvertLikeTheBaseline(input, output); };
}

// The one write-through a conversion owes its user: a WAV file that a power
// cut may leave half written is not converted.
void WriteThrough(const std::wstring& output) {
    const HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

ConvertOne FloorClient(const ReportWindow& window, size_t total) {
    return [&window, total](size_t index, const std::wstring& input, const std::wstring& output) {
        window.Report(input, index, total);
        ConvertLikeTheBaseline(input, output);
        WriteThrough(output);
    };
}

ConvertOne QuilletsConversion() {
    // One SDK helper for the loop, as a batch has; this program is its own
    // helper (main).
    auto helper = std::make_shared<SdkHelper>();
    return [helper](size_t, const std::wstring& input, const std::wstring& output) {
        ConvertWithQuilletsCode(input, output, *helper);
    };
}

// The baseline with Quillet's own steps added one at a time, each through
// Quillet's own code: where the cost of a file above the baseline goes.
ConvertOne BaselineWrittenThrough() {
    return [](size_t, const std::wstring& input, const std::wstring& output) {
        ConvertLikeTheBaseline(input, output);
        WriteThrough(output);
    };
}

ConvertOne BaselineThroughPartialFile(bool withRecord) {
    return [withRecord](size_t, const std::wstring& input, const std::wstring& output) {
        RemoveLeftoverPartialExports(output);
        PartialExport partial(output, ThisRunsExportId());
        if (withRecord) {
            ExportRecord record(input);
            ConvertLikeTheBaseline(input, partial.Path());
        } else {
            ConvertLikeTheBaseline(input, partial.Path());
        }
        partial.Pin();
        partial.Publish();
    };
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

// A client looped here must make the same calls as Quillet.exe converting
// one file (window-less here, through the same ConvertFile a batch calls).
std::string CompareCalls(SdkStandIn& standIn, const std::wstring& quillet, const std::wstring& source,
                         const std::wstring& logPath, const char* client, const ConvertOne& convert) {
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
        convert(0, source, output);
    }).join();
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);
    const std::vector<std::string> clientCalls = CallSequence(standIn);
    DeleteFileW(output.c_str());
    standIn.ClearLog();
    if (quilletCalls == clientCalls)
        return std::string("the ") + client + " makes the same " + std::to_string(quilletCalls.size()) +
               " SDK calls per file as Quillet.exe, in the same order";
    size_t i = 0;
    while (i < quilletCalls.size() && i < clientCalls.size() && quilletCalls[i] == clientCalls[i]) ++i;
    return "CALLS DIFFER at call " + std::to_string(i + 1) + ": Quillet.exe " +
           (i < quilletCalls.size() ? quilletCalls[i] : "(none)") + ", " + client + " " +
           (i < clientCalls.size() ? clientCalls[i] : "(none)");
}

// ---- the parts of the benchmark ------------------------------------------------------

// Start-up times of programs run in turn, run by run; -1 where a program
// showed no window.
struct StartTimes {
    std::vector<std::vector<double>> ms;  // [program][run]

    Spread Of(size_t program) const {
        std::vector<double> shown;
        for (double t : ms[program])
            if (t >= 0) shown.push_back(t);
        return SpreadOf(shown);
    }
    // (program a less lessMs) over program b, run by run.
    Spread Ratio(size_t a, size_t b, double lessMs = 0) const {
        std::vector<double> ratios;
        for (size_t run = 0; run < ms[a].size() && run < ms[b].size(); ++run)
            if (ms[a][run] >= 0 && ms[b][run] > 0) ratios.push_back((ms[a][run] - lessMs) / ms[b][run]);
        return SpreadOf(ratios);
    }
};

struct ProgramToStart {
    const char* name;
    std::wstring exe;
    ChildProcess::Environment environment;
};

StartTimes TimeStartUps(const std::vector<ProgramToStart>& programs) {
    StartTimes times;
    times.ms.resize(programs.size());
    for (int run = -1; run < kStartRuns; ++run) {  // run -1 warms the caches
        for (size_t p = 0; p < programs.size(); ++p) {
            const StartedProgram started = StartProgram(programs[p].exe, programs[p].environment);
            if (!started.window) Problem("(%s showed no window)\n", programs[p].name);
            if (run >= 0) times.ms[p].push_back(started.window ? started.ms : -1);
        }
    }
    return times;
}

const char kTemplateFloorName[] =
    "template floor: Quillet's main-window template with all its controls, its libraries and manifest, "
    "nothing set up";

void MeasureStartUp(const std::wstring& bin) {
    const std::vector<ProgramToStart> programs = {
        {"bare dialog program (one template, `DialogBox`)", bin + L"\\bare_dialog.exe", {}},
        {"floor: the same with Quillet's system libraries and common-controls 6 manifest",
         bin + L"\\floor_dialog.exe", {}},
        {kTemplateFloorName, bin + L"\\template_floor.exe", {}},
        {"Quillet.exe", bin + L"\\Quillet.exe", {}}};
    const StartTimes times = TimeStartUps(programs);
    std::printf("\n### Start-up to a visible main window (%d runs each, in turn)\n\n", kStartRuns);
    std::printf("| program | min | median | max |\n|---|---|---|---|\n");
    for (size_t p = 0; p < programs.size(); ++p)
        std::printf("| %s | %s |\n", programs[p].name, Text(times.Of(p), "%.0f ms | %.0f ms | %.0f ms").c_str());
    std::printf("\nQuillet.exe / floor (medians): %.2f; Quillet.exe / bare dialog: %.2f\n",
                times.Of(3).median / times.Of(1).median, times.Of(3).median / times.Of(0).median);
    std::printf("Quillet.exe / template floor, run by run (min / median / max): %s (goal: at most 1.15)\n",
                Text(times.Ratio(3, 2), "%.2f / %.2f / %.2f").c_str());
}

// The test build of Quillet.exe against a version service on loopback that
// answers "Current Version" after a delay, beside the template floor (which
// asks no service) and, when QUILLET_BENCH_BEFORE names one, another build of
// the test program.
void MeasureStartUpWithService(const std::wstring& bin) {
    wchar_t before[MAX_PATH] = {};
    const bool compare = GetEnvironmentVariableW(L"QUILLET_BENCH_BEFORE", before, MAX_PATH) > 0;
    std::printf("\n### Start-up to a visible main window, the version service answering after a delay "
                "(%d runs each, in turn)\n\n", kStartRuns);
    std::printf("| service delay | template floor | Quillet.exe (test build) | (Quillet.exe - delay) / template floor, "
                "run by run |%s\n|---|---|---|---|%s\n",
                compare ? " before: Quillet.exe | before: (Quillet.exe - delay) / template floor |" : "",
                compare ? "---|---|" : "");
    for (DWORD delayMs : {0, 100, 300}) {
        testing_support::ServerScript script{testing_support::ServerStep::Pause(delayMs)};
        for (const auto& step : testing_support::PlainResponse("Current Version")) script.push_back(step);
        testing_support::LoopbackHttpServer server(script);
        const ChildProcess::Environment service = {{L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1"},
                                                   {L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(server.port())}};
        std::vector<ProgramToStart> programs = {{kTemplateFloorName, bin + L"\\template_floor.exe", {}},
                                                  {"Quillet.exe", bin + L"\\loopback\\Quillet.exe", service}};
        if (compare) programs.push_back({"before", before, service});
        const StartTimes times = TimeStartUps(programs);
        const char* spread = "%.0f / %.0f / %.0f ms";
        const char* ratio = "%.2f / %.2f / %.2f";
        std::printf("| %lu ms | %s | %s | %s |", static_cast<unsigned long>(delayMs), Text(times.Of(0), spread).c_str(),
                    Text(times.Of(1), spread).c_str(), Text(times.Ratio(1, 0, delayMs), ratio).c_str());
        if (compare)
            std::printf(" %s | %s |", Text(times.Of(2), spread).c_str(), Text(times.Ratio(2, 0, delayMs), ratio).c_str());
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nGoal: Quillet.exe at most the delay plus 1.15 times the template floor, that is a ratio in the "
                "last column of at most 1.15.\n");
}

// Per-file figures of one client, run by run (-1 where a run failed).
struct PerFileRuns {
    std::vector<double> ms;
    void Add(double value) { ms.push_back(value); }
    Spread Of() const {
        std::vector<double> valid;
        for (double v : ms)
            if (v >= 0) valid.push_back(v);
        return SpreadOf(valid);
    }
    // This over other, run by run.
    Spread Over(const PerFileRuns& other) const {
        std::vector<double> ratios;
        for (size_t run = 0; run < ms.size() && run < other.ms.size(); ++run)
            if (ms[run] >= 0 && other.ms[run] > 0) ratios.push_back(ms[run] / other.ms[run]);
        return SpreadOf(ratios);
    }
};

// Quillet's own steps of a file, added to the baseline one at a time and
// looped in this process like it, in turn, with no export time.
void MeasureSteps(SdkStandIn& standIn, const std::vector<std::wstring>& sources, const ExportTotals& totals,
                  int runs) {
    standIn.SetScript("export_ms = 0\n");
    const struct {
        const char* name;
        ConvertOne convert;
    } steps[] = {
        {"baseline (the SDK calls of a file)", Baseline()},
        {"+ the WAV file written through", BaselineWrittenThrough()},
        {"+ written as a partial file, written through and renamed", BaselineThroughPartialFile(false)},
        {"+ the run record naming the recording during the export", BaselineThroughPartialFile(true)},
        {"`ConvertFile` alone (its checks, its SDK client and sinks besides)", QuilletsConversion()},
    };
    constexpr size_t kSteps = sizeof(steps) / sizeof(steps[0]);
    std::vector<PerFileRuns> figures(kSteps);
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < kSteps; ++i) {
            const size_t step = (static_cast<size_t>(run) + i) % kSteps;
            figures[step].Add(LoopPerFileMs(steps[step].convert, sources, totals));
        }
    std::printf("\n### Where a file's cost above the baseline goes (%d runs, export time 0, in turn)\n\n", runs);
    std::printf("| client | per file | over the baseline, run by run |\n|---|---|---|\n");
    for (size_t i = 0; i < kSteps; ++i)
        std::printf("| %s | %s | %s |\n", steps[i].name, Text(figures[i].Of(), "%.2f / %.2f / %.2f ms").c_str(),
                    Text(figures[i].Over(figures[0]), "%.2f / %.2f / %.2f").c_str());
}

void MeasureBatches(QuilletSession& quillet, SdkStandIn& standIn, const std::vector<std::wstring>& sources,
                    const ExportTotals& totals, int runs, const std::vector<int>& exportTimes) {
    const ReportWindow shownWindow(true), hiddenWindow(false);
    if (!shownWindow.Ready() || !hiddenWindow.Ready()) Problem("(the floor client's windows are missing)\n");
    std::printf("\n### A batch of %d recordings (%d runs per export time, Quillet.exe and the clients in turn)\n\n",
                kRecordings, runs);
    const char* perFile = "%.2f / %.2f / %.2f ms";
    const char* ratio = "%.2f / %.2f / %.2f";
    std::string floorTable =
        "| stand-in export time | Quillet's own cost per file | floor client per file (window shown) | own / floor, "
        "run by run | floor client per file (window hidden) | own / hidden-window floor, run by run |\n"
        "|---|---|---|---|---|---|\n";
    std::printf("| stand-in export time | Quillet's own cost per file | baseline client per file | "
                "own / baseline (medians) | `ConvertFile` alone per file | fixed cost per batch | "
                "longest answer of the main window |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int exportMs : exportTimes) {
        standIn.SetScript("export_ms = " + std::to_string(exportMs) + "\n");
        // The answer probe loads the window and the Wine server: it runs in
        // batches of their own, after the timed ones, at 20 ms only.
        const bool probeAnswers = exportMs == 20;
        PerFileRuns own, baseline, alone, shownFloor, hiddenFloor;
        std::vector<double> fixed, answer;
        auto runQuillet = [&](bool probe) {
            RemoveBatchOutputs(sources);
            const BatchFigures figures = quillet.RunBatch(totals, probe);
            if (!figures.complete) Problem("(a batch of Quillet.exe did not complete)\n");
            return figures;
        };
        auto loop = [&](PerFileRuns& runs, const ConvertOne& convert) {
            return [&runs, convert, &sources, &totals] { runs.Add(LoopPerFileMs(convert, sources, totals)); };
        };
        for (int run = 0; run < runs; ++run) {
            auto quilletRun = [&] {
                const BatchFigures figures = runQuillet(false);
                own.Add(figures.complete ? figures.ownPerFileMs : -1);
                if (figures.complete) fixed.push_back(figures.fixedMs);
            };
            const std::function<void()> order[] = {quilletRun, loop(baseline, Baseline()),
                                                   loop(alone, QuilletsConversion()),
                                                   loop(shownFloor, FloorClient(shownWindow, sources.size())),
                                                   loop(hiddenFloor, FloorClient(hiddenWindow, sources.size()))};
            constexpr int kClients = sizeof(order) / sizeof(order[0]);
            for (int i = 0; i < kClients; ++i) order[(run + i) % kClients]();
        }
        for (int run = 0; probeAnswers && run < runs; ++run) {
            const BatchFigures figures = runQuillet(true);
            if (figures.complete) answer.push_back(figures.answers.longestMs);
        }
        const Spread o = own.Of(), b = baseline.Of();
        std::printf("| %d ms | %s | %s | %.2f | %s | %s | %s |\n", exportMs, Text(o, perFile).c_str(),
                    Text(b, perFile).c_str(), b.median > 0 ? o.median / b.median : 0.0,
                    Text(alone.Of(), perFile).c_str(), Text(SpreadOf(fixed), "%.0f / %.0f / %.0f ms").c_str(),
                    probeAnswers ? Text(SpreadOf(answer), "%.1f / %.1f / %.1f ms").c_str() : "-");
        floorTable += "| " + std::to_string(exportMs) + " ms | " + Text(o, perFile) + " | " +
                      Text(shownFloor.Of(), perFile) + " | " + Text(own.Over(shownFloor), ratio) + " | " +
                      Text(hiddenFloor.Of(), perFile) + " | " + Text(own.Over(hiddenFloor), ratio) + " |\n";
        std::fflush(stdout);
    }
    std::printf("\nOwn cost per file: the batch from the return of the Start handler to \"Conversion complete\", "
                "less the stand-in's own export time, over %d files. Fixed cost: the Start handler plus "
                "\"Conversion complete\" to Start enabled again (rows listed). `ConvertFile` alone: Quillet's "
                "conversion code (records, SDK client) in the benchmark process, looped like the baseline.\n",
                kRecordings);
    std::printf("\n#### Against the floor client (the baseline's SDK calls, one synchronous report and one "
                "write-through per file)\n\n%s"
                "\nGoal: own / floor at most 1.2 at every export time.\n",
                floorTable.c_str());
}

// The SDK sends progress reports as fast as it can; the helper passes some
// on and the window's bar follows them. The main window must keep answering.
void MeasureAnswersUnderFlood(QuilletSession& quillet, SdkStandIn& standIn, const std::vector<std::wstring>& sources,
                              const ExportTotals& totals, int runs, int reportsPerExport) {
    standIn.SetScript("progress = " + std::to_string(reportsPerExport) + "\n");
    std::vector<double> answer;
    for (int run = 0; run < runs; ++run) {
        RemoveBatchOutputs(sources);
        const BatchFigures figures = quillet.RunBatch(totals, true);
        if (!figures.complete) Problem("(a batch of Quillet.exe under a flood of reports did not complete)\n");
        if (figures.complete) answer.push_back(figures.answers.longestMs);
    }
    std::printf("\n### The main window's answers under a flood of progress reports (%d runs)\n\n", runs);
    std::printf("| reports per export, no pause | longest answer of the main window | goal |\n|---|---|---|\n");
    std::printf("| %d | %s | 50 ms |\n", reportsPerExport, Text(SpreadOf(answer), "%.1f / %.1f / %.1f ms").c_str());
    std::printf("\nLongest answer: the longest a WM_NULL sent to the main window waited, probed every 2 ms from "
                "the Start handler to \"Conversion complete\", per batch of %d recordings.\n",
                kRecordings);
}

// One quiet run of Quillet.exe over a folder: its time from start to end
// (-1 when it did not end with 0), and the stand-in's exports during it.
struct FolderRunFigures {
    double ms = -1;
    ExportsMade exports;
};

// switches: more of Quillet's switches, each followed by a space.
FolderRunFigures RunFolder(const std::wstring& quilletExe, const std::wstring& in, const std::wstring& out,
                           const ExportTotals& totals, const std::wstring& switches = L"") {
    testing_support::RemoveTree(out);
    FolderRunFigures figures;
    const ExportTotals::Block before = totals.Mark();
    const auto start = Clock::now();
    // Its lines go to a pipe that nobody reads, as a script that keeps
    // only the exit code would have it.
    testing_support::ChildOptions options;
    options.captureStandardError = true;
    ChildProcess run(quilletExe, L"-q " + switches + L"-i \"" + in + L"\" -o \"" + out + L"\"", {}, options);
    if (!run.Wait(kBatchTimeoutMs) || run.ExitCode() != 0) return figures;
    figures.ms = Ms(start, Clock::now());
    figures.exports = totals.Since(before);
    return figures;
}

// A folder run's own cost per file against a batch's: the folder run less
// the median quiet run over an empty folder (start-up and end, which a
// batch's figure leaves out too), less the exports, over the files.
void MeasureFolderRuns(const std::wstring& quilletExe, const std::wstring& dropList, SdkStandIn& standIn,
                       const std::vector<std::wstring>& sources, const ExportTotals& totals) {
    QuilletSession quillet(quilletExe, dropList);
    if (!quillet.Ready() || quillet.DropRecordings() != kRecordings) {
        Problem("(the batch session could not be set up)\n");
        return;
    }
    const std::wstring in = standIn.dir();  // the recordings, among other files
    const std::wstring empty = standIn.dir() + L"\\empty-folder";
    const std::wstring out = standIn.dir() + L"\\folder-out";
    CreateDirectoryW(empty.c_str(), nullptr);
    std::printf("\n### A folder of %d recordings without a window, beside a batch (%d runs per export time, "
                "in turn)\n\n", kRecordings, kFolderRuns);
    std::printf("| stand-in export time | batch: own cost per file | folder run: own cost per file | "
                "folder / batch, run by run | quiet run over an empty folder |\n|---|---|---|---|---|\n");
    const char* perFile = "%.2f / %.2f / %.2f ms";
    for (int exportMs : {0, 20}) {
        standIn.SetScript("export_ms = " + std::to_string(exportMs) + "\n");
        PerFileRuns batch, folder;
        std::vector<double> emptyMs;
        std::vector<FolderRunFigures> fullRuns;
        for (int run = 0; run < kFolderRuns; ++run) {
            RemoveBatchOutputs(sources);
            const BatchFigures figures = quillet.RunBatch(totals, false);
            batch.Add(figures.complete ? figures.ownPerFileMs : -1);
            const FolderRunFigures nothing = RunFolder(quilletExe, empty, out, totals);
            if (nothing.ms >= 0) emptyMs.push_back(nothing.ms);
            fullRuns.push_back(RunFolder(quilletExe, in, out, totals));
        }
        const double startAndEndMs = SpreadOf(emptyMs).median;
        for (const FolderRunFigures& full : fullRuns) {
            const bool complete = full.ms >= 0 && full.exports.exports == kRecordings && !emptyMs.empty();
            if (!complete) Problem("(a folder run did not complete)\n");
            folder.Add(complete ? (full.ms - startAndEndMs - full.exports.ms) / kRecordings : -1);
        }
        std::printf("| %d ms | %s | %s | %s | %s |\n", exportMs, Text(batch.Of(), perFile).c_str(),
                    Text(folder.Of(), perFile).c_str(), Text(folder.Over(batch), "%.2f / %.2f / %.2f").c_str(),
                    Text(SpreadOf(emptyMs), "%.0f / %.0f / %.0f ms").c_str());
        std::fflush(stdout);
    }
    testing_support::RemoveTree(out);
    std::printf("\nGoal: folder / batch at most 1.2 at every export time.\n");
}

// ---- several recordings at once ---------------------------------------------------

// One kind of run at one N, run by run.
struct AtOnceRuns {
    std::vector<double> wallMs;
    PerFileRuns wallPerFile;             // -1 where a run did not complete
    std::vector<double> exportMs;        // each export's own time, the run's mean
    std::vector<double> overlapped;      // exports that another one overlapped
    LONG64 mostAtOnce = 0;

    // False when the run did not complete.
    bool Add(double ms, const ExportsMade& exports, int recordings) {
        const bool complete = ms >= 0 && exports.exports == recordings;
        wallPerFile.Add(complete ? ms / recordings : -1);
        if (!complete) return false;
        wallMs.push_back(ms);
        exportMs.push_back(exports.ms / recordings);
        overlapped.push_back(static_cast<double>(exports.overlapped));
        mostAtOnce = std::max(mostAtOnce, exports.mostAtOnce);
        return true;
    }
    std::string Overlaps(int recordings) const {
        return Text(SpreadOf(overlapped), "%.0f / %.0f / %.0f") + " of " + std::to_string(recordings) + "; " +
               std::to_string(mostAtOnce);
    }
};

// What a batch pays for each helper beyond the first, which starts when the
// batch needs it and ends with it: its start, up to its first answer, less
// a later export's round trip; and its end. The benchmark program is the
// helper here, as for `ConvertFile` alone.
struct HelperCosts {
    std::vector<double> startMs, endMs;
};

void TimeHelperStartAndEnd(const std::vector<std::wstring>& sources, const ExportTotals& totals,
                           HelperCosts& costs) {
    std::thread([&] {
        const comkit::ComApartment apartment;
        const std::wstring first = sources[0] + L".helper.wav", second = sources[1] + L".helper.wav";
        DeleteFileW(first.c_str());
        DeleteFileW(second.c_str());
        const ExportTotals::Block mark = totals.Mark();
        SdkHelper helper;
        const auto start = Clock::now();
        helper.Start();
        ConvertWithQuilletsCode(sources[0], first, helper);
        const auto firstAnswer = Clock::now();
        ConvertWithQuilletsCode(sources[1], second, helper);
        const auto secondAnswer = Clock::now();
        helper.Close();
        const auto ended = Clock::now();
        if (totals.Since(mark).exports != 2) {
            Problem("(a helper's start could not be timed)\n");
            return;
        }
        costs.startMs.push_back(Ms(start, firstAnswer) - Ms(firstAnswer, secondAnswer));
        costs.endMs.push_back(Ms(secondAnswer, ended));
        DeleteFileW(first.c_str());
        DeleteFileW(second.c_str());
    }).join();
}

// Quillet.exe reads at its start how many recordings its window converts at
// once, from the machine policy: atOnce, or the machine's default when none.
std::unique_ptr<QuilletSession> StartConverting(std::optional<DWORD> atOnce, const std::wstring& quilletExe,
                                                const std::wstring& dropList) {
    const testing_support::PolicyOverride policy(kParallelConversionsPolicy.name, atOnce);
    return std::make_unique<QuilletSession>(quilletExe, dropList);
}

// The machine's default N against one at a time, as quiet folder runs
// (-j) and as batches of two windows started with either policy, in turn;
// then the main window's answers while every helper of its batch is busy.
void MeasureSeveralAtOnce(const std::wstring& quilletExe, SdkStandIn& standIn, const ExportTotals& totals,
                          bool smoke) {
    const int count = smoke ? kAtOnceSmokeRecordings : kAtOnceRecordings;
    const int runs = bench::Rounds(smoke, kAtOnceRuns);
    const DWORD several = DefaultParallelConversions();
    const std::wstring folder = standIn.dir() + L"\\at-once";
    const std::wstring out = standIn.dir() + L"\\at-once-out";
    CreateDirectoryW(folder.c_str(), nullptr);
    const Recordings recordings = WriteRecordings(folder, count);
    const auto severalWindow = StartConverting(std::nullopt, quilletExe, recordings.dropList);
    const auto oneWindow = StartConverting(1, quilletExe, recordings.dropList);
    for (QuilletSession* window : {severalWindow.get(), oneWindow.get()}) {
        if (!window->Ready() || window->DropRecordings() != count) {
            Problem("(the windows for several recordings at once could not be set up)\n");
            return;
        }
    }
    std::printf("\n### Several recordings at once: %d recordings, N = %lu (this machine's default) against N = 1 "
                "(%d runs each, in turn)\n\n", count, static_cast<unsigned long>(several), runs);
    std::printf("| run | processor work per export | N | wall time | per file | each export's own time | "
                "exports overlapped per run; most at once | N = %lu / N = 1, run by run | goal |\n"
                "|---|---|---|---|---|---|---|---|---|\n", static_cast<unsigned long>(several));
    const std::vector<int> cpuTimes = smoke ? std::vector<int>{0} : std::vector<int>{kAtOnceCpuMs, 0};
    for (int cpuMs : cpuTimes) {
        standIn.SetScript("export_cpu_ms = " + std::to_string(cpuMs) + "\n");
        AtOnceRuns folderSeveral, folderOne, windowSeveral, windowOne;
        auto folderRun = [&](DWORD atOnce, AtOnceRuns& figures) {
            return [&, atOnce] {
                const FolderRunFigures run =
                    RunFolder(quilletExe, folder, out, totals, L"-j " + std::to_wstring(atOnce) + L" ");
                if (!figures.Add(run.ms, run.exports, count)) Problem("(a folder run at once did not complete)\n");
            };
        };
        auto windowRun = [&](QuilletSession& window, AtOnceRuns& figures) {
            return [&] {
                RemoveBatchOutputs(recordings.sources);
                const BatchFigures batch = window.RunBatch(totals, false);
                if (!figures.Add(batch.complete ? batch.wallMs : -1, batch.exports, count))
                    Problem("(a batch at once did not complete)\n");
            };
        };
        const std::function<void()> order[] = {folderRun(several, folderSeveral), folderRun(1, folderOne),
                                               windowRun(*severalWindow, windowSeveral),
                                               windowRun(*oneWindow, windowOne)};
        constexpr int kKinds = sizeof(order) / sizeof(order[0]);
        for (int run = 0; run < runs; ++run)
            for (int i = 0; i < kKinds; ++i) order[(run + i) % kKinds]();

        const std::string work = std::to_string(cpuMs) + " ms";
        const char* goal = cpuMs ? "at most 0.6 (0.5 ideal)" : "at most 1.2";
        auto row = [&](const char* kind, DWORD atOnce, const AtOnceRuns& figures, const AtOnceRuns* against) {
            std::printf("| %s | %s | %lu | %s | %s | %s | %s | %s | %s |\n", kind, work.c_str(),
                        static_cast<unsigned long>(atOnce),
                        Text(SpreadOf(figures.wallMs), "%.0f / %.0f / %.0f ms").c_str(),
                        Text(figures.wallPerFile.Of(), "%.1f / %.1f / %.1f ms").c_str(),
                        Text(SpreadOf(figures.exportMs), "%.1f / %.1f / %.1f ms").c_str(),
                        figures.Overlaps(count).c_str(),
                        against ? Text(figures.wallPerFile.Over(against->wallPerFile), "%.2f / %.2f / %.2f").c_str()
                                : "-",
                        against ? goal : "-");
        };
        row("quiet folder run", several, folderSeveral, &folderOne);
        row("quiet folder run", 1, folderOne, nullptr);
        row("window batch", several, windowSeveral, &windowOne);
        row("window batch", 1, windowOne, nullptr);
        std::fflush(stdout);
    }
    testing_support::RemoveTree(out);
    standIn.SetScript("export_cpu_ms = 0\n");
    HelperCosts helperCosts;
    for (int run = 0; run < runs; ++run) TimeHelperStartAndEnd(recordings.sources, totals, helperCosts);
    std::printf("\n| a helper beyond the first, which a batch starts and ends (export time 0) | "
                "min / median / max |\n|---|---|\n");
    std::printf("| its start, up to its first answer, less a later export's round trip | %s |\n",
                Text(SpreadOf(helperCosts.startMs), "%.0f / %.0f / %.0f ms").c_str());
    std::printf("| its end, the channel closed until the process has ended | %s |\n",
                Text(SpreadOf(helperCosts.endMs), "%.0f / %.0f / %.0f ms").c_str());
    std::printf("\nWall time: a quiet folder run (Quillet.exe -q -j N -i FOLDER -o FOLDER) from its start to its "
                "end; a window batch from the click on Start to the rows listed, in a window started with the "
                "machine policy ParallelConversions = 1 or with none (the default). Each export's own time: the "
                "stand-in's, from its ExportFile call to its return. Overlapped: the exports that another export "
                "was under way beside, as the stand-in counts them.\n");

    // Every helper busy: the processor work, and a flood of reports before it.
    const int cpuMs = smoke ? 0 : kAtOnceCpuMs;
    const int reports = smoke ? 200 : kFloodReports;
    standIn.SetScript("export_cpu_ms = " + std::to_string(cpuMs) + "\nprogress = " + std::to_string(reports) + "\n");
    std::vector<double> longest, p99;
    AtOnceRuns busy;
    for (int run = 0; run < bench::Rounds(smoke, kAtOnceAnswerRuns); ++run) {
        RemoveBatchOutputs(recordings.sources);
        const BatchFigures batch = severalWindow->RunBatch(totals, true);
        if (!busy.Add(batch.complete ? batch.wallMs : -1, batch.exports, count)) {
            Problem("(a batch with every helper busy did not complete)\n");
            continue;
        }
        longest.push_back(batch.answers.longestMs);
        p99.push_back(batch.answers.p99Ms);
    }
    RemoveBatchOutputs(recordings.sources);
    std::printf("\n#### The main window's answers with every helper busy (%zu batches of %d)\n\n", longest.size(),
                count);
    std::printf("| N | per export | longest answer of the main window | 99th percentile | "
                "exports overlapped per run; most at once | goal |\n|---|---|---|---|---|---|\n");
    std::printf("| %lu | %d ms of processor work after %d progress reports | %s | %s | %s | 50 ms |\n",
                static_cast<unsigned long>(several), cpuMs, reports,
                Text(SpreadOf(longest), "%.1f / %.1f / %.1f ms").c_str(),
                Text(SpreadOf(p99), "%.1f / %.1f / %.1f ms").c_str(), busy.Overlaps(count).c_str());
    std::printf("\nAnswers: WM_NULL sent to the main window every 2 ms from the click on Start to the rows "
                "listed; the longest wait and the 99th percentile of the waits, per batch.\n");
}

void MeasureSession(const std::wstring& quilletExe, const std::wstring& dropList, const std::vector<std::wstring>& sources,
                    const ExportTotals& totals) {
    QuilletSession quillet(quilletExe, dropList);
    if (!quillet.Ready() || quillet.DropRecordings() != kRecordings) {
        Problem("(the session could not be set up)\n");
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
        RemoveBatchOutputs(sources);
        if (!quillet.RunBatch(totals, false).complete) {
            Problem("(batch %d did not complete)\n", batch);
            return;
        }
        if (batch == 1 || batch == 10 || batch == kSessionBatches) {
            const std::string when = std::to_string(batch) + (batch == 1 ? " batch" : " batches");
            show(when.c_str(), quillet.ReadUsage());
        }
    }
}

}  // namespace

// Arguments name the parts to run (calls, startup, service, batches, flood,
// steps, folder, session, parallel); none runs them all. A smoke run checks
// the calls, runs one batch of each client and each step with no export
// time, one batch under a small flood, and a few recordings at once with no
// export time.
int main(int argc, char** argv) {
    if (IsSdkHelperStart(GetCommandLineW())) return RunSdkHelper();
    const bool smoke = bench::IsSmokeRun(argc, argv);
    auto wanted = [&](const char* part) {
        if (smoke)
            return std::strcmp(part, "calls") == 0 || std::strcmp(part, "batches") == 0 ||
                   std::strcmp(part, "flood") == 0 || std::strcmp(part, "steps") == 0 ||
                   std::strcmp(part, "parallel") == 0;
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

    const Recordings recordings = WriteRecordings(standIn.dir(), kRecordings);
    const std::vector<std::wstring>& sources = recordings.sources;
    const std::wstring& dropList = recordings.dropList;

    std::printf("## Quillet.exe against the SDK stand-in (log off)\n");
    if (wanted("calls")) {
        auto compareCalls = [&](const char* client, const ConvertOne& convert) {
            const std::string result = CompareCalls(standIn, quilletExe, sources.front(), logPath, client, convert);
            if (result.rfind("the ", 0) == 0)
                std::printf("%s\n", result.c_str());
            else
                Problem("%s\n", result.c_str());
        };
        std::printf("\n");
        compareCalls("baseline", Baseline());
        const ReportWindow window(false);
        compareCalls("floor client", FloorClient(window, 1));
    }
    std::fflush(stdout);
    if (wanted("startup")) MeasureStartUp(bin);
    std::fflush(stdout);
    if (wanted("service")) MeasureStartUpWithService(bin);
    std::fflush(stdout);
    if (wanted("batches") || wanted("flood")) {
        QuilletSession quillet(quilletExe, dropList);
        if (!quillet.Ready() || quillet.DropRecordings() != kRecordings) {
            std::printf("Quillet.exe could not be set up for the batches\n");
            return 1;
        }
        if (wanted("batches"))
            MeasureBatches(quillet, standIn, sources, totals, bench::Rounds(smoke, kBatchRuns),
                           smoke ? std::vector<int>{0} : std::vector<int>{0, 20, 100});
        std::fflush(stdout);
        if (wanted("flood"))
            MeasureAnswersUnderFlood(quillet, standIn, sources, totals, bench::Rounds(smoke, kFloodRuns),
                                     smoke ? 200 : kFloodReports);
    }
    std::fflush(stdout);
    if (wanted("steps")) MeasureSteps(standIn, sources, totals, bench::Rounds(smoke, kBatchRuns));
    std::fflush(stdout);
    if (wanted("folder")) MeasureFolderRuns(quilletExe, dropList, standIn, sources, totals);
    std::fflush(stdout);
    if (wanted("parallel")) MeasureSeveralAtOnce(quilletExe, standIn, totals, smoke);
    standIn.SetScript("");
    if (wanted("session")) MeasureSession(quilletExe, dropList, sources, totals);
    return g_problems ? 1 : 0;
}

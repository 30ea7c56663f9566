// A stand-in for the maker's audio SDK, for tests and demonstrations only.
// It answers at the SDK's method-table positions, built here slot by slot
// and independently of the program's own declarations, so that a call the
// program places at a wrong position lands on a trap and shows in the log.
// On a successful export it writes a placeholder WAV file of silence: it
// decodes nothing.
//
// Every call is logged, one line each, to the file that the environment
// variable QUILLET_SDK_STANDIN_LOG names (no log without it). A line is the
// object ("FileFunction#7"), its device id or "-", the method, then
// key=value fields; results are "hr=0x...". Released objects are freed
// only when the DLL is unloaded, so a call on one is logged
// ("AFTER-RELEASE") instead of crashing.
//
// A benchmark that names a shared block of four 64-bit counters (a file
// mapping it created) in QUILLET_SDK_STANDIN_EXPORT_TOTALS gets the number of
// exports, their summed own time in microseconds, the number of them that
// another export overlapped and the most under way at once (as the ExportFile
// lines tell them) added to it, log or no log: a log written by several
// helpers at once would cost the very exports it times.
//
// The DLL is loaded and unloaded as often as its host initialises and
// uninitialises COM, so it keeps nothing past its unload: no function-local
// statics (their thread-safe guards make the statically linked threading
// runtime take a TLS slot, a thread handle and an event that it never gives
// back on unload), and every object, lock and mapping, and the C++
// runtime's exception pool, is freed at detach.
#include <windows.h>
#include <objbase.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdkstub/StandInScript.h"

// The C++ runtime's own release of its emergency exception pool (about
// 70 KB taken when the runtime starts, with the DLL, and otherwise never
// given back).
namespace __gnu_cxx {
void __freeres();
}

namespace standin {
namespace {

// The SDK's identifiers, spelt out here on their own.
const wchar_t kManagerClsid[] = L"{BB5A6659-0AE4-4D24-9E84-9B01AA301863}";
const wchar_t kManagerIid[] = L"{4EF9F698-1860-4922-BC05-4C7C424F2319}";
const wchar_t kFileFunctionIid[] = L"{ED870114-6802-40FC-A508-2C0A5B4F4819}";
const wchar_t kButtonFunctionIid[] = L"{C73A3375-461B-4BE5-8B1E-F93E77A5BB70}";
const wchar_t kAux1Iid[] = L"{86E8EB03-6A5E-4506-B416-AA75907E6BFB}";
const wchar_t kAux2Iid[] = L"{EC8FA9DA-F8F6-46D3-86B6-3968E812813B}";
const wchar_t kAux3Iid[] = L"{62AAE7E4-02BF-46FD-9161-EC9B3017DD74}";

constexpr ULONG kDefaultDevice = 0xA0000101;
constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x80050008);
constexpr HRESULT kFileMissing = static_cast<HRESULT>(0x80040303);
constexpr HRESULT kFormatInvalid = static_cast<HRESULT>(0x80040305);
constexpr HRESULT kBadHandle = static_cast<HRESULT>(0x80040306);
constexpr HRESULT kTargetExists = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kWriteFailed = static_cast<HRESULT>(0x80040309);
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x80040312);
constexpr HRESULT kNoMoreDevices = HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);

// Positions in the event interfaces the program implements (after IUnknown
// and IDispatch): OnDeviceNotify and OnProgressNotify are both the 8th.
constexpr size_t kSinkFirstMethod = 7;

enum class Kind { Manager, Enumerator, Device, FileFunction, ButtonFunction, AuxFunction1, AuxFunction2, AuxFunction3, Extra };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Manager: return "DeviceManager";
    case Kind::Enumerator: return "DeviceEnumerator";
    case Kind::Device: return "Device";
    case Kind::FileFunction: return "FileFunction";
    case Kind::ButtonFunction: return "ButtonFunction";
    case Kind::AuxFunction1: return "AuxFunction1";
    case Kind::AuxFunction2: return "AuxFunction2";
    case Kind::AuxFunction3: return "AuxFunction3";
    default: return "Extra";
    }
}

struct Object {
    void* const* vtbl = nullptr;  // first, as callers expect
    LONG refs = 1;
    LONG serial = 0;
    Kind kind = Kind::Extra;
    ULONG device = 0;
    LONG released = 0;
    // Enumerator
    std::vector<ULONG> listed;
    size_t next = 0;
    // File function
    std::map<ULONG, std::wstring> openFiles;
    ULONG nextHandle = 0;
};

// A benchmark's running totals of the exports, in a shared block it created
// and named in QUILLET_SDK_STANDIN_EXPORT_TOTALS.
struct ExportTotals {
    LONG64 exports;
    LONG64 microseconds;
    LONG64 overlapped;
    LONG64 mostAtOnce;  // the benchmark sets it back to 0 between its runs
};

struct State {
    CRITICAL_SECTION lock;
    Script script;
    std::set<ULONG> known;
    std::map<ULONG, IUnknown*> sinks;  // cookie -> registered device sink
    ULONG nextCookie = 0x5101;
    LONG serial = 0;
    LONG live = 0;
    LONG heldSinks = 0;
    LONG serverLocks = 0;
    HMODULE module = nullptr;
    std::vector<Object*> objects;  // every object made, freed at unload
    HANDLE totalsMapping = nullptr;
    ExportTotals* totals = nullptr;
    bool totalsLooked = false;
    State() { InitializeCriticalSection(&lock); }
    ~State() { DeleteCriticalSection(&lock); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

// Constructed when the DLL is loaded, before any call can arrive.
State g_state;

State& S() { return g_state; }

class Locked {
public:
    Locked() { EnterCriticalSection(&S().lock); }
    ~Locked() { LeaveCriticalSection(&S().lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// ---- log ------------------------------------------------------------------

std::string Narrow(const wchar_t* text, int length = -1) {
    if (!text) return "(null)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();
    return out;
}

std::string Hex(unsigned long value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

std::string Hr(HRESULT hr) { return "hr=" + Hex(static_cast<unsigned long>(hr)); }

bool Logging() { return GetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr, 0) != 0; }

// A name of the Local namespace for what every process that the variable
// points at the same file shares, such as the script or the log.
std::wstring SharedName(const wchar_t* variable, const wchar_t* what) {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(variable, path, MAX_PATH + 1);
    if (length > MAX_PATH) length = 0;
    ULONG hash = 2166136261u;  // FNV-1a
    for (DWORD i = 0; i < length; ++i) hash = (hash ^ path[i]) * 16777619u;
    const std::string hex = Hex(hash);
    return std::wstring(L"Local\\QuilletSdkStandIn.") + what + L"." + std::wstring(hex.begin(), hex.end());
}

// Held while a line goes into the log. Under Wine, appends of two processes
// to one file are not atomic: lines of helpers converting at once were lost.
class LogWriters {
public:
    LogWriters() : m_mutex(CreateMutexW(nullptr, FALSE, SharedName(L"QUILLET_SDK_STANDIN_LOG", L"Log").c_str())) {
        if (m_mutex) WaitForSingleObject(m_mutex, INFINITE);
    }
    ~LogWriters() {
        if (!m_mutex) return;
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
    LogWriters(const LogWriters&) = delete;
    LogWriters& operator=(const LogWriters&) = delete;

private:
    HANDLE m_mutex;
};

void WriteLogLine(const std::string& line) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return;
    Locked lock;
    LogWriters writers;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void Log(const Object* self, const std::string& method, const std::vector<std::string>& fields) {
    if (!Logging()) return;
    std::string line = std::string(KindName(self->kind)) + "#" + std::to_string(self->serial) + "\t" +
                       (self->kind == Kind::Manager ? "-" : Hex(self->device)) + "\t" + method;
    if (self->released) line += "\tAFTER-RELEASE";
    for (const std::string& field : fields) line += "\t" + field;
    WriteLogLine(line);
}

void LogModule(const std::string& method, const std::vector<std::string>& fields) {
    if (!Logging()) return;
    std::string line = "StandIn\t-\t" + method;
    for (const std::string& field : fields) line += "\t" + field;
    WriteLogLine(line);
}

// ---- exports under way ------------------------------------------------------

// The exports under way at once, in every thread and process that reads the
// same script, are counted in one 64-bit word of a named shared block: its
// low half the exports under way, its high half how many have begun. A
// single atomic addition at each start and end puts every start and end in
// one order, so two exports overlap exactly when one began while the other
// was under way, and the later one sees that in the count at its start or
// the earlier one in the starts at its end. The block goes with the last
// export that holds it, so a helper ended in the middle of an export leaves
// a wrong count only until no export of its script runs.
constexpr LONG64 kOneBegun = LONG64{1} << 32;

LONG UnderWayIn(LONG64 word) { return static_cast<LONG>(word & 0xFFFFFFFF); }
ULONG BegunIn(LONG64 word) { return static_cast<ULONG>(static_cast<ULONG64>(word) >> 32); }

// The shared block's name: one per script, so that tests running side by
// side each count only their own exports.
std::wstring ExportsUnderWayName() { return SharedName(L"QUILLET_SDK_STANDIN_SCRIPT", L"ExportsUnderWay"); }

// One export's place among those under way: counted from construction to
// End, each reading noting whether another export was under way meanwhile
// and the most under way at once.
class ExportSpan {
public:
    ExportSpan() {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64),
                                       ExportsUnderWayName().c_str());
        if (m_mapping) m_word = static_cast<LONG64*>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
        if (!m_word) return;
        const LONG64 now = InterlockedExchangeAdd64(m_word, kOneBegun + 1) + kOneBegun + 1;
        m_begun = BegunIn(now);
        Note(now);
    }
    ~ExportSpan() {
        End();
        if (m_word) UnmapViewOfFile(m_word);
        if (m_mapping) CloseHandle(m_mapping);
    }
    ExportSpan(const ExportSpan&) = delete;
    ExportSpan& operator=(const ExportSpan&) = delete;

    void Look() {
        if (m_word && !m_ended) Note(InterlockedExchangeAdd64(m_word, 0));
    }
    void End() {
        if (!m_word || m_ended) return;
        m_ended = true;
        Note(InterlockedExchangeAdd64(m_word, -1));  // the count before, this export in it
    }
    bool Overlapped() const { return m_overlapped; }
    LONG MostAtOnce() const { return m_most; }

private:
    // A reading of the word with this export under way.
    void Note(LONG64 word) {
        if (UnderWayIn(word) > m_most) m_most = UnderWayIn(word);
        m_overlapped = m_overlapped || UnderWayIn(word) > 1 || BegunIn(word) != m_begun;
    }

    HANDLE m_mapping = nullptr;
    LONG64* m_word = nullptr;
    ULONG m_begun = 0;
    bool m_ended = false;
    bool m_overlapped = false;
    LONG m_most = 0;
};

// ---- objects ----------------------------------------------------------------

IID ParseIid(const wchar_t* text) {
    IID iid{};
    IIDFromString(text, &iid);
    return iid;
}

const IID g_managerIid = ParseIid(kManagerIid), g_fileIid = ParseIid(kFileFunctionIid),
          g_buttonIid = ParseIid(kButtonFunctionIid), g_aux1Iid = ParseIid(kAux1Iid),
          g_aux2Iid = ParseIid(kAux2Iid), g_aux3Iid = ParseIid(kAux3Iid);

bool KindAnswers(Kind kind, REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown)) return true;
    switch (kind) {
    case Kind::Manager: return IsEqualIID(riid, g_managerIid);
    case Kind::FileFunction: return IsEqualIID(riid, g_fileIid);
    case Kind::ButtonFunction: return IsEqualIID(riid, g_buttonIid);
    case Kind::AuxFunction1: return IsEqualIID(riid, g_aux1Iid);
    case Kind::AuxFunction2: return IsEqualIID(riid, g_aux2Iid);
    case Kind::AuxFunction3: return IsEqualIID(riid, g_aux3Iid);
    default: return false;
    }
}

std::string IidName(REFIID riid) {
    const std::pair<const wchar_t*, const char*> names[] = {
        {kManagerIid, "IDeviceManager"}, {kFileFunctionIid, "IFileFunction"},
        {kButtonFunctionIid, "IButtonFunction"}, {kAux1Iid, "IAuxFunction1"},
        {kAux2Iid, "IAuxFunction2"}, {kAux3Iid, "IAuxFunction3"}};
    if (IsEqualIID(riid, IID_IUnknown)) return "IUnknown";
    for (const auto& name : names)
        if (IsEqualIID(riid, ParseIid(name.first))) return name.second;
    wchar_t text[40] = {};
    StringFromGUID2(riid, text, 40);
    return Narrow(text);
}

void* const* VtableOf(Kind kind);

Object* NewObject(Kind kind, ULONG device) {
    auto* object = new Object;  // freed at unload: see the top of the file
    {
        Locked lock;
        S().objects.push_back(object);
    }
    object->vtbl = VtableOf(kind);
    object->kind = kind;
    object->device = device;
    object->serial = InterlockedIncrement(&S().serial);
    InterlockedIncrement(&S().live);
    Log(object, "created", {});
    return object;
}

HRESULT STDMETHODCALLTYPE ObjectQueryInterface(Object* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    const bool answers = KindAnswers(self->kind, riid);
    *ppv = answers ? self : nullptr;
    if (answers) InterlockedIncrement(&self->refs);
    const HRESULT hr = answers ? S_OK : E_NOINTERFACE;
    Log(self, "QueryInterface", {"iid=" + IidName(riid), Hr(hr)});
    return hr;
}

ULONG STDMETHODCALLTYPE ObjectAddRef(Object* self) {
    const LONG refs = InterlockedIncrement(&self->refs);
    Log(self, "AddRef", {"refs=" + std::to_string(refs)});
    return static_cast<ULONG>(refs);
}

ULONG STDMETHODCALLTYPE ObjectRelease(Object* self) {
    const LONG refs = InterlockedDecrement(&self->refs);
    Log(self, "Release", {"refs=" + std::to_string(refs)});
    if (refs == 0) {
        self->released = 1;
        InterlockedDecrement(&S().live);
    }
    return static_cast<ULONG>(refs < 0 ? 0 : refs);
}

template <size_t N>
HRESULT STDMETHODCALLTYPE Unexpected(Object* self) {
    Log(self, "UNEXPECTED", {"slot=" + std::to_string(N)});
    return E_NOTIMPL;
}

constexpr size_t kSlots = 100;
using Vtable = std::array<void*, kSlots>;

template <size_t... I>
Vtable TrapTable(std::index_sequence<I...>) {
    return {reinterpret_cast<void*>(&Unexpected<I>)...};
}

Vtable MakeVtable(std::initializer_list<std::pair<size_t, void*>> methods) {
    Vtable table = TrapTable(std::make_index_sequence<kSlots>());
    table[0] = reinterpret_cast<void*>(&ObjectQueryInterface);
    table[1] = reinterpret_cast<void*>(&ObjectAddRef);
    table[2] = reinterpret_cast<void*>(&ObjectRelease);
    for (const auto& method : methods) table[method.first] = method.second;
    return table;
}

template <class T>
void* M(T function) {
    return reinterpret_cast<void*>(function);
}

// ---- device manager (IDeviceManager) ---------------------------------------

HRESULT STDMETHODCALLTYPE GetDeviceEnumerator(Object* self, Object** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    HRESULT hr;
    std::vector<ULONG> listed;
    {
        Locked lock;
        hr = S().script.enumerator;
        listed = S().script.devices;
    }
    if (SUCCEEDED(hr)) {
        *ppEnum = NewObject(Kind::Enumerator, 0);
        (*ppEnum)->listed = listed;
    }
    Log(self, "GetDeviceEnumerator", {Hr(hr)});
    return hr;
}

HRESULT STDMETHODCALLTYPE GetDevice(Object* self, ULONG id, Object** ppDevice) {
    if (!ppDevice) return E_POINTER;
    *ppDevice = nullptr;
    bool known;
    {
        Locked lock;
        known = S().known.count(id) != 0;
    }
    const HRESULT hr = known ? S_OK : kNoDevice;
    Log(self, "GetDevice", {"id=" + Hex(id), Hr(hr)});
    if (known) *ppDevice = NewObject(Kind::Device, id);
    return hr;
}

HRESULT STDMETHODCALLTYPE RegisterDeviceNotify(Object* self, IUnknown* sink, ULONG* pCookie) {
    if (!sink || !pCookie) {
        Log(self, "RegisterDeviceNotify", {"sink=null", Hr(E_POINTER)});
        return E_POINTER;
    }
    sink->AddRef();
    ULONG cookie;
    {
        Locked lock;
        cookie = S().nextCookie++;
        S().sinks[cookie] = sink;
        ++S().heldSinks;
    }
    *pCookie = cookie;
    Log(self, "RegisterDeviceNotify", {"sink=yes", "cookie=" + Hex(cookie), Hr(S_OK)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UnregisterDeviceNotify(Object* self, ULONG cookie) {
    IUnknown* sink = nullptr;
    {
        Locked lock;
        const auto it = S().sinks.find(cookie);
        if (it != S().sinks.end()) {
            sink = it->second;
            S().sinks.erase(it);
            --S().heldSinks;
        }
    }
    const HRESULT hr = sink ? S_OK : E_INVALIDARG;
    Log(self, "UnregisterDeviceNotify", {"cookie=" + Hex(cookie), Hr(hr)});
    if (sink) sink->Release();
    return hr;
}

// ---- device enumerator (IDeviceEnumerator) ---------------------------------

HRESULT STDMETHODCALLTYPE NextDevice(Object* self, Object** ppDevice) {
    if (!ppDevice) return E_POINTER;
    *ppDevice = nullptr;
    if (self->next >= self->listed.size()) {
        Log(self, "NextDevice", {Hr(kNoMoreDevices)});
        return kNoMoreDevices;
    }
    const ULONG id = self->listed[self->next++];
    Log(self, "NextDevice", {"id=" + Hex(id), Hr(S_OK)});
    *ppDevice = NewObject(Kind::Device, id);
    return S_OK;
}

// ---- device (IDevice) -------------------------------------------------------

HRESULT STDMETHODCALLTYPE GetFunction(Object* self, const IID* riid, Object** ppFunction) {
    if (!riid || !ppFunction) return E_POINTER;
    *ppFunction = nullptr;
    unsigned offered;
    {
        Locked lock;
        offered = S().script.FunctionsOf(self->device);
    }
    const std::pair<Function, Kind> functions[] = {
        {kFileFunction, Kind::FileFunction},   {kButtonFunction, Kind::ButtonFunction},
        {kAuxFunction1, Kind::AuxFunction1},   {kAuxFunction2, Kind::AuxFunction2},
        {kAuxFunction3, Kind::AuxFunction3}};
    Kind kind = Kind::Extra;
    bool found = false;
    for (const auto& f : functions)
        if ((offered & f.first) && KindAnswers(f.second, *riid) && !IsEqualIID(*riid, IID_IUnknown)) {
            kind = f.second;
            found = true;
        }
    const HRESULT hr = found ? S_OK : E_NOINTERFACE;
    Log(self, "GetFunction", {"iid=" + IidName(*riid), Hr(hr)});
    if (found) *ppFunction = NewObject(kind, self->device);
    return hr;
}

HRESULT STDMETHODCALLTYPE GetDeviceId(Object* self, ULONG* pId) {
    if (!pId) return E_POINTER;
    *pId = self->device;
    Log(self, "GetDeviceId", {"id=" + Hex(self->device), Hr(S_OK)});
    return S_OK;
}

// ---- first auxiliary function (IAuxFunction1) ------------------------------

HRESULT STDMETHODCALLTYPE GetExtra(Object* self, Object** ppExtra) {
    if (!ppExtra) return E_POINTER;
    *ppExtra = nullptr;
    bool offered;
    {
        Locked lock;
        offered = S().script.aux1Extra;
    }
    const HRESULT hr = offered ? S_OK : E_NOTIMPL;
    Log(self, "GetExtra", {Hr(hr)});
    if (offered) *ppExtra = NewObject(Kind::Extra, self->device);
    return hr;
}

// ---- file function (IFileFunction) -----------------------------------------

std::string Quoted(BSTR text) { return "\"" + Narrow(text) + "\""; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HRESULT STDMETHODCALLTYPE Prepare(Object* self) {
    Log(self, "Prepare", {Hr(S_OK)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OpenFile(Object* self, BSTR path, ULONG* pHandle) {
    const std::vector<std::string> args = {"path=" + Quoted(path),
                                           "length=" + std::to_string(path ? SysStringLen(path) : 0)};
    if (!pHandle) return E_POINTER;
    Script script;
    {
        Locked lock;
        script = S().script;
    }
    HRESULT hr = script.openAuto ? (path && Exists(path) ? S_OK : kFileMissing) : script.open;
    std::vector<std::string> fields = args;
    if (SUCCEEDED(hr)) {
        Locked lock;
        *pHandle = 0x7001 + self->nextHandle++;
        self->openFiles[*pHandle] = path ? path : L"";
        fields.push_back("handle=" + Hex(*pHandle));
    }
    fields.push_back(Hr(hr));
    Log(self, "OpenFile", fields);
    return hr;
}

HRESULT STDMETHODCALLTYPE CloseFile(Object* self, ULONG handle) {
    bool open;
    {
        Locked lock;
        open = self->openFiles.erase(handle) != 0;
    }
    const HRESULT hr = open ? S_OK : kBadHandle;
    Log(self, "CloseFile", {"handle=" + Hex(handle), Hr(hr)});
    return hr;
}

HRESULT STDMETHODCALLTYPE QueryFile(Object* self, ULONG handle, ULONG* pValue) {
    bool open;
    {
        Locked lock;
        open = self->openFiles.count(handle) != 0;
    }
    const HRESULT hr = !pValue ? E_POINTER : open ? S_OK : kBadHandle;
    Log(self, "QueryFile", {"handle=" + Hex(handle),
                            "value_in=" + (pValue ? Hex(*pValue) : std::string("null")), Hr(hr)});
    if (pValue && open) *pValue = 1;
    return hr;
}

bool LooksLikeRecording(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char head[4] = {};
    DWORD read = 0;
    ReadFile(file, head, 4, &read, nullptr);
    CloseHandle(file);
    return read == 4 && (head[0] == 2 || head[0] == 3) && head[1] == 'd' && head[2] == 's' &&
           (head[3] == 's' || head[3] == '2');
}

void Put32(std::string& out, DWORD value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Put16(std::string& out, WORD value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// One channel of 16-bit silence at 8 kHz.
std::string PlaceholderWave(DWORD dataBytes) {
    dataBytes &= ~1u;
    std::string wave = "RIFF";
    Put32(wave, 36 + dataBytes);
    wave += "WAVEfmt ";
    Put32(wave, 16);
    Put16(wave, 1);
    Put16(wave, 1);
    Put32(wave, 8000);
    Put32(wave, 16000);
    Put16(wave, 2);
    Put16(wave, 16);
    wave += "data";
    Put32(wave, dataBytes);
    wave.append(dataBytes, '\0');
    return wave;
}

bool WriteAll(HANDLE file, const char* data, DWORD length) {
    DWORD written = 0;
    return WriteFile(file, data, length, &written, nullptr) && written == length;
}

std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(slash == std::wstring::npos ? 0 : slash + 1);
}

bool ShouldFault(const Script& script, const std::wstring& input) {
    if (!script.faultAfterBytes) return false;
    return script.faultOn.empty() || FileNameOf(input) == script.faultOn;
}

bool ShouldHang(const Script& script, const std::wstring& input) {
    return !script.hangOn.empty() && FileNameOf(input) == script.hangOn;
}

// What a decoder does when a damaged recording sends it astray: a write
// through a null pointer, with part of its target written and still open.
void FaultWhileWriting(HANDLE file, const std::string& wave, DWORD bytes) {
    WriteAll(file, wave.data(), bytes < wave.size() ? bytes : static_cast<DWORD>(wave.size()));
    // Through a volatile pointer, so that the compiler cannot see the null
    // and put a trap instruction in place of the access violation.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0;
}

// A failing partial export writes the first half and then gives up; a held
// one keeps its target open after the first half for a while, as a slow
// decoder does; a hanging one never goes on after the first half.
// A faulting or hanging export is no longer counted as under way: nothing
// would take it off the count afterwards.
HRESULT WritePlaceholder(const std::wstring& target, const Script& script, bool fault, bool hang, ExportSpan& span) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? kTargetExists : kWriteFailed;
    const std::string wave = PlaceholderWave(script.wavBytes);
    if (fault || hang) span.End();
    if (fault) FaultWhileWriting(file, wave, script.faultAfterBytes);
    const DWORD half = static_cast<DWORD>(wave.size() / 2);
    bool ok = WriteAll(file, wave.data(), half);
    if (hang) Sleep(INFINITE);
    if (FAILED(script.partialExport)) {
        CloseHandle(file);
        return script.partialExport;
    }
    if (script.exportHoldMs) Sleep(script.exportHoldMs);
    ok = ok && WriteAll(file, wave.data() + half, static_cast<DWORD>(wave.size()) - half);
    CloseHandle(file);
    return ok ? S_OK : kWriteFailed;
}

HRESULT ExportResult(const Script& script, const std::wstring& input, BSTR target, ExportSpan& span) {
    if (!script.exportAuto) return script.exportResult;
    if (!Exists(input)) return kFileMissing;
    if (!LooksLikeRecording(input)) return kFormatInvalid;
    if (!target || Exists(target)) return kTargetExists;
    span.Look();
    if (FAILED(script.failWhenOverlapping) && span.Overlapped()) return script.failWhenOverlapping;
    return WritePlaceholder(target, script, ShouldFault(script, input), ShouldHang(script, input), span);
}

// ---- processor work ------------------------------------------------------------

// The calling thread's processor time so far, in 100 ns units.
ULONGLONG ThreadTime() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto units = [](const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return units(kernel) + units(user);
}

LONG64 MicrosecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

// A little under a millisecond of arithmetic that the compiler cannot drop.
void Churn() {
    ULONG x = GetTickCount() | 1;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    volatile ULONG sink = x;
    (void)sink;
}

// A thread time that has not moved after this much busy wall time is not
// kept by the system.
constexpr LONG64 kThreadTimeTrustUs = 250000;

struct ProcessorWork {
    LONG64 microseconds = 0;
    bool threadClock = true;
};

// Busy work until the thread has used ms of processor time, looking at the
// exports under way as it goes.
ProcessorWork WorkProcessor(DWORD ms, ExportSpan& span) {
    const ULONGLONG threadStart = ThreadTime();
    LARGE_INTEGER wallStart{};
    QueryPerformanceCounter(&wallStart);
    ProcessorWork work;
    while (work.microseconds < LONG64{ms} * 1000) {
        Churn();
        span.Look();
        const LONG64 wall = MicrosecondsSince(wallStart);
        const LONG64 thread = static_cast<LONG64>(ThreadTime() - threadStart) / 10;
        if (work.threadClock && thread == 0 && wall >= kThreadTimeTrustUs) work.threadClock = false;
        work.microseconds = work.threadClock ? thread : wall;
    }
    return work;
}

struct NotificationRun {
    std::vector<Notification> notifications;
};

void FireOne(const Notification& n) {
    std::vector<IUnknown*> sinks;
    {
        Locked lock;
        if (n.change == Notification::Change::Gone) S().known.erase(n.id);
        if (n.change == Notification::Change::New) S().known.insert(n.id);
        for (const auto& entry : S().sinks) {
            entry.second->AddRef();
            sinks.push_back(entry.second);
        }
    }
    for (IUnknown* sink : sinks) {
        using OnDeviceNotifyFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, ULONG, ULONG, ULONG);
        auto call = reinterpret_cast<OnDeviceNotifyFn>((*reinterpret_cast<void***>(sink))[kSinkFirstMethod]);
        const HRESULT hr = call(sink, n.code, n.id, 0);
        LogModule("OnDeviceNotify", {"code=" + std::to_string(n.code), "id=" + Hex(n.id), Hr(hr)});
        sink->Release();
    }
}

DWORD WINAPI FireNotifications(void* param) {
    auto* run = static_cast<NotificationRun*>(param);
    for (const Notification& n : run->notifications) FireOne(n);
    return 0;
}

// Starts a thread of the stand-in's own that fires the notifications; null
// when there are none.
HANDLE StartNotifications(NotificationRun& run) {
    if (run.notifications.empty()) return nullptr;
    return CreateThread(nullptr, 0, FireNotifications, &run, 0, nullptr);
}

// The script's reports, or its count of them spread evenly over total.
HRESULT ReportProgress(IUnknown* progress, const Script& script, ULONGLONG total) {
    if (!progress) return S_OK;
    std::vector<Script::Report> reports = script.progressValues;
    const ULONGLONG count =
        script.progressValues.empty() && script.progressReports > 0 ? static_cast<ULONGLONG>(script.progressReports) : 0;
    for (ULONGLONG i = 1; i <= count; ++i) reports.push_back({total, total * i / count});
    using OnProgressFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, ULONGLONG, ULONGLONG);
    auto call = reinterpret_cast<OnProgressFn>((*reinterpret_cast<void***>(progress))[kSinkFirstMethod]);
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i > 0 && script.progressMs) Sleep(script.progressMs);
        const HRESULT hr = call(progress, reports[i].total, reports[i].transferred);
        if (hr == kCancelled) return kCancelled;
    }
    return S_OK;
}

// Reports that come after the export returned, from a thread of the
// stand-in's own that holds the sink meanwhile: all of the total, 100 ms
// apart.
struct LateReports {
    IUnknown* progress;
    int count;
};

DWORD WINAPI SendLateReports(void* param) {
    std::unique_ptr<LateReports> late(static_cast<LateReports*>(param));
    Script script;
    script.progressReports = 1;
    for (int i = 0; i < late->count; ++i) {
        Sleep(100);
        ReportProgress(late->progress, script, 4096);
    }
    InterlockedDecrement(&S().heldSinks);
    late->progress->Release();
    return 0;
}

void StartLateReports(IUnknown* progress, int count) {
    if (!progress || count <= 0) return;
    progress->AddRef();
    InterlockedIncrement(&S().heldSinks);
    HANDLE thread = CreateThread(nullptr, 0, SendLateReports, new LateReports{progress, count}, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
        return;
    }
    InterlockedDecrement(&S().heldSinks);
    progress->Release();
}

// Raises a shared maximum to value unless another export raised it further.
void RaiseTo(LONG64* most, LONG64 value) {
    for (LONG64 seen = InterlockedCompareExchange64(most, 0, 0); seen < value;) {
        const LONG64 before = InterlockedCompareExchange64(most, value, seen);
        if (before == seen) return;
        seen = before;
    }
}

// Adds one export to the benchmark's totals, when it asked for them.
void AddToExportTotals(LONG64 microseconds, const ExportSpan& span) {
    ExportTotals* totals;
    {
        Locked lock;
        if (!S().totalsLooked) {
            S().totalsLooked = true;
            wchar_t name[128] = {};
            const DWORD length = GetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_EXPORT_TOTALS", name, 128);
            if (length > 0 && length < 128) S().totalsMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
            if (S().totalsMapping)
                S().totals = static_cast<ExportTotals*>(
                    MapViewOfFile(S().totalsMapping, FILE_MAP_WRITE, 0, 0, sizeof(ExportTotals)));
        }
        totals = S().totals;
    }
    if (!totals) return;
    InterlockedExchangeAdd64(&totals->microseconds, microseconds);
    if (span.Overlapped()) InterlockedIncrement64(&totals->overlapped);
    RaiseTo(&totals->mostAtOnce, span.MostAtOnce());
    // Last: a benchmark that sees the count has the rest of this export too.
    InterlockedIncrement64(&totals->exports);
}

// What the DLL still holds when it is unloaded.
void FreeEverything() {
    Locked lock;
    for (Object* object : S().objects) delete object;
    S().objects.clear();
    if (S().totals) UnmapViewOfFile(S().totals);
    if (S().totalsMapping) CloseHandle(S().totalsMapping);
    S().totals = nullptr;
    S().totalsMapping = nullptr;
}

HRESULT STDMETHODCALLTYPE ExportFile(Object* self, ULONG handle, BSTR target, ULONG reserved, ULONG mode,
                                     IUnknown* progress) {
    std::vector<std::string> fields = {"handle=" + Hex(handle), "target=" + Quoted(target),
                                       "length=" + std::to_string(target ? SysStringLen(target) : 0),
                                       "reserved=" + std::to_string(reserved), "mode=" + std::to_string(mode),
                                       std::string("progress=") + (progress ? "yes" : "null")};
    Script script;
    std::wstring input;
    bool open;
    {
        Locked lock;
        script = S().script;
        const auto it = self->openFiles.find(handle);
        open = it != self->openFiles.end();
        if (open) input = it->second;
    }
    if (progress) {
        progress->AddRef();
        InterlockedIncrement(&S().heldSinks);
    }
    LARGE_INTEGER started{};
    QueryPerformanceCounter(&started);
    ExportSpan span;
    NotificationRun run{script.notifyDuringExport};
    HANDLE notifier = StartNotifications(run);
    HRESULT hr = open ? S_OK : kBadHandle;
    if (SUCCEEDED(hr) && !ShouldHang(script, input)) hr = ReportProgress(progress, script, 4096);
    if (script.exportMs) Sleep(script.exportMs);
    const ProcessorWork work = script.exportCpuMs ? WorkProcessor(script.exportCpuMs, span) : ProcessorWork{};
    if (SUCCEEDED(hr)) hr = ExportResult(script, input, target, span);
    if (notifier) {
        WaitForSingleObject(notifier, INFINITE);
        CloseHandle(notifier);
    }
    StartLateReports(progress, script.progressAfterExport);
    if (progress) {
        InterlockedDecrement(&S().heldSinks);
        progress->Release();
    }
    span.End();
    const LONG64 microseconds = MicrosecondsSince(started);
    AddToExportTotals(microseconds, span);
    fields.push_back(Hr(hr));
    fields.push_back("us=" + std::to_string(microseconds));
    if (script.exportCpuMs) {
        fields.push_back("cpu_us=" + std::to_string(work.microseconds));
        fields.push_back(std::string("cpu_clock=") + (work.threadClock ? "thread" : "wall"));
    }
    fields.push_back(std::string("overlap=") + (span.Overlapped() ? "1" : "0"));
    fields.push_back("concurrent=" + std::to_string(span.MostAtOnce()));
    Log(self, "ExportFile", fields);
    return hr;
}

// ---- method tables ----------------------------------------------------------

const Vtable g_managerTable = MakeVtable({{10, M(&GetDeviceEnumerator)}, {12, M(&GetDevice)},
                                          {13, M(&RegisterDeviceNotify)}, {14, M(&UnregisterDeviceNotify)}});
const Vtable g_enumeratorTable = MakeVtable({{12, M(&NextDevice)}});
const Vtable g_deviceTable = MakeVtable({{8, M(&GetFunction)}, {20, M(&GetDeviceId)}});
const Vtable g_fileTable = MakeVtable({{80, M(&Prepare)}, {82, M(&OpenFile)}, {83, M(&CloseFile)},
                                       {84, M(&QueryFile)}, {97, M(&ExportFile)}});
const Vtable g_aux1Table = MakeVtable({{14, M(&GetExtra)}});
const Vtable g_plainTable = MakeVtable({});

void* const* VtableOf(Kind kind) {
    switch (kind) {
    case Kind::Manager: return g_managerTable.data();
    case Kind::Enumerator: return g_enumeratorTable.data();
    case Kind::Device: return g_deviceTable.data();
    case Kind::FileFunction: return g_fileTable.data();
    case Kind::AuxFunction1: return g_aux1Table.data();
    default: return g_plainTable.data();
    }
}

// ---- class factory ------------------------------------------------------------

// Every new manager starts from the script as it is now.
HRESULT LoadScriptForNewManager() {
    std::vector<std::string> problems;
    Script script = LoadScript(problems);
    for (const std::string& problem : problems) LogModule("SCRIPT-ERROR", {"line=" + problem});
    const HRESULT create = script.create;
    Locked lock;
    S().known.clear();
    S().known.insert(script.devices.begin(), script.devices.end());
    if (script.defaultDevice) S().known.insert(kDefaultDevice);
    S().script = std::move(script);
    return create;
}

class ClassFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        HRESULT hr = LoadScriptForNewManager();
        LogModule("CreateInstance", {"iid=" + IidName(riid), Hr(hr)});
        if (FAILED(hr)) return hr;
        Object* manager = NewObject(Kind::Manager, 0);
        hr = ObjectQueryInterface(manager, riid, ppv);
        ObjectRelease(manager);
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) InterlockedIncrement(&S().serverLocks);
        else InterlockedDecrement(&S().serverLocks);
        return S_OK;
    }
};

ClassFactory g_factory;

// ---- registration ---------------------------------------------------------------

std::wstring ClsidKey() { return std::wstring(L"CLSID\\") + kManagerClsid; }

LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

HRESULT Register() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(S().module, path, MAX_PATH);
    HKEY clsid = nullptr, server = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClsidKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                     &clsid, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    SetString(clsid, nullptr, L"Quillet SDK stand-in (test double, decodes nothing)");
    status = RegCreateKeyExW(clsid, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (status == ERROR_SUCCESS) {
        SetString(server, nullptr, path);
        SetString(server, L"ThreadingModel", L"Both");
        RegCloseKey(server);
    }
    RegCloseKey(clsid);
    return HRESULT_FROM_WIN32(status);
}

HRESULT Unregister() {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey().c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        S().module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        LogModule("unloaded", {"live=" + std::to_string(S().live), "sinks=" + std::to_string(S().heldSinks)});
        // At process exit (reserved set) the system reclaims it all anyway.
        if (!reserved) {
            FreeEverything();
            __gnu_cxx::__freeres();
        }
    }
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, ParseIid(kManagerClsid))) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

HRESULT WINAPI DllCanUnloadNow() {
    return S().live == 0 && S().heldSinks == 0 && S().serverLocks == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() { return Register(); }
HRESULT WINAPI DllUnregisterServer() { return Unregister(); }

// For tests: stand-in objects not yet released, and references the stand-in
// holds to the program's sinks.
LONG WINAPI StandInLiveObjects() { return S().live; }
LONG WINAPI StandInHeldSinks() { return S().heldSinks; }

// For tests: fires one device notification on a thread of the stand-in's own
// and waits for it; change is 0, 1 (forget the device first) or 2 (know it).
void WINAPI StandInFireNotification(ULONG code, ULONG id, ULONG change) {
    NotificationRun run;
    Notification n;
    n.code = code;
    n.id = id;
    n.change = change == 1 ? Notification::Change::Gone
             : change == 2 ? Notification::Change::New
                           : Notification::Change::None;
    run.notifications.push_back(n);
    if (HANDLE thread = StartNotifications(run)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

}  // extern "C"

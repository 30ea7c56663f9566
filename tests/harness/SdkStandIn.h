#pragma once
// The SDK stand-in as a test drives it: registered in the test prefix while
// this object lives, scripted through a file, read back through its log.
// Child processes started meanwhile (Quillet.exe) inherit the script and
// the log through the environment.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/harness/TestPaths.h"

namespace testing_support {

// One call the stand-in received: "FileFunction#7  0x00001234  OpenFile
// path="..." handle=0x00007001 hr=0x00000000" gives object FileFunction#7,
// device 0x00001234, method OpenFile and the fields.
struct StandInCall {
    std::string object;
    std::string device;
    std::string method;
    std::map<std::string, std::string> fields;
    bool afterRelease = false;
    std::string line;

    std::string Field(const std::string& key) const;
};

// What the ExportFile lines of a log tell of exports running at the same
// time, in whichever threads and processes made them.
struct ExportConcurrency {
    size_t exports = 0;      // ExportFile lines
    size_t overlapping = 0;  // of them, those another export overlapped
    int mostAtOnce = 0;      // the most exports under way at once
};

ExportConcurrency ConcurrencyOf(const std::vector<StandInCall>& calls);

// The calls of a log's text, such as a log another process wrote.
std::vector<StandInCall> CallsInLog(const std::string& text);

class SdkStandIn {
public:
    // Held: this object keeps the DLL loaded in this process, for the
    // counters below. LeftToCom: only COM loads it, and unloads it when the
    // last apartment that used it goes (the counters are then unavailable).
    enum class Module { Held, LeftToCom };

    explicit SdkStandIn(const std::wstring& name, Module module = Module::Held);
    ~SdkStandIn();
    SdkStandIn(const SdkStandIn&) = delete;
    SdkStandIn& operator=(const SdkStandIn&) = delete;

    // The script of StandInScript.h, for managers created from now on.
    void SetScript(const std::string& text);
    void Register();
    void Unregister();

    std::vector<StandInCall> Calls() const;
    // Only the calls of the SDK's own methods: no reference counting,
    // creation or interface queries.
    std::vector<StandInCall> SdkCalls() const;
    void ClearLog();
    std::string LogText() const;
    // ConcurrencyOf the log's calls.
    ExportConcurrency Concurrency() const;

    // Live in this process only, with Module::Held: the counters of the
    // loaded stand-in.
    LONG LiveObjects() const;
    LONG HeldSinks() const;
    // Fires a device notification from a thread of the stand-in and waits;
    // change: 0 none, 1 the manager forgets the device first, 2 it learns it.
    void FireNotification(ULONG code, ULONG id, ULONG change = 0) const;

    const std::wstring& dir() const { return m_scratch.path(); }

private:
    ScratchDir m_scratch;
    std::wstring m_script;
    std::wstring m_log;
    HMODULE m_module = nullptr;
};

// Calls a DLL's self-registration export (DllRegisterServer or
// DllUnregisterServer) the way regsvr32 does.
HRESULT CallRegistrationExport(const std::wstring& dll, const char* exportName);

}  // namespace testing_support

#pragma once
// What a test tells the SDK stand-in to do. The script is a text file of
// "key = value" lines named by the environment variable
// QUILLET_SDK_STANDIN_SCRIPT, read again each time a device manager is
// created; a missing file or key keeps the default. Ids and codes are
// written in hexadecimal (0x...) or decimal.
//
//   devices = 0x1234 0x5678      devices the enumerator lists, in order (none)
//   default_device = yes         the manager knows device 0xA0000101 (yes)
//   functions = file button aux1 aux2 aux3   what every device offers (all)
//   functions.0x1234 = button    what one device offers
//   aux1_extra = yes             GetExtra succeeds (yes)
//   create = 0                   result of creating the manager (0)
//   enumerator = 0               result of GetDeviceEnumerator (0)
//   open = auto                  OpenFile: auto checks the input exists, or a code
//   export = auto                ExportFile: auto checks and writes, or a code
//   export_partial = 0x80040309  auto writes only the first half of the
//                                placeholder, then fails with this code, as
//                                on a full disk (0: writes it whole)
//   progress = 3                 progress reports during an export
//   progress_ms = 0              pause before each report after the first
//   progress_values = 4096:1024 0:0 100:250
//                                the reports themselves, total:transferred
//                                each, instead of "progress" reports spread
//                                evenly over a total of 4096
//   progress_after_export = 0    reports of all of the total, 100 ms apart,
//                                after the export has returned
//   notify_during_export = 1726:0x1234:gone 1725:0x9999:new
//                                device notifications fired from a thread of
//                                the stand-in while an export runs; "gone" makes
//                                the manager forget the device first, "new"
//                                makes it know the device first
//   export_hold_ms = 0           how long auto keeps its target open after
//                                writing the first half, before the rest
//   export_fault = 0             auto writes this many bytes of the
//                                placeholder, then writes through a null
//                                pointer with the target still open, as a
//                                decoder meeting a damaged recording (0: no
//                                fault)
//   export_fault_on = memo02.dss only the recording with this file name
//                                faults (every recording when not given)
//   export_hang_on = memo02.dss  the export of the recording with this file
//                                name reports nothing, writes the first half
//                                of the placeholder and then never returns,
//                                as a decoder caught in a loop (none when not
//                                given)
//   wav_bytes = 16000            size of the placeholder's sample data
//   export_ms = 0                how long an export takes at least, as a
//                                decoder would, before it writes anything;
//                                every ExportFile line logs the export's own
//                                time (us=microseconds)
//   export_cpu_ms = 0            milliseconds of processor work an export
//                                does after export_ms, before it writes
//                                anything: a busy computation on the
//                                exporting thread, counted in that thread's
//                                own processor time, in that clock's ticks
//                                (10 ms under Wine), or in wall time where
//                                the thread's time does not move; its
//                                ExportFile line then logs cpu_us=
//                                microseconds done and cpu_clock=thread or
//                                wall
//   export_fail_when_overlapping = 0x80040309
//                                auto fails with this code, having written
//                                nothing, when another export was under way
//                                at any moment between its start and its
//                                first write (0: never)
//
// Every ExportFile line also tells whether another export, in this process
// or another one reading the same script, was under way at any moment of
// this one (overlap=1, else overlap=0), and the most exports it saw under way
// at once, itself included (concurrent=N; 0 when they could not be counted).
// An export that hangs or faults as scripted counts as under way until then.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace standin {

enum Function : unsigned {
    kFileFunction = 1,
    kButtonFunction = 2,
    kAuxFunction1 = 4,
    kAuxFunction2 = 8,
    kAuxFunction3 = 16,
    kAllFunctions = 31,
};

struct Notification {
    ULONG code = 0;
    ULONG id = 0;
    enum class Change { None, Gone, New } change = Change::None;
};

struct Script {
    std::vector<ULONG> devices;
    bool defaultDevice = true;
    unsigned functions = kAllFunctions;
    std::map<ULONG, unsigned> deviceFunctions;
    bool aux1Extra = true;
    HRESULT create = S_OK;
    HRESULT enumerator = S_OK;
    bool openAuto = true;
    HRESULT open = S_OK;
    bool exportAuto = true;
    HRESULT exportResult = S_OK;
    HRESULT partialExport = S_OK;
    DWORD exportHoldMs = 0;
    DWORD faultAfterBytes = 0;
    std::wstring faultOn;
    std::wstring hangOn;
    int progressReports = 3;
    DWORD progressMs = 0;
    struct Report {
        ULONGLONG total = 0, transferred = 0;
    };
    std::vector<Report> progressValues;
    int progressAfterExport = 0;
    std::vector<Notification> notifyDuringExport;
    DWORD wavBytes = 16000;
    DWORD exportMs = 0;
    DWORD exportCpuMs = 0;
    HRESULT failWhenOverlapping = S_OK;

    unsigned FunctionsOf(ULONG device) const;
};

// The script named by QUILLET_SDK_STANDIN_SCRIPT, or the defaults.
Script LoadScript(std::vector<std::string>& problems);
// Parses script text; lines it does not understand are reported in problems.
Script ParseScript(const std::string& text, std::vector<std::string>& problems);

}  // namespace standin

// Parses its own command line with the application's parser and writes
// "pending\ninput\noutput" as UTF-16 to the file named by QUILLET_PROBE_OUT.
#include <windows.h>

#include <string>

#include "app/QuilletApp.h"

int wmain() {
    CParseCommandLineInfo info;
    theApp.ParseCommandLine(info);
    const std::wstring text =
        std::to_wstring(info.m_pendingSwitch) + L"\n" + info.m_strInput + L"\n" + info.m_strOutput;
    wchar_t outPath[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QUILLET_PROBE_OUT", outPath, MAX_PATH)) return 2;
    HANDLE file = CreateFileW(outPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 0;
}

// Parses its own command line with the application's parser and writes
// "pending\ninput\noutput" as UTF-16 to the file named by QUILLET_PROBE_OUT,
// and the recording to convert to the one named by QUILLET_PROBE_CONVERT_OUT
// when that is set.
#include <windows.h>

#include <string>

#include "app/QuilletApp.h"

namespace {
bool WriteText(const wchar_t* variable, const std::wstring& text) {
    wchar_t outPath[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(variable, outPath, MAX_PATH)) return false;
    HANDLE file = CreateFileW(outPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return true;
}
}  // namespace

int wmain() {
    CParseCommandLineInfo info;
    theApp.ParseCommandLine(info);
    const std::wstring text =
        std::to_wstring(info.m_pendingSwitch) + L"\n" + info.m_strInput + L"\n" + info.m_strOutput;
    if (!WriteText(L"QUILLET_PROBE_OUT", text)) return 2;
    if (GetEnvironmentVariableW(L"QUILLET_PROBE_CONVERT_OUT", nullptr, 0) &&
        !WriteText(L"QUILLET_PROBE_CONVERT_OUT", info.m_strConvert))
        return 3;
    return 0;
}

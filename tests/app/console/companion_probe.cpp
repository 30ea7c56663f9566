// Stands in for Quillet.exe beside a copy of Quillet.com: a windows program
// that writes the arguments it was given to standard output, one "[arg]" a
// line as CommandLineToArgvW splits them, and a line to standard error, and
// exits with QUILLET_PROBE_EXIT_CODE. With QUILLET_PROBE_WAIT_FOR_STOP set it
// first attaches to its parent's console as a quiet run does, says
// "waiting", and waits up to that many milliseconds for a Ctrl+C or
// Ctrl+Break; it then exits with 4 when one came.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

void Write(DWORD which, const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

DWORD NumberIn(const wchar_t* variable, DWORD otherwise) {
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(variable, text, 32);
    return length && length < 32 ? static_cast<DWORD>(wcstoul(text, nullptr, 10)) : otherwise;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring arguments;
    for (int i = 1; i < count; ++i) arguments += L"[" + std::wstring(argv[i]) + L"]\r\n";
    LocalFree(argv);
    Write(STD_OUTPUT_HANDLE, arguments);
    Write(STD_ERROR_HANDLE, L"to standard error\r\n");
    return static_cast<int>(NumberIn(L"QUILLET_PROBE_EXIT_CODE", 0));
}

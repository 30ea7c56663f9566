// Stands in for a web browser in the tests: appends what it was asked to
// open (its command line after the program name, without enclosing quotes)
// as one UTF-8 line to the file named by QUILLET_URL_RECORD.
#include <windows.h>

#include <string>

namespace {
std::wstring ArgumentsOf(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    std::wstring arguments = p;
    while (!arguments.empty() && arguments.back() == L' ') arguments.pop_back();
    // An address handed over as a quoted "%1".
    if (arguments.size() >= 2 && arguments.front() == L'"' && arguments.back() == L'"')
        arguments = arguments.substr(1, arguments.size() - 2);
    return arguments;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t recordPath[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QUILLET_URL_RECORD", recordPath, MAX_PATH)) return 2;
    const std::wstring line = ArgumentsOf(GetCommandLineW()) + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), size, nullptr,
                        nullptr);
    HANDLE file = INVALID_HANDLE_VALUE;
    // Another recorder may be writing: wait for the file for a while.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileW(recordPath, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) Sleep(20);
    }
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}

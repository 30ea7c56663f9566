// Quillet.com, the console face of Quillet.exe. Quillet.exe is a windows
// program, so cmd does not wait for it and its exit code never reaches
// %ERRORLEVEL%; cmd and PowerShell pick Quillet.com first when a user types
// "Quillet". It starts the Quillet.exe beside it with the same arguments, on
// the same standard output and error, waits for it and returns its exit
// code. A Ctrl+C or Ctrl+Break at the console reaches Quillet.exe as well,
// whose quiet run attaches to this console and stops; this program only
// waits for that end.
#include <windows.h>

#include <string>
#include <vector>

#include "app/CommandLineRun.h"
#include "app/StandardStream.h"
#include "convert/ChildStart.h"
#include "convert/KernelObject.h"

namespace {

constexpr wchar_t kProgramName[] = L"Quillet.exe";

// Everything after the program's name, as it came: Quillet.exe then reads the
// same arguments from it as this program would, spaces, quotes and
// backslashes included. The name ends as CommandLineToArgvW ends it: at the
// closing quote, or unquoted at the first space or tab.
std::wstring ArgumentsOf(const wchar_t* commandLine) {
    const wchar_t* rest = commandLine;
    if (*rest == L'"') {
        ++rest;
        while (*rest && *rest != L'"') ++rest;
        if (*rest) ++rest;
    } else {
        while (*rest && *rest != L' ' && *rest != L'\t') ++rest;
    }
    return rest;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A standard handle the starter redirected (a pipe, a file), as an
// inheritable copy; empty for a console, which Quillet.exe finds by itself
// as its parent's, and for none.
KernelHandle RedirectedCopy(DWORD which) {
    const HANDLE given = ::GetStdHandle(which);
    DWORD mode = 0;
    if (!given || given == INVALID_HANDLE_VALUE || ::GetFileType(given) == FILE_TYPE_UNKNOWN ||
        ::GetConsoleMode(given, &mode))
        return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), given, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return {};
    return KernelHandle(copy);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Quillet.exe hears the same event at this console and ends its run with
    // its own code, which this program waits for.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

int Fail(const std::wstring& text) {
    StandardStream(STD_ERROR_HANDLE).WriteLine(L"Quillet: " + text);
    return kExitNotStarted;
}

}  // namespace

int wmain() {
    const std::wstring folder = FolderOf(ThisProgramPath());
    const std::wstring program = folder + L"\\" + kProgramName;
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(std::wstring(L"There is no ") + kProgramName + L" in " + folder +
                    L": Quillet.com starts the one beside it. Installing Quillet again puts it back.");

    const KernelHandle input = RedirectedCopy(STD_INPUT_HANDLE);
    const KernelHandle output = RedirectedCopy(STD_OUTPUT_HANDLE);
    const KernelHandle error = RedirectedCopy(STD_ERROR_HANDLE);
    std::vector<HANDLE> handles;
    for (const KernelHandle* handle : {&input, &output, &error})
        if (*handle) handles.push_back(handle->get());
    const InheritedHandles inherited(handles);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = inherited.List() ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    startup.lpAttributeList = inherited.List();

    // Set before the start, so that no Ctrl+C meanwhile ends this program
    // and leaves Quillet.exe without anyone waiting for it.
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    std::wstring commandLine = L"\"" + program + L"\"";
    const std::wstring arguments = ArgumentsOf(::GetCommandLineW());
    if (!arguments.empty()) commandLine += (arguments[0] == L' ' || arguments[0] == L'\t' ? L"" : L" ") + arguments;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !handles.empty(),
                          inherited.List() ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                          &startup.StartupInfo, &info))
        return Fail(kProgramName + std::wstring(L" in ") + folder + L" could not be started (error " +
                    std::to_wstring(::GetLastError()) + L").");
    const KernelHandle process(info.hProcess);
    const KernelHandle thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = kExitNotStarted;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

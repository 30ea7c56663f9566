#include "tests/harness/ChildProcess.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace testing_support {

namespace {
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The current environment block with extra's variables replaced or added.
std::wstring EnvironmentBlock(const ChildProcess::Environment& extra) {
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::wstring name = Upper(text.substr(0, text.find(L'=', 1)));
        bool replaced = false;
        for (const auto& variable : extra) replaced = replaced || Upper(variable.first) == name;
        if (!replaced) block += text + L'\0';
    }
    FreeEnvironmentStringsW(current);
    for (const auto& variable : extra) block += variable.first + L'=' + variable.second + L'\0';
    return block + L'\0';
}
}  // namespace

ChildProcess::ChildProcess(const std::wstring& exe, const std::wstring& args, const Environment& extra,
                           const ChildOptions& options) {
    std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring environment = EnvironmentBlock(extra);
    std::wstring desktop = options.desktop;
    STARTUPINFOW si{sizeof(si)};
    if (!desktop.empty()) si.lpDesktop = desktop.data();
    HANDLE childEnd = nullptr;
    if (options.captureStandardError || options.captureStandardOutput) {
        // Large enough for every line a run writes: the pipe is read only
        // when the test asks.
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        if (CreatePipe(&m_errorPipe, &childEnd, &inheritable, 1 << 20)) {
            SetHandleInformation(m_errorPipe, HANDLE_FLAG_INHERIT, 0);
            si.dwFlags |= STARTF_USESTDHANDLES;
            if (options.captureStandardError) si.hStdError = childEnd;
            if (options.captureStandardOutput) si.hStdOutput = childEnd;
        }
    }
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, childEnd != nullptr,
                        CREATE_UNICODE_ENVIRONMENT | options.creationFlags, environment.data(), nullptr, &si,
                        &m_info)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        m_info = {};
    }
    if (childEnd) CloseHandle(childEnd);
}

std::string ChildProcess::StandardError() {
    DWORD available = 0;
    while (m_errorPipe && PeekNamedPipe(m_errorPipe, nullptr, 0, nullptr, &available, nullptr) && available) {
        std::string bytes(available, '\0');
        DWORD read = 0;
        if (!ReadFile(m_errorPipe, bytes.data(), available, &read, nullptr) || read == 0) break;
        m_errorText += bytes.substr(0, read);
    }
    return m_errorText;
}

ChildProcess::~ChildProcess() {
    if (m_errorPipe) CloseHandle(m_errorPipe);
    if (!started()) return;
    if (!Wait(0)) {
        TerminateProcess(m_info.hProcess, 99);
        WaitForSingleObject(m_info.hProcess, 5000);
    }
    CloseHandle(m_info.hThread);
    CloseHandle(m_info.hProcess);
}

bool ChildProcess::Wait(DWORD timeoutMs) {
    return started() && WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (started()) GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs) {
    ChildProcess child(exe, args);
    ProcessResult result;
    result.finished = child.Wait(timeoutMs);
    if (result.finished) result.exitCode = child.ExitCode();
    return result;
}

bool ProcessEnded(DWORD id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

}  // namespace testing_support

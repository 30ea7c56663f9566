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

ChildProcess::ChildProcess(const std::wstring& exe, const std::wstring& args, const Environment& extra) {
    std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring environment = EnvironmentBlock(extra);
    STARTUPINFOW si{sizeof(si)};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &si, &m_info)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        m_info = {};
    }
}

ChildProcess::~ChildProcess() {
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

}  // namespace testing_support

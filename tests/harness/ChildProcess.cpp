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

// A pipe whose write end the child inherits, large enough for every line a
// run writes: it is read only when the test asks. False when none is made.
bool MakeCapturePipe(HANDLE& testEnd, HANDLE& childEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    if (!CreatePipe(&testEnd, &childEnd, &inheritable, 1 << 20)) return false;
    SetHandleInformation(testEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Adds what the pipe holds now to text.
const std::string& Drain(HANDLE pipe, std::string& text) {
    DWORD available = 0;
    while (pipe && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available) {
        std::string bytes(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, bytes.data(), available, &read, nullptr) || read == 0) break;
        text += bytes.substr(0, read);
    }
    return text;
}
}  // namespace

ChildProcess::ChildProcess(const std::wstring& exe, const std::wstring& args, const Environment& extra,
                           const ChildOptions& options) {
    const std::wstring name = options.commandName.empty() ? L"\"" + exe + L"\"" : options.commandName;
    std::wstring commandLine = name + (args.empty() ? L"" : L" " + args);
    std::wstring environment = EnvironmentBlock(extra);
    std::wstring desktop = options.desktop;
    STARTUPINFOW si{sizeof(si)};
    if (!desktop.empty()) si.lpDesktop = desktop.data();
    HANDLE childEnd = nullptr, childOutputEnd = nullptr;
    const bool captureOne = options.captureStandardError || options.captureStandardOutput;
    if (captureOne && MakeCapturePipe(m_errorPipe, childEnd)) {
        si.dwFlags |= STARTF_USESTDHANDLES;
        if (options.captureStandardError) si.hStdError = childEnd;
        if (options.captureStandardOutput) si.hStdOutput = childEnd;
    }
    if (options.captureStandardOutputApart && MakeCapturePipe(m_outputPipe, childOutputEnd)) {
        si.dwFlags |= STARTF_USESTDHANDLES;
        si.hStdOutput = childOutputEnd;
    }
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, (si.dwFlags & STARTF_USESTDHANDLES) != 0,
                        CREATE_UNICODE_ENVIRONMENT | options.creationFlags, environment.data(), nullptr, &si,
                        &m_info)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        m_info = {};
    }
    if (childEnd) CloseHandle(childEnd);
    if (childOutputEnd) CloseHandle(childOutputEnd);
}

std::string ChildProcess::StandardError() { return Drain(m_errorPipe, m_errorText); }
std::string ChildProcess::StandardOutput() { return Drain(m_outputPipe, m_outputText); }

ChildProcess::~ChildProcess() {
    if (m_errorPipe) CloseHandle(m_errorPipe);
    if (m_outputPipe) CloseHandle(m_outputPipe);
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

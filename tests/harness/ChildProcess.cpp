#include "tests/harness/ChildProcess.h"

#include <gtest/gtest.h>

namespace testing_support {

ChildProcess::ChildProcess(const std::wstring& exe, const std::wstring& args) {
    std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si{sizeof(si)};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &m_info)) {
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

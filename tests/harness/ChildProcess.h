#pragma once
// A program started by a test, ended by the test if still running when the
// object goes.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

    // args: everything after the program name, as a shell would pass it.
    // The child gets the test's environment with the variables of extra set.
    ChildProcess(const std::wstring& exe, const std::wstring& args, const Environment& extra = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_info.hProcess != nullptr; }
    DWORD id() const { return m_info.dwProcessId; }
    // The process's handle, held by this object (its times, for example).
    HANDLE handle() const { return m_info.hProcess; }
    // True when the process has ended within timeoutMs.
    bool Wait(DWORD timeoutMs);
    bool Running() { return started() && !Wait(0); }
    DWORD ExitCode() const;

private:
    PROCESS_INFORMATION m_info{};
};

struct ProcessResult {
    bool finished = false;
    DWORD exitCode = 0;
};

// Starts exe and waits up to timeoutMs for it to end; ends it otherwise.
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs);

}  // namespace testing_support

#pragma once
// A program started by a test, ended by the test if still running when the
// object goes.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// How a child starts besides its command line and environment.
struct ChildOptions {
    // Its standard error goes to a pipe of the test's (StandardError()).
    bool captureStandardError = false;
    // Its standard output goes to the same pipe, in the order written.
    bool captureStandardOutput = false;
    // Its standard output goes to a pipe of its own (StandardOutput()).
    bool captureStandardOutputApart = false;
    // Added to CREATE_UNICODE_ENVIRONMENT, such as CREATE_NEW_PROCESS_GROUP.
    DWORD creationFlags = 0;
    // "station\\desktop" to start it on; empty for the test's own.
    std::wstring desktop;
    // The command line's first word as written, such as a name typed at a
    // prompt; empty for the program's path in quotes.
    std::wstring commandName;
};

class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

    // args: everything after the program name, as a shell would pass it.
    // The child gets the test's environment with the variables of extra set.
    ChildProcess(const std::wstring& exe, const std::wstring& args, const Environment& extra = {},
                 const ChildOptions& options = {});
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
    // What it wrote to its standard error so far (captureStandardError),
    // and its standard output with it (captureStandardOutput).
    std::string StandardError();
    // What it wrote to its standard output so far (captureStandardOutputApart).
    std::string StandardOutput();

private:
    PROCESS_INFORMATION m_info{};
    HANDLE m_errorPipe = nullptr;  // the test's end
    HANDLE m_outputPipe = nullptr;  // the test's end
    std::string m_errorText;
    std::string m_outputText;
};

struct ProcessResult {
    bool finished = false;
    DWORD exitCode = 0;
};

// True when the process with this id has ended (or never was).
bool ProcessEnded(DWORD id);

// Starts exe and waits up to timeoutMs for it to end; ends it otherwise.
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs);

}  // namespace testing_support

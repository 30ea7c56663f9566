#pragma once
// Application object and command-line parsing of the dialog class library.
#include <windows.h>
#include <string>

class CWnd;

// Handed every argument after the program name, in order.
class CCommandLineInfo {
public:
    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;
    CCommandLineInfo(const CCommandLineInfo&) = delete;
    CCommandLineInfo& operator=(const CCommandLineInfo&) = delete;

    // pszParam has one leading '-' or '/' removed when bFlag is TRUE.
    virtual void ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast);
};

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;
constexpr UINT ID_HELP = 0xE146;  // 57670

class CWinApp {
public:
    explicit CWinApp(const wchar_t* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The process exit code.
    virtual int ExitInstance();
    virtual void OnHelp();

    // Splits the process's real command line the way Windows does and feeds
    // each argument to rCmdInfo.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // Splits an explicit command line (program name first) the same way.
    static void ParseCommandLine(const wchar_t* commandLine, CCommandLineInfo& rCmdInfo);

    void SetRegistryKey(const wchar_t* lpszRegistryKey);

    const wchar_t* m_pszAppName = nullptr;
    const wchar_t* m_pszRegistryKey = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;

protected:
    int m_nExitCode = 0;

private:
    std::wstring m_appName;
    std::wstring m_registryKey;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// The program's own module, where its resources live.
HINSTANCE AfxGetResourceHandle();
const wchar_t* AfxGetAppName();

namespace dlgkit {
// Waits until object is signalled (TRUE) or timeoutMs have passed (FALSE),
// answering meanwhile the messages other threads and programs send to the
// calling thread's windows; posted messages and input stay in the queue for
// the thread's next message loop.
BOOL WaitAnsweringSentMessages(HANDLE object, DWORD timeoutMs);
}  // namespace dlgkit

// Runs the application object the way the program's entry point does:
// InitInstance, then ExitInstance; returns the exit code.
int AfxWinMain(HINSTANCE hInstance);

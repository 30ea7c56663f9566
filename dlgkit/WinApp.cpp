/*
 * Keeps the one application object within reach of the whole program and runs it. The CWinApp
 * constructor registers the object, so it must exist before AfxWinMain, which stores the instance
 * handle and a name, then calls InitInstance and ExitInstance. ParseCommandLine passes arguments
 * to a CCommandLineInfo, and the free functions answer from the registered object, some with a
 * fallback when there is none.
 */
#include "dlgkit/WinApp.h"

#include "dlgkit/Wnd.h"

#include <shellapi.h>
#include <shlwapi.h>

namespace {
CWinApp* g_pApp = nullptr;

// Cuts the folder and the last extension only: C:\Tools\my.tool.exe gives my.tool. A null module
// means the program's executable.
std::wstring ModuleBaseName(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name = PathFindFileNameW(path);
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

class LocalArgv {
public:
    explicit LocalArgv(const wchar_t* commandLine)
        : m_argv(CommandLineToArgvW(commandLine, &m_argc)) {}
    ~LocalArgv() { LocalFree(m_argv); }
    LocalArgv(const LocalArgv&) = delete;
    LocalArgv& operator=(const LocalArgv&) = delete;
    int count() const { return m_argv ? m_argc : 0; }
    const wchar_t* operator[](int i) const { return m_argv[i]; }

private:
    // Must stay declared before m_argv, whose initializer writes the count here; in the other
    // order the zero would overwrite it.
    int m_argc = 0;
    wchar_t** m_argv;
};
}  // namespace

void CCommandLineInfo::ParseParam(const wchar_t*, BOOL, BOOL) {}

CWinApp::CWinApp(const wchar_t* pszAppName) {
    if (pszAppName) {
        m_appName = pszAppName;
        m_pszAppName = m_appName.c_str();
    }
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // An object constructed later may have taken the place, and it must stay registered.
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_nExitCode; }

void CWinApp::OnHelp() {}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    ParseCommandLine(GetCommandLineW(), rCmdInfo);
}

void CWinApp::ParseCommandLine(const wchar_t* commandLine, CCommandLineInfo& rCmdInfo) {
    // An empty string makes CommandLineToArgvW report the module path
    // instead of nothing.
    if (!commandLine || !*commandLine) return;
    const LocalArgv argv(commandLine);
    // Index 0 is the program name. For app.exe -q a.txt the calls are (q, TRUE, FALSE) and (a.txt,
    // FALSE, TRUE).
    for (int i = 1; i < argv.count(); ++i) {
        const wchar_t* param = argv[i];
        const BOOL isFlag = param[0] == L'-' || param[0] == L'/';
        if (isFlag) ++param;
        rCmdInfo.ParseParam(param, isFlag, i == argv.count() - 1);
    }
}

void CWinApp::SetRegistryKey(const wchar_t* lpszRegistryKey) {
    m_registryKey = lpszRegistryKey ? lpszRegistryKey : L"";
    m_pszRegistryKey = m_registryKey.c_str();
}

CWinApp* AfxGetApp() { return g_pApp; }

HINSTANCE AfxGetInstanceHandle() {
    if (g_pApp && g_pApp->m_hInstance) return g_pApp->m_hInstance;
    return GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

const wchar_t* AfxGetAppName() {
    static const std::wstring fallback = ModuleBaseName(nullptr);
    if (g_pApp && g_pApp->m_pszAppName) return g_pApp->m_pszAppName;
    return fallback.c_str();
}

int AfxWinMain(HINSTANCE hInstance) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = hInstance;
    if (!app->m_pszAppName) {
        // Static because m_pszAppName keeps pointing into this string after the function returns.
        static const std::wstring name = ModuleBaseName(hInstance);
        app->m_pszAppName = name.c_str();
    }
    if (app->m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
        RegisterApplicationRestart(nullptr, 0);
    app->InitInstance();
    return app->ExitInstance();
}

BOOL dlgkit::WaitAnsweringSentMessages(HANDLE object, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // Recomputed on each pass so that answered messages don't extend the wait: with a 500 ms
        // limit and a message after 200 ms, the next wait gets 300.
        const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &object, left, QS_SENDMESSAGE, 0);
        if (woken != WAIT_OBJECT_0 + 1) return woken == WAIT_OBJECT_0;
        // Peeking delivers the sent messages; nothing posted matches.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

HWND AfxGetMainWndHandleForThread() {
    CWinApp* app = AfxGetApp();
    HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    if (!main || !IsWindow(main)) return nullptr;
    return GetWindowThreadProcessId(main, nullptr) == GetCurrentThreadId() ? main : nullptr;
}

#pragma once
#include <string>

#include "dlgkit/WinApp.h"

class PendingVersionCheck;

class CQuilletApp : public CWinApp {
public:
    CQuilletApp();

    BOOL InitInstance() override;
    std::wstring GetVersion() const { return m_strVersion; }

private:
    // Window mode: the main dialog, modally, as the main window, shown once
    // the version check is over.
    void RunMainWindow(PendingVersionCheck& versionCheck);

    std::wstring m_strVersion;
};

extern CQuilletApp theApp;

// Reads -i <input> and -o <output>, in either order, and -q; only the first
// character of a switch counts, and only in lower case.
class CParseCommandLineInfo : public CCommandLineInfo {
public:
    ~CParseCommandLineInfo() override = default;
    void ParseParam(const wchar_t* param, BOOL bFlag, BOOL bLast) override;

    int m_pendingSwitch = -1;  // -1 nothing, 0 input, 1 output
    std::wstring m_strInput;
    std::wstring m_strOutput;
    bool m_bQuiet = false;  // -q: no window, no question, lines on standard error
};

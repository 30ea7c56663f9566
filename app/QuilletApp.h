#pragma once
#include <string>

#include "dlgkit/WinApp.h"

class HandOverSlot;
class PendingVersionCheck;

class CQuilletApp : public CWinApp {
public:
    CQuilletApp();

    BOOL InitInstance() override;
    std::wstring GetVersion() const { return m_strVersion; }

private:
    // Window mode: the main dialog, modally, as the main window, shown once
    // the version check is over. With a recording to convert (-convert) it
    // converts that by itself, and those of later starts too while this
    // start holds the slot.
    void RunMainWindow(PendingVersionCheck& versionCheck, HandOverSlot* slot = nullptr,
                       const std::wstring& recording = L"");

    std::wstring m_strVersion;
};

extern CQuilletApp theApp;

// Reads -i <input> and -o <output>, in either order, -convert <recording>
// (Explorer's verb), -q, -t <seconds>, -j <recordings at once> and -progress; only the first
// character of a switch counts, and only in lower case.
class CParseCommandLineInfo : public CCommandLineInfo {
public:
    ~CParseCommandLineInfo() override = default;
    void ParseParam(const wchar_t* param, BOOL bFlag, BOOL bLast) override;

    // -1 nothing, 0 input, 1 output, 2 recording to convert, 3 stall limit, 4 recordings at once
    int m_pendingSwitch = -1;
    std::wstring m_strInput;
    std::wstring m_strOutput;
    std::wstring m_strConvert;
    bool m_bQuiet = false;  // -q: no window, no question, lines on standard error
    std::wstring m_strStallLimit;  // -t: seconds without headway, window-less runs only
    bool m_bProgress = false;  // -progress: a quiet run with progress lines on standard output
    bool m_bParallelGiven = false;  // -j, with or without its value
    std::wstring m_strParallel;     // -j: recordings converted at once, window-less runs only
};

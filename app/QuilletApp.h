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
    // Window-less mode: converts one file; the exit code says whether this
    // run's export wrote a new WAV file at the output path.
    void ConvertFromCommandLine(const std::wstring& input, const std::wstring& output);

    std::wstring m_strVersion;
};

extern CQuilletApp theApp;

// Reads -i <input> and -o <output>, in either order, and -convert
// <recording> (Explorer's verb); only the first character of a switch
// counts, and only in lower case.
class CParseCommandLineInfo : public CCommandLineInfo {
public:
    ~CParseCommandLineInfo() override = default;
    void ParseParam(const wchar_t* param, BOOL bFlag, BOOL bLast) override;

    int m_pendingSwitch = -1;  // -1 nothing, 0 input, 1 output, 2 recording to convert
    std::wstring m_strInput;
    std::wstring m_strOutput;
    std::wstring m_strConvert;
};

// Exit codes of window-less mode.
constexpr int kExitConverted = 0;     // this run's export wrote a new WAV file
constexpr int kExitNotConverted = 1;  // anything else

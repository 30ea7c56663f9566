#include "app/QuilletApp.h"

#include <commctrl.h>

#include <memory>

#include "app/Version.h"
#include "convert/ConvertFile.h"
#include "convert/FileRecords.h"
#include "dlgkit/AppServices.h"
#include "dlgkit/VisualManager.h"
#include "ui/QuilletDlg.h"
#include "update/VersionCheck.h"

CQuilletApp theApp;

CQuilletApp::CQuilletApp() : CWinApp(nullptr) {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    m_strVersion = kQuilletVersion;
}

namespace {
bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

BOOL CQuilletApp::InitInstance() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CWinApp::InitInstance();

    CheckForNewVersion();

    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(L"Brindlecroft");

    CParseCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    if (!cmdInfo.m_strInput.empty() && !cmdInfo.m_strOutput.empty())
        ConvertFromCommandLine(cmdInfo.m_strInput, cmdInfo.m_strOutput);
    else
        RunMainWindow();

    shellManager.reset();
    return FALSE;
}

void CQuilletApp::RunMainWindow() {
    CQuilletDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
}

void CQuilletApp::ConvertFromCommandLine(const std::wstring& input, const std::wstring& output) {
    const bool outputExisted = PathExists(output);
    SourceFile source(input);
    OutputFile target(output);
    ConvertFile(source, target);
    m_nExitCode = !outputExisted && PathExists(output) ? kExitConverted : kExitNotConverted;
}

void CParseCommandLineInfo::ParseParam(const wchar_t* param, BOOL, BOOL) {
    switch (m_pendingSwitch) {
    case 0:
        m_strInput = param;
        m_pendingSwitch = -1;
        return;
    case 1:
        m_strOutput = param;
        m_pendingSwitch = -1;
        return;
    default:
        if (param[0] == L'i') m_pendingSwitch = 0;
        else if (param[0] == L'o') m_pendingSwitch = 1;
        return;
    }
}

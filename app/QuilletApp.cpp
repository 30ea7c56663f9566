#include "app/QuilletApp.h"

#include <commctrl.h>

#include <memory>
#include <optional>

#include "app/CommandLineRun.h"
#include "app/Version.h"
#include "convert/ExportRecord.h"
#include "dlgkit/AppServices.h"
#include "dlgkit/VisualManager.h"
#include "ui/QuilletDlg.h"
#include "update/VersionCheck.h"

CQuilletApp theApp;

CQuilletApp::CQuilletApp() : CWinApp(nullptr) {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    m_strVersion = kQuilletVersion;
}

BOOL CQuilletApp::InitInstance() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CWinApp::InitInstance();

    // Read first: a run that nobody watches asks nothing and shows nothing.
    CParseCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    const bool windowless = cmdInfo.m_bQuiet || (!cmdInfo.m_strInput.empty() && !cmdInfo.m_strOutput.empty());
    // Nobody could answer a box on a window station nobody sees.
    const bool quiet = cmdInfo.m_bQuiet || (windowless && !IsWindowStationVisible());

    // The question goes out next; nothing the user can see happens before
    // its answer is in and any notice has been closed.
    PendingVersionCheck versionCheck(quiet ? VersionQuestion::Never : VersionQuestion::UnlessPolicyForbids);

    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(L"Brindlecroft");

    if (windowless) {
        versionCheck.Finish();
        m_nExitCode = RunWithoutWindow({cmdInfo.m_strInput, cmdInfo.m_strOutput, quiet});
    } else {
        RunMainWindow(versionCheck);
    }

    shellManager.reset();
    return FALSE;
}

void CQuilletApp::RunMainWindow(PendingVersionCheck& versionCheck) {
    CQuilletDlg dialog;
    // Built and set up, hidden, while the answer is on its way. It becomes
    // the main window only after the check, so that a notice stays a window
    // of its own, owned by none.
    dialog.PrepareModal();
    versionCheck.Finish();
    // Boxes of their own, like a notice: a run that the SDK stopped left
    // the name of the recording behind. Window-less runs leave them for here.
    TellAboutInterruptedExports();
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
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
        else if (param[0] == L'q') m_bQuiet = true;
        return;
    }
}

#include "app/QuilletApp.h"

#include <commctrl.h>

#include <memory>
#include <optional>

#include "app/CommandLineRun.h"
#include "app/HandOverSlot.h"
#include "app/MachinePolicy.h"
#include "app/Version.h"
#include "convert/ExportRecord.h"
#include "dlgkit/AppServices.h"
#include "dlgkit/VisualManager.h"
#include "ui/QuilletDlg.h"
#include "update/VersionCheck.h"

CQuilletApp theApp;

namespace {
// How long a start keeps trying to hand its recording over (to a window
// that is still starting, or to the next one while one closes) before it
// shows the recording in a window of its own.
constexpr DWORD kHandOverTimeoutMs = 30000;
}  // namespace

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
    // Progress lines are for a script, which a box would stop: -progress
    // makes a run quiet.
    const bool askedQuiet = cmdInfo.m_bQuiet || cmdInfo.m_bProgress;
    const bool windowless = askedQuiet || (!cmdInfo.m_strInput.empty() && !cmdInfo.m_strOutput.empty());
    // Nobody could answer a box on a window station nobody sees.
    const bool quiet = askedQuiet || (windowless && !IsWindowStationVisible());
    // A start for one of many recordings that Explorer starts at once hands
    // its recording to the window of the first and ends: no question to the
    // version service, no SDK.
    std::optional<HandOverSlot> slot;
    if (!windowless && !cmdInfo.m_strConvert.empty()) {
        slot.emplace();
        if (slot->HandOver(cmdInfo.m_strConvert, kHandOverTimeoutMs)) return FALSE;
    }

    // The question goes out next; nothing the user can see happens before
    // its answer is in and any notice has been closed.
    PendingVersionCheck versionCheck(quiet ? VersionQuestion::Never : VersionQuestion::UnlessPolicyForbids);

    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(L"Brindlecroft");

    if (windowless) {
        versionCheck.Finish();
        m_nExitCode = RunWithoutWindow(
            {cmdInfo.m_strInput, cmdInfo.m_strOutput, quiet, cmdInfo.m_bProgress, cmdInfo.m_strStallLimit,
             cmdInfo.m_bParallelGiven, cmdInfo.m_strParallel});
    } else {
        RunMainWindow(versionCheck, slot ? &*slot : nullptr, cmdInfo.m_strConvert);
    }

    shellManager.reset();
    return FALSE;
}

void CQuilletApp::RunMainWindow(PendingVersionCheck& versionCheck, HandOverSlot* slot,
                                const std::wstring& recording) {
    CQuilletDlg dialog;
    // Built and set up, hidden, while the answer is on its way. It becomes
    // the main window only after the check, so that a notice stays a window
    // of its own, owned by none.
    dialog.PrepareModal();
    // Recordings handed over meanwhile wait until the window shows.
    if (slot && slot->Held() && dialog.m_hWnd) {
        dialog.TakeHandOvers();
        slot->Publish(dialog.m_hWnd);
    }
    if (!recording.empty() && dialog.m_hWnd) dialog.AcceptArrival(recording);
    // Its start hides under the version check's wait and the user's choice
    // of recordings.
    dialog.StartSdkHelper(PolicyStallLimitSeconds(), PolicyParallelConversions());
    versionCheck.Finish();
    // Boxes of their own, like a notice: a run that the SDK stopped left
    // the name of the recording behind. Window-less runs leave them for here.
    TellAboutInterruptedExports();
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The window is closed: a later start becomes the next one.
    if (slot) slot->Withdraw();
}

void CParseCommandLineInfo::ParseParam(const wchar_t* param, BOOL bFlag, BOOL) {
    // -j wants a number; a switch after it leaves it without one.
    if (m_pendingSwitch == 4 && bFlag) m_pendingSwitch = -1;
    switch (m_pendingSwitch) {
    case 0:
        m_strInput = param;
        m_pendingSwitch = -1;
        return;
    case 1:
        m_strOutput = param;
        m_pendingSwitch = -1;
        return;
    case 2:
        m_strConvert = param;
        m_pendingSwitch = -1;
        return;
    case 3:
        m_strStallLimit = param;
        m_pendingSwitch = -1;
        return;
    case 4:
        m_strParallel = param;
        m_pendingSwitch = -1;
        return;
    default:
        if (param[0] == L'i') m_pendingSwitch = 0;
        else if (param[0] == L'o') m_pendingSwitch = 1;
        else if (param[0] == L'c') m_pendingSwitch = 2;
        else if (param[0] == L't') m_pendingSwitch = 3;
        else if (param[0] == L'j') {
            m_pendingSwitch = 4;
            m_bParallelGiven = true;
        }
        else if (param[0] == L'q') m_bQuiet = true;
        else if (param[0] == L'p') m_bProgress = true;
        return;
    }
}

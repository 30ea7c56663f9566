#include "dlgkit/Dialog.h"

#include "dlgkit/ControlInit.h"
#include "dlgkit/WinApp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd) return;
    if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd))
        ::OutputDebugStringW(L"DDX_Control: the control is missing or already bound\n");
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // Controls made by the dialog go with its window.
    if (m_hWnd) DestroyWindow();
}

const DLGTEMPLATE* CDialog::LoadTemplate() const {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(m_nIDTemplate), RT_DIALOG);
    if (!resource) return nullptr;
    HGLOBAL loaded = ::LoadResource(module, resource);
    return loaded ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    // Everything but the first message reaches the object through its window
    // procedure; here the dialog only answers "not handled".
    if (message != WM_INITDIALOG) return FALSE;
    auto* pDialog = reinterpret_cast<CDialog*>(lParam);
    if (!pDialog->Attach(hWnd)) return FALSE;
    pDialog->RouteMessagesHere();
    return pDialog->OnInitDialog();
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    if (m_hWnd) return FALSE;
    m_nIDTemplate = nIDTemplate;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    const DLGTEMPLATE* dialogTemplate = LoadTemplate();
    if (!dialogTemplate) return FALSE;
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate,
                                             m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                             &DialogProc, reinterpret_cast<LPARAM>(this));
    return hWnd != nullptr;
}

// Implemented by the window layer: the main window when it belongs to the
// calling thread.
HWND AfxGetMainWndHandleForThread();

HWND CDialog::ModalOwner() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) return ::GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
    HWND main = AfxGetMainWndHandleForThread();
    return main == m_hWnd ? nullptr : main;
}

INT_PTR CDialog::DoModal() {
    if (m_hWnd) return -1;
    const DLGTEMPLATE* dialogTemplate = LoadTemplate();
    if (!dialogTemplate) return -1;

    HWND owner = ModalOwner();
    const bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner) ::EnableWindow(owner, FALSE);

    m_nModalResult = -1;
    m_bContinueModal = true;
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, owner,
                                             &DialogProc, reinterpret_cast<LPARAM>(this));
    if (hWnd) {
        if (m_bContinueModal) {
            ::ShowWindow(hWnd, SW_SHOWNORMAL);
            RunModalLoop();
        }
        if (::IsWindow(hWnd))
            ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    m_bContinueModal = false;
    // The owner comes back before the dialog goes, so that activation
    // returns to it rather than to another program.
    if (disabledOwner) ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == hWnd) ::SetActiveWindow(owner);
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
}

void CDialog::RunModalLoop() {
    HWND hWnd = m_hWnd;
    while (m_bContinueModal && ::IsWindow(hWnd)) {
        MSG msg;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // Leave the quit request for the loop outside.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got == -1) return;
        if (WalkPreTranslateTree(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bContinueModal = false;
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    InitLibraryControls();
    return TRUE;
}

void CDialog::InitLibraryControls() {
    m_containerControls.clear();
    for (const ControlInitRecord& record : ReadControlInitData(AfxGetResourceHandle(), m_nIDTemplate)) {
        if (record.message != kControlInitMessage) continue;
        HWND hWndControl = GetDlgItem(record.controlId);
        if (!hWndControl) continue;
        CWnd* pControl = FromHandlePermanent(hWndControl);
        if (!pControl) {
            std::unique_ptr<CWnd> made = CreateLibraryControl(record);
            if (!made || !made->SubclassWindow(hWndControl)) continue;
            pControl = made.get();
            m_containerControls.push_back(std::move(made));
        }
        ApplyLibraryControlInit(*pControl, record);
    }
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (!m_hWnd) return FALSE;
    const bool keyboard = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    const bool mouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
    if (!keyboard && !mouse) return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

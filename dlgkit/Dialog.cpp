#include "dlgkit/Dialog.h"

#include "dlgkit/Accessible.h"
#include "dlgkit/ControlInit.h"
#include "dlgkit/Dpi.h"
#include "dlgkit/WinApp.h"

#include <utility>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

namespace {
// An icon control keeps the size of its image.
bool IsIconStatic(HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    return ::lstrcmpiW(className, L"Static") == 0 &&
           (::GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

RECT ClientRectFor(const DialogTemplateLayout& layout, SIZE baseUnits) {
    return DialogUnitsToPixels(RECT{0, 0, layout.dialogUnits.cx, layout.dialogUnits.cy}, baseUnits);
}
}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd) return;
    if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd))
        ::OutputDebugStringW(L"DDX_Control: the control is missing or already bound\n");
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_WM_DPICHANGED()
    ON_WM_GETDPISCALEDSIZE()
    ON_WM_SETTINGCHANGE()
    ON_WM_SYSCOLORCHANGE()
    ON_WM_THEMECHANGED()
    ON_WM_GETOBJECT()
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // Controls made by the dialog go with its window.
    if (m_hWnd) DestroyWindow();
    // Only now: the windows answer screen readers until they are gone.
    m_modalApartment.reset();
}

void CDialog::FocusFirstTabStop() {
    if (HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE))
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}

const DLGTEMPLATE* CDialog::LoadTemplate(DWORD* pSize) const {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(m_nIDTemplate), RT_DIALOG);
    if (!resource) return nullptr;
    if (pSize) *pSize = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    return loaded ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    // Everything but the first message reaches the object through its window
    // procedure; here the dialog only answers "not handled".
    if (message != WM_INITDIALOG) return FALSE;
    auto* pDialog = reinterpret_cast<CDialog*>(lParam);
    if (!pDialog->Attach(hWnd)) return FALSE;
    pDialog->m_nDpi = dlgkit::DpiForWindow(hWnd);
    pDialog->RouteMessagesHere();
    const BOOL defaultFocus = pDialog->OnInitDialog();
    if (!pDialog->m_bCreatingHidden) return defaultFocus;
    // A dialog made hidden takes the focus only when it is shown: on Windows
    // the focus would activate it unseen, and keys typed meanwhile would
    // reach it.
    pDialog->m_bFocusWhenShown = defaultFocus;
    return FALSE;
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

BOOL CDialog::CreateModal(bool hidden) {
    m_nModalResult = -1;
    // A screen reader in another process reaches the dialog's controls
    // through COM objects that live on this thread; the
    // apartment lasts from the window's creation to the end of the run.
    m_modalApartment.emplace(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    DWORD size = 0;
    const DLGTEMPLATE* dialogTemplate = LoadTemplate(&size);
    if (!dialogTemplate) return FALSE;
    std::vector<BYTE> hiddenTemplate;
    bool visibleTemplate = false;
    if (hidden) {
        hiddenTemplate = HiddenDialogTemplate(dialogTemplate, size, &visibleTemplate);
        if (hiddenTemplate.empty()) return FALSE;
        dialogTemplate = reinterpret_cast<const DLGTEMPLATE*>(hiddenTemplate.data());
    }

    m_hModalOwner = ModalOwner();
    m_bOwnerDisabled = m_hModalOwner && ::IsWindowEnabled(m_hModalOwner);
    if (m_bOwnerDisabled) ::EnableWindow(m_hModalOwner, FALSE);

    m_bContinueModal = true;
    m_bShowPrepared = visibleTemplate;
    m_bCreatingHidden = hidden;
    const HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, m_hModalOwner,
                                                   &DialogProc, reinterpret_cast<LPARAM>(this));
    m_bCreatingHidden = false;
    return hWnd != nullptr;
}

BOOL CDialog::PrepareModal() {
    if (m_bModalPrepared || m_hWnd) return FALSE;
    m_bModalPrepared = CreateModal(true);
    if (!m_bModalPrepared) FinishModal(nullptr);
    return m_bModalPrepared;
}

INT_PTR CDialog::DoModal() {
    if (!std::exchange(m_bModalPrepared, false)) {
        if (m_hWnd) return -1;
        CreateModal(false);
    }
    HWND hWnd = m_hWnd;
    if (hWnd && m_bContinueModal) {
        ::ShowWindow(hWnd, SW_SHOWNORMAL);
        if (m_bShowPrepared) ::UpdateWindow(hWnd);
        if (std::exchange(m_bFocusWhenShown, false)) FocusFirstTabStop();
        RunModalLoop();
    }
    FinishModal(hWnd);
    return m_nModalResult;
}

void CDialog::FinishModal(HWND hWnd) {
    if (hWnd && ::IsWindow(hWnd))
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    m_bContinueModal = false;
    m_bShowPrepared = false;
    // The owner comes back before the dialog goes, so that activation
    // returns to it rather than to another program.
    HWND owner = std::exchange(m_hModalOwner, nullptr);
    if (std::exchange(m_bOwnerDisabled, false)) ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == hWnd) ::SetActiveWindow(owner);
    if (m_hWnd) DestroyWindow();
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
    dlgkit::DescribeChildControls(m_hWnd);
    UpdateData(FALSE);
    InitLibraryControls();
    return TRUE;
}

LRESULT CDialog::OnGetObject(DWORD dwFlags, LONG lObjectId) {
    const LRESULT answer = dlgkit::AnswerClientObject<dlgkit::AccessibleWindow>(m_hWnd, dwFlags, lObjectId);
    return answer ? answer : Default();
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

UINT CDialog::GetDpi() const { return m_nDpi ? m_nDpi : CWnd::GetDpi(); }

std::optional<DialogTemplateLayout> CDialog::ReadTemplateLayout() const {
    DWORD size = 0;
    const DLGTEMPLATE* dialogTemplate = LoadTemplate(&size);
    return ReadDialogTemplateLayout(dialogTemplate, size);
}

CFont CDialog::MakeFontForDpi(const DialogTemplateLayout& layout, UINT dpi) const {
    LOGFONTW description{};
    ::GetObjectW(GetFont(), sizeof(description), &description);
    // The dialog manager's own rule for the template's point size.
    description.lfHeight = -::MulDiv(layout.pointSize, static_cast<int>(dpi), 72);
    description.lfWidth = 0;
    CFont font;
    font.CreateFontIndirect(&description);
    return font;
}

void CDialog::FitClientArea(const DialogTemplateLayout& layout, SIZE baseUnits) {
    const RECT needed = ClientRectFor(layout, baseUnits);
    CRect client;
    GetClientRect(&client);
    if (client.Width() == needed.right && client.Height() == needed.bottom) return;
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width() + needed.right - client.Width(),
                 window.Height() + needed.bottom - client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDialog::LayOutControls(const DialogTemplateLayout& layout, SIZE baseUnits, HFONT font) {
    HDWP positions = ::BeginDeferWindowPos(static_cast<int>(layout.items.size()));
    HWND child = ::GetWindow(m_hWnd, GW_CHILD);
    for (const DialogItemLayout& item : layout.items) {
        // Controls made later than the template's are not the template's.
        if (!child || ::GetDlgCtrlID(child) != item.id) break;
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        const RECT rect = DialogUnitsToPixels(item.dialogUnits, baseUnits);
        const UINT keepSize = IsIconStatic(child) ? SWP_NOSIZE : 0;
        if (positions)
            positions = ::DeferWindowPos(positions, child, nullptr, rect.left, rect.top, rect.right - rect.left,
                                         rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE | keepSize);
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    if (positions) ::EndDeferWindowPos(positions);
}

void CDialog::OnDpiChanged(UINT nDpi, const RECT* pSuggested) {
    const UINT oldDpi = GetDpi();
    m_nDpi = nDpi;
    if (pSuggested)
        SetWindowPos(nullptr, pSuggested->left, pSuggested->top, pSuggested->right - pSuggested->left,
                     pSuggested->bottom - pSuggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    const auto layout = ReadTemplateLayout();
    CFont font = layout && layout->pointSize ? MakeFontForDpi(*layout, nDpi) : CFont();
    if (font.GetSafeHandle()) {
        const SIZE baseUnits = DialogBaseUnits(font);
        FitClientArea(*layout, baseUnits);
        LayOutControls(*layout, baseUnits, font);
        // The previous font goes only now that no control uses it.
        m_dpiFont = std::move(font);
    }
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (CWnd* control = FromHandlePermanent(child)) control->OnParentDpiChanged(oldDpi, nDpi);
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

BOOL CDialog::OnGetDpiScaledSize(UINT nDpi, SIZE* pSize) {
    const auto layout = ReadTemplateLayout();
    if (!layout || !layout->pointSize || !pSize) return FALSE;
    const CFont font = MakeFontForDpi(*layout, nDpi);
    if (!font.GetSafeHandle()) return FALSE;
    RECT window = ClientRectFor(*layout, DialogBaseUnits(font));
    dlgkit::AdjustWindowRectForDpi(&window, GetStyle(), GetExStyle(), nDpi);
    *pSize = SIZE{window.right - window.left, window.bottom - window.top};
    return TRUE;
}

void CDialog::OnSettingChange(UINT uFlags, const wchar_t*) {
    Default();
    if (uFlags == SPI_SETHIGHCONTRAST) OnAppearanceChanged();
}

void CDialog::OnSysColorChange() {
    Default();
    OnAppearanceChanged();
}

void CDialog::OnThemeChanged() {
    Default();
    OnAppearanceChanged();
}

namespace {
BOOL CALLBACK TellOfSysColorChange(HWND control, LPARAM) {
    ::SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}
}  // namespace

void CDialog::OnAppearanceChanged() {
    // Only top-level windows hear of it; the common controls, a list's
    // header among them, keep copies of the system's colours until told.
    ::EnumChildWindows(m_hWnd, &TellOfSysColorChange, 0);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

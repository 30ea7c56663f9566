#pragma once
// Dialogs built from resource templates, run modally (DoModal) or modeless
// (Create), with control binding and data exchange.
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "comkit/Apartment.h"
#include "dlgkit/DialogTemplate.h"
#include "dlgkit/Wnd.h"

// One exchange between a dialog's members and its controls.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// Binds control nIDC of the dialog to rControl the first time; later
// exchanges find it bound and leave it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modeless: creates the window from the template, owned by pParentWnd
    // (or the parent given at construction). Returns FALSE when no window
    // could be created.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modal: shows the dialog, disables its owner and returns the value
    // passed to EndDialog once the dialog has closed; -1 when it could not
    // be created. Without a parent the thread's main window owns it.
    virtual INT_PTR DoModal();
    // The first half of DoModal, for a dialog that should be ready before it
    // is shown: creates the window (OnInitDialog included) and disables its
    // owner, but leaves it hidden, even where the template says visible.
    // DoModal then shows it and runs it. FALSE when no window was made.
    BOOL PrepareModal();
    // Ends a modal run with nResult; hides a modeless dialog.
    void EndDialog(int nResult);

    // Exchanges data with the controls through DoDataExchange.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Runs when the window and its controls exist: binds the controls
    // (UpdateData(FALSE)) and sets up the library controls of the template.
    // Returns TRUE to put the focus on the first tab stop.
    virtual BOOL OnInitDialog();

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The DPI of the display the dialog is on, kept current as it moves.
    UINT GetDpi() const override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // IDOK: takes the controls' data (UpdateData(TRUE)) and ends with IDOK.
    virtual void OnOK();
    // IDCANCEL (Esc, close box): ends with IDCANCEL.
    virtual void OnCancel();
    // Moved to a display of another scale: takes the suggested window
    // rectangle, lays the controls out once as the template gives them at
    // nDpi (font, positions, sizes), then lets each bound control follow.
    // A rectangle whose client area is not the template's at nDpi (the
    // system scales it in proportion where the window is not asked for its
    // size) keeps its place and gets the template's size.
    void OnDpiChanged(UINT nDpi, const RECT* pSuggested);
    // The window size the template gives at nDpi, which the system then
    // suggests with WM_DPICHANGED.
    BOOL OnGetDpiScaledSize(UINT nDpi, SIZE* pSize);
    // High contrast, the system's colours or the theme changed: the
    // controls take the new colours and everything is drawn again at once.
    virtual void OnAppearanceChanged();
    void OnSettingChange(UINT uFlags, const wchar_t* lpszSection);
    void OnSysColorChange();
    void OnThemeChanged();
    // A screen reader asks what the dialog is: a dialog, named by its
    // caption, whose children are its controls.
    LRESULT OnGetObject(DWORD dwFlags, LONG lObjectId);

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    const DLGTEMPLATE* LoadTemplate(DWORD* pSize = nullptr) const;
    std::optional<DialogTemplateLayout> ReadTemplateLayout() const;
    // The template's font at dpi, in the face the dialog manager chose.
    CFont MakeFontForDpi(const DialogTemplateLayout& layout, UINT dpi) const;
    void FitClientArea(const DialogTemplateLayout& layout, SIZE baseUnits);
    void LayOutControls(const DialogTemplateLayout& layout, SIZE baseUnits, HFONT font);
    HWND ModalOwner() const;
    // Creates the window of a modal run; hidden, the dialog manager does not
    // show it even where the template says visible.
    BOOL CreateModal(bool hidden);
    void RunModalLoop();
    // Hides the dialog, gives its owner back and destroys the window.
    void FinishModal(HWND hWnd);
    // Where the dialog manager puts the focus of a new dialog.
    void FocusFirstTabStop();
    // Applies the template's control-initialisation data; controls it names
    // that have no object yet get one owned by the dialog.
    void InitLibraryControls();

    bool m_bContinueModal = false;
    INT_PTR m_nModalResult = -1;
    // Between CreateModal and the end of DoModal.
    HWND m_hModalOwner = nullptr;
    bool m_bOwnerDisabled = false;
    bool m_bModalPrepared = false;
    // Made hidden from a template that says visible: shown and drawn at once
    // when the run starts, as the dialog manager would have done.
    bool m_bShowPrepared = false;
    // Made hidden: the focus the dialog manager would have set waits for the
    // window to be shown.
    bool m_bCreatingHidden = false;
    bool m_bFocusWhenShown = false;
    std::optional<comkit::ComApartment> m_modalApartment;
    std::vector<std::unique_ptr<CWnd>> m_containerControls;
    UINT m_nDpi = 0;
    // The controls' font once the dialog has changed DPI; until then they
    // share the one the dialog manager made.
    CFont m_dpiFont;
};

// The dialog class the application's own dialogs derive from.
class CDialogEx : public CDialog {
    DECLARE_DYNAMIC(CDialogEx)
public:
    CDialogEx() = default;
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : CDialog(nIDTemplate, pParentWnd) {}
};

#include "convert/ProgressDialog.h"

#include "dlgkit/Accessible.h"
#include "dlgkit/HighContrast.h"
#include "res/resource.h"

IMPLEMENT_DYNAMIC(ProgressDialog, CDialog)

BEGIN_MESSAGE_MAP(ProgressDialog, CDialog)
    ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
    ON_BN_CLICKED(IDC_DONE, OnBnClickedDone)
    ON_BN_CLICKED(IDC_STOP, OnBnClickedStop)
END_MESSAGE_MAP()

ProgressDialog::ProgressDialog(CWnd* pParent) : CDialog(IDD_PROGRESS, pParent), m_pParent(pParent) {}

ProgressDialog::~ProgressDialog() = default;

BOOL ProgressDialog::Create() {
    if (!CDialog::Create(IDD_PROGRESS, m_pParent)) return FALSE;
    m_hWndOwner = ::GetWindow(m_hWnd, GW_OWNER);
    // The window has no caption and the bar no text: both are read with the
    // label's, and "Done" with the label as its description.
    dlgkit::SetAccessibleLabel(m_hWnd, m_fileLabel);
    dlgkit::SetAccessibleLabel(m_progressCtrl, m_fileLabel);
    dlgkit::SetAccessibleDescription(m_doneButton, m_fileLabel);
    return TRUE;
}

void ProgressDialog::Close() {
    if (m_pParent) DestroyWindow();
    else Default();
}

void ProgressDialog::UpdateProgress(const std::wstring& fileName, uint64_t total, uint64_t done) {
    // Nothing to do counts as done (and keeps 0/0 out of the arithmetic).
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    m_progressCtrl.SetPosDrawnLater(static_cast<int>(share * 100));
    ShowConverting(fileName);
    if (share == 1.0) EndBatch(L"Conversion complete");
}

void ProgressDialog::ShowRecording(size_t number, size_t total) {
    m_countLabel.SetWindowText(L"Recording " + std::to_wstring(number) + L" of " + std::to_wstring(total));
}

void ProgressDialog::ShowConverting(const std::wstring& fileName) {
    m_fileLabel.SetWindowText(L"Converting: " + fileName);
}

void ProgressDialog::ShowCounts(size_t done, size_t underWay, size_t total) {
    m_countLabel.SetWindowText(std::to_wstring(done) + L" of " + std::to_wstring(total) + L" done, " +
                               std::to_wstring(underWay) + L" under way");
}

void ProgressDialog::ShowPosition(int percent) { m_progressCtrl.SetPosDrawnLater(percent); }

void ProgressDialog::ShowStopped() { EndBatch(L"Conversion stopped"); }

void ProgressDialog::EndBatch(const wchar_t* text) {
    m_fileLabel.SetWindowText(text);
    m_doneButton.EnableWindow(TRUE);
    // Done first: a Stop with the focus would lose it to nothing.
    AnnounceCompletion();
    m_stopButton.EnableWindow(FALSE);
}

void ProgressDialog::AnnounceCompletion() {
    // Every screen reader speaks the control that takes the focus, with its
    // description: "Done, button, Conversion complete". A window the user
    // has left keeps the focus where it is.
    if (::GetForegroundWindow() != m_hWnd) return;
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_doneButton.m_hWnd), TRUE);
}

BOOL ProgressDialog::OnInitDialog() {
    const BOOL focusDefault = CDialog::OnInitDialog();
    ButtonsFollowHighContrast();
    return focusDefault;
}

void ProgressDialog::OnAppearanceChanged() {
    ButtonsFollowHighContrast();
    CDialog::OnAppearanceChanged();
}

void ProgressDialog::ButtonsFollowHighContrast() {
    const bool plain = dlgkit::IsHighContrastOn();
    if (plain == m_bButtonsPlain) return;
    for (HWND button : {m_stopButton.m_hWnd, m_doneButton.m_hWnd}) dlgkit::DrawWithoutVisualStyle(button, plain);
    m_bButtonsPlain = plain;
}

void ProgressDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS_BAR, m_progressCtrl);
    DDX_Control(pDX, IDC_DONE, m_doneButton);
    DDX_Control(pDX, IDC_FILE_LABEL, m_fileLabel);
    DDX_Control(pDX, IDC_STOP, m_stopButton);
    DDX_Control(pDX, IDC_RECORDING_COUNT, m_countLabel);
    m_doneButton.EnableWindow(FALSE);
}

void ProgressDialog::OnBnClickedDone() { Close(); }

void ProgressDialog::OnBnClickedStop() {
    // Pressed once: the batch has been told.
    m_stopButton.EnableWindow(FALSE);
    if (m_hWndOwner && ::IsWindow(m_hWndOwner))
        ::SendMessageW(m_hWndOwner, kProgressDialogStopMessage, 0, reinterpret_cast<LPARAM>(this));
}

void ProgressDialog::OnBnClickedCancel() {
    CDialog::OnCancel();
    Close();
}

void ProgressDialog::PostNcDestroy() {
    if (!m_pParent) return;
    if (m_hWndOwner && ::IsWindow(m_hWndOwner))
        ::SendMessageW(m_hWndOwner, kProgressDialogGoneMessage, 0, reinterpret_cast<LPARAM>(this));
    delete this;
}

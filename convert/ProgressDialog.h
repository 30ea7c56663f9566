#pragma once
// The small modeless window of a batch conversion: a bar, the name of the
// file being converted and a "Done" button enabled once the batch is over.
#include <cstdint>
#include <string>

#include "convert/PacedProgressCtrl.h"
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"

// Sent (synchronously) to the owner's window when a progress dialog's window
// has been destroyed, just before the object deletes itself; the dialog
// pointer comes with it. Whoever keeps a pointer to the dialog clears it
// here, so that nothing reaches the dialog once it is gone. Owners map it
// with ON_PROGRESS_DIALOG_GONE(handler), handler: void (ProgressDialog*).
constexpr UINT kProgressDialogGoneMessage = WM_APP + 0x0130;

class ProgressDialog : public CDialog {
    DECLARE_DYNAMIC(ProgressDialog)
public:
    // pParent owns the window; a non-null parent makes the object delete
    // itself when its window is destroyed.
    explicit ProgressDialog(CWnd* pParent);
    ~ProgressDialog() override;

    // Creates the hidden modeless window; the caller shows it.
    virtual BOOL Create();
    // Ends the dialog: destroys a modeless window.
    virtual void Close();

    // The bar at done/total percent (truncated) and "Converting: " with the
    // name; at done == total, "Conversion complete" and "Done" enabled
    // (and focused, when the dialog is the active window).
    // Callable from any thread: it only sends messages to the controls. The
    // bar takes its new position at once and shows it a frame later.
    void UpdateProgress(const std::wstring& fileName, uint64_t total, uint64_t done);

    CWnd* m_pParent;
    PacedProgressCtrl m_progressCtrl;
    CButton m_doneButton;
    CStatic m_fileLabel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    void OnBnClickedCancel();
    void OnBnClickedDone();

    DECLARE_MESSAGE_MAP()

private:
    // Tells a screen reader that the batch is over: the focus goes to
    // "Done" while the dialog is the active window.
    void AnnounceCompletion();

    HWND m_hWndOwner = nullptr;
};

namespace dlgkit::dispatch {
template <auto Fn>
BOOL ProgressDialogGone(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(reinterpret_cast<ProgressDialog*>(l));
    *r = 0;
    return TRUE;
}
}  // namespace dlgkit::dispatch

#define ON_PROGRESS_DIALOG_GONE(fn) DLGKIT_ENTRY(kProgressDialogGoneMessage, fn, ProgressDialogGone)

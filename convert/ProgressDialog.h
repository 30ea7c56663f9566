#pragma once
// The small modeless window of a batch conversion: which recording of how
// many, a bar, the name of the file being converted, a "Stop" button while
// the batch runs and a "Done" button enabled once it is over.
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
// Sent (synchronously) to the owner's window when the user presses "Stop";
// the dialog pointer comes with it. Owners map it with
// ON_PROGRESS_DIALOG_STOP(handler), handler: void (ProgressDialog*).
constexpr UINT kProgressDialogStopMessage = WM_APP + 0x0131;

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
    // "Recording 3 of 12" above the bar. Callable from any thread.
    void ShowRecording(size_t number, size_t total);
    // Where several recordings convert at once: "Converting: " with the name
    // of one under way, and "3 of 12 done, 2 under way" above the bar.
    // Callable from any thread.
    void ShowConverting(const std::wstring& fileName);
    void ShowCounts(size_t done, size_t underWay, size_t total);
    // The bar at percent, drawn a frame later. User-interface thread.
    void ShowPosition(int percent);
    // The batch was stopped before its end: the bar stays where it is, the
    // label says so and "Done" is enabled.
    void ShowStopped();

    CWnd* m_pParent;
    PacedProgressCtrl m_progressCtrl;
    CButton m_doneButton;
    CStatic m_fileLabel;
    CButton m_stopButton;
    CStatic m_countLabel;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    // In high contrast the buttons leave the visual style, whose colours
    // ignore the scheme.
    void OnAppearanceChanged() override;
    void OnBnClickedCancel();
    void OnBnClickedDone();
    void OnBnClickedStop();

    DECLARE_MESSAGE_MAP()

private:
    // Tells a screen reader that the batch is over: the focus goes to
    // "Done" while the dialog is the active window.
    void AnnounceCompletion();
    // The batch is over, complete or stopped.
    void EndBatch(const wchar_t* text);

    void ButtonsFollowHighContrast();

    HWND m_hWndOwner = nullptr;
    bool m_bButtonsPlain = false;
};

namespace dlgkit::dispatch {
template <auto Fn>
BOOL ProgressDialogPointer(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(reinterpret_cast<ProgressDialog*>(l));
    *r = 0;
    return TRUE;
}
}  // namespace dlgkit::dispatch

#define ON_PROGRESS_DIALOG_GONE(fn) DLGKIT_ENTRY(kProgressDialogGoneMessage, fn, ProgressDialogPointer)
#define ON_PROGRESS_DIALOG_STOP(fn) DLGKIT_ENTRY(kProgressDialogStopMessage, fn, ProgressDialogPointer)

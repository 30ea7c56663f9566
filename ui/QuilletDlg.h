#pragma once
// The main window: the source and converted-files lists, the buttons, the
// two links and the gradient background.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comkit/Apartment.h"
#include "convert/FileRecords.h"
#include "convert/ExportPool.h"
#include "convert/ProgressDialog.h"
#include "convert/SdkHelper.h"
#include "convert/StopRequest.h"
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"
#include "dlgkit/Gdi.h"
#include "dlgkit/MFCButton.h"
#include "ui/DropListBox.h"
#include "ui/DropTarget.h"
#include "ui/DroppedData.h"
#include "ui/HyperLink.h"
#include "ui/TaskbarButton.h"

constexpr UINT_PTR kProgressTimerId = 1004;
constexpr UINT kProgressTimerPeriod = 750;  // milliseconds
// Recordings handed over by later starts are gathered until none has come
// for this long; Explorer starts one Quillet per selected recording.
constexpr UINT_PTR kArrivalTimerId = 1005;
constexpr UINT kArrivalQuietPeriod = 500;  // milliseconds

// Shown when the user tries to change the lists or close the window while a
// batch runs.
constexpr const wchar_t* kBatchRunningMessage =
    L"A conversion is running. Please wait until it is complete.";
constexpr const wchar_t* kTooManyFilesMessage = L"Maximum 75 files can be added at one time.";
constexpr const wchar_t* kNothingToPasteMessage = L"The clipboard holds no DSS or DS2 recordings.";
constexpr const wchar_t* kUnusableNamesMessage =
    L"These received files were not saved, because their names cannot be used for files on this computer:";
// Followed by the folder and a colon.
constexpr const wchar_t* kNotSavedMessage = L"These received files could not be saved in ";
constexpr const wchar_t* kReadOnlyWarning =
    L"The application cannot convert because one or more of your files is in a read-only location such as a "
    L"CD-ROM. Please move your file(s) to a writable location (for example a new folder on your Desktop) before "
    L"converting them.";

// The worker's calls into the window, sent (synchronously) to the main
// dialog so that they run on the user-interface thread.
constexpr UINT kBatchProgressMessage = WM_APP + 0x0140;
constexpr UINT kBatchFinishedMessage = WM_APP + 0x0141;  // wParam: stopped before its end
constexpr UINT kBatchPositionMessage = WM_APP + 0x0142;  // wParam: the bar's position
constexpr UINT kBatchFailureMessage = WM_APP + 0x0143;
// Stored as the creep target once the SDK's reports move the bar: the timer
// then leaves it alone.
constexpr LONG kNoCreep = -1;

// What the worker reports as a file starts.
struct BatchProgress {
    std::wstring fileName;
    uint64_t total = 0;
    uint64_t done = 0;
    int position = 0;  // the bar's
    // Where several convert at once: how many are under way, done being
    // those ended, and fileName one of those under way.
    size_t underWay = 0;
    bool several = false;
};

using SourceFileList = std::list<std::unique_ptr<SourceFile>>;
using OutputFileList = std::list<std::unique_ptr<OutputFile>>;

// The bar position the timer may creep to while file index of total
// converts: the share done after it, less 5; 95 where that is negative.
LONG CreepTarget(size_t index, size_t total);

// The batch worker: converts every source in list order, appends one output
// record per source, then finishes the batch on the dialog (a CQuilletDlg).
void ConvertBatch(const SourceFileList* sources, OutputFileList* outputs, void* dialog);

// The background shade the link labels sit on.
constexpr COLORREF kLinkBackground = RGB(135, 206, 250);

class CQuilletDlg : public CDialogEx, private DropReceiver {
public:
    // The parent is not used: the main window has none.
    explicit CQuilletDlg(CWnd* pParent = nullptr);
    ~CQuilletDlg() override;

    BOOL OnInitDialog() override;

    // The file lists (QuilletDlgFiles.cpp).
    bool IsSourceListed(const std::wstring& path) const;
    void AddSourceFile(const std::wstring& path);
    void AppendSourceFile(const std::wstring& path);
    void ClearSourceFiles();
    void RefreshSourceList();
    void ClearOutputFiles();
    void UpdateStartButton();

    // Drops and the clipboard (QuilletDlgDrops.cpp), one way in for all:
    // the names of a WM_DROPFILES, and the data of an OLE drop or a paste.
    void AdmitDroppedNames(const std::vector<std::wstring>& names);
    bool HoldsAdmissible(IDataObject* data) override;
    void AdmitData(IDataObject* data) override;
    // Ctrl+V and Shift+Insert anywhere in the window paste.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Recordings handed over by other starts (QuilletDlgHandOver.cpp). A
    // window takes them only once told to; each is checked as a drop is,
    // gathered until the arrivals pause, and converted in batches of at
    // most kMaxFilesPerDrop, one after the other.
    void TakeHandOvers() { m_bTakesHandOvers = true; }
    bool TakesHandOvers() const { return m_bTakesHandOvers; }
    void AcceptArrival(const std::wstring& path);
    const std::vector<std::wstring>& PendingArrivals() const { return m_arrivals; }

    // The batch (QuilletDlgBatch.cpp). The worker thread calls these; each
    // runs its work on the user-interface thread and returns after it.
    void ReportProgress(const std::wstring& fileName, uint64_t total, uint64_t done, int position);
    // Several at once: the recording the label names, how many are done and
    // under way, and the bar.
    void ReportCounts(const std::wstring& fileName, size_t done, size_t underWay, size_t total, int position);
    // The bar (and the taskbar button) at least at percent.
    void ReportPosition(int percent);
    // A recording of the batch has failed.
    void ReportFailure();
    // stopped: the batch ended before its last recording, told to stop.
    void FinishBatch(bool stopped = false);
    // The progress dialog's Stop: the export under way is cancelled, no
    // further recording starts and recordings handed over meanwhile are
    // dropped. User-interface thread.
    void StopBatch();
    // From the start of a batch until its results are listed; the lists
    // belong to the worker then. User-interface thread only.
    bool IsBatchRunning() const { return m_bBatchRunning; }
    // Starts the first SDK helper ahead of the first batch, so that its
    // start is not part of the first file, and sets how many recordings a
    // batch converts at once. Not while a batch runs.
    void StartSdkHelper(DWORD stallLimitSeconds, size_t parallelConversions = 1);

    // The running batch's stop, passed to the helpers; cleared as a batch
    // starts.
    StopRequest m_batchStop;
    // Every batch of the window converts through them; a batch's worker has
    // them to itself.
    HelperPool m_helpers;
    TaskbarButton m_taskbar;

    // Read by the progress timer, written by the batch worker.
    std::atomic<LONG> m_nProgressTarget;
    SourceFileList m_sourceFiles;
    OutputFileList m_outputFiles;
    CDropListBox m_sourceList;
    CListCtrl m_outputList;
    CBitmap m_background;
    // The progress dialog of the latest batch while its window exists; the
    // dialog deletes itself and clears this through OnProgressDialogGone.
    ProgressDialog* m_pProgressDlg;
    HICON m_hIcon;
    CHyperLink m_makerLink;
    CHyperLink m_otherProductsLink;
    CMFCButton m_openButton;
    CMFCButton m_webButton;
    CMFCButton m_helpButton;
    CButton m_startButton;
    CStatic m_dropCaption;
    CStatic m_convertedCaption;
    // OLE for the window's drop target and the clipboard, from OnInitDialog
    // to OnDestroy; the registration goes first.
    std::optional<comkit::OleApartment> m_oleApartment;
    DropTargetRegistration m_dropTarget;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnDestroy();
    void OnBnClickedWeb();
    void OnBnClickedShowHelp();
    void OnProgressDialogGone(ProgressDialog* pDialog);
    // The icons follow the scale too.
    void OnDpiChanged(UINT nDpi, const RECT* pSuggested);

    // The file lists (QuilletDlgFiles.cpp).
    void OnBnClickedOpen();
    void OnBnClickedClear();
    void OnPaste();

    // The batch (QuilletDlgBatch.cpp).
    void OnStartConversion();
    void OnTimer(UINT_PTR nIDEvent);
    void PumpMessages();
    void OnBatchProgress(const BatchProgress& progress);
    void OnBatchPosition(int percent);
    void OnBatchFailure();
    void OnBatchFinished(bool stopped);
    void OnProgressDialogStop(ProgressDialog* pDialog);
    // Esc, Alt+F4 and the close box: refused while a batch runs or
    // recordings handed over wait for theirs; once the batch is stopped the
    // window goes at once and Quillet ends with the batch.
    void OnCancel() override;

    // The keyboard (QuilletDlgKeyboard.cpp): a list with the focus shows a
    // frame.
    void OnListCustomDraw(NMHDR* pNotify, LRESULT* pResult);

    // A hand-over (QuilletDlgHandOver.cpp): TRUE when this window dealt with
    // it, taken or refused; FALSE when it takes none (any more).
    BOOL OnCopyData(CWnd* pWnd, const COPYDATASTRUCT* pData);
    void OnListFocusChanged(NMHDR* pNotify, LRESULT* pResult);

    // High contrast (QuilletDlgHighContrast.cpp): the lists take the
    // system's colours anew before everything is drawn again.
    void OnAppearanceChanged() override;

    DECLARE_MESSAGE_MAP()

private:
    void InsertListColumns(CListCtrl& list);
    static void InsertRow(CListCtrl& list, const BaseFile& record);
    // A row per record, in list order. The view stops drawing meanwhile:
    // otherwise it repaints after each sorted insert, which held the window
    // for 0.6 s at 75 rows.
    template <class Iterator>
    static void InsertRows(CListCtrl& list, Iterator first, Iterator last) {
        list.SetRedraw(FALSE);
        for (; first != last; ++first) InsertRow(list, **first);
        list.SetRedraw(TRUE);
        list.Invalidate();
    }
    template <class Records>
    static void InsertRows(CListCtrl& list, const Records& records) {
        InsertRows(list, records.begin(), records.end());
    }
    // Drops (QuilletDlgDrops.cpp).
    bool RefusedWhileBatchRuns();
    bool RefusedOverLimit(size_t count);
    void ReplaceSourceFiles(const std::vector<std::wstring>& paths);
    void AdmitVirtualFiles(IDataObject* data, const std::vector<VirtualFile>& files);
    bool AllSourcesWritable() const;
    // Start Conversion's work; a batch of arrivals that follows another
    // adds its rows to the converted-files list instead of replacing them.
    void StartBatch(bool addToOutputs);
    // Hand-overs (QuilletDlgHandOver.cpp).
    void OnArrivalTimer();
    void StartArrivalBatch();
    // The bar's position moves on to percent, and the taskbar button's with
    // it; false when the bar is there already.
    bool MoveBarPosition(int percent);
    // Open, Clear and Start Conversion are off while a batch runs.
    void EnableListButtons(BOOL bEnable);
    void AddAboutMenuItem();
    // The big and the small icon, each made from the image of icon 128 best
    // suited to its size at the window's DPI.
    void SetIconsForDpi();
    // In high contrast: the background in the system's face colour instead
    // of the bitmap, the captions and links in the system's text colours.
    BOOL EraseWithSystemColors(CDC* pDC);
    HBRUSH SystemColorsCtlColor(CDC* pDC, int nCtlId, HBRUSH hBase);
    // The lists in the system's window colour; in high contrast the lists
    // and Start Conversion without a visual style, which may have colours
    // of its own.
    void StyledControlsFollowHighContrast();

    // Own the icons m_hIcon and the small icon are.
    CIcon m_bigIcon;
    CIcon m_smallIcon;
    // The one brush behind the link labels, made when first needed.
    CBrush m_linkBackgroundBrush;
    bool m_bBatchRunning = false;
    // Where the batch's bar stands, also while its dialog is closed.
    int m_nBarPosition = 0;
    bool m_bCloseWhenBatchEnds = false;
    // Output records listed before the running batch began.
    size_t m_nListedOutputs = 0;
    // Hand-overs: taken at all, waiting for a batch, and whether the next
    // batch of them continues the one before.
    bool m_bTakesHandOvers = false;
    std::vector<std::wstring> m_arrivals;
    bool m_bArrivalsContinue = false;
    // The lists and Start Conversion are drawn without a visual style (high
    // contrast).
    bool m_bStyledControlsPlain = false;
};

namespace dlgkit::dispatch {
template <auto Fn>
BOOL BatchProgressMessage(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(*reinterpret_cast<const BatchProgress*>(l));
    *r = 0;
    return TRUE;
}
template <auto Fn>
BOOL BatchPositionMessage(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<int>(w));
    *r = 0;
    return TRUE;
}
template <auto Fn>
BOOL BatchFinishedMessage(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(w != 0);
    *r = 0;
    return TRUE;
}
}  // namespace dlgkit::dispatch

#define ON_BATCH_PROGRESS(fn) DLGKIT_ENTRY(kBatchProgressMessage, fn, BatchProgressMessage)
#define ON_BATCH_FINISHED(fn) DLGKIT_ENTRY(kBatchFinishedMessage, fn, BatchFinishedMessage)
#define ON_BATCH_POSITION(fn) DLGKIT_ENTRY(kBatchPositionMessage, fn, BatchPositionMessage)
#define ON_BATCH_FAILURE(fn) DLGKIT_ENTRY(kBatchFailureMessage, fn, Void)

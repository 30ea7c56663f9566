#pragma once
// The main window: the source and converted-files lists, the buttons, the
// two links and the gradient background.
#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "convert/FileRecords.h"
#include "convert/ProgressDialog.h"
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"
#include "dlgkit/Gdi.h"
#include "dlgkit/MFCButton.h"
#include "ui/DropListBox.h"
#include "ui/HyperLink.h"

constexpr UINT_PTR kProgressTimerId = 1004;
constexpr UINT kProgressTimerPeriod = 750;  // milliseconds

// The background shade the link labels sit on.
constexpr COLORREF kLinkBackground = RGB(135, 206, 250);

class CQuilletDlg : public CDialogEx {
public:
    // The parent is not used: the main window has none.
    explicit CQuilletDlg(CWnd* pParent = nullptr);
    ~CQuilletDlg() override;

    BOOL OnInitDialog() override;

    // The file lists (QuilletDlgFiles.cpp).
    void UpdateStartButton();

    // Read by the progress timer, written by the batch worker.
    std::atomic<LONG> m_nProgressTarget;
    std::list<std::unique_ptr<SourceFile>> m_sourceFiles;
    std::list<std::unique_ptr<OutputFile>> m_outputFiles;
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

    // The file lists (QuilletDlgFiles.cpp).
    void OnBnClickedOpen();
    void OnBnClickedClear();

    // The batch (QuilletDlgBatch.cpp).
    void OnStartConversion();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    void InsertListColumns(CListCtrl& list);
    void AddAboutMenuItem();

    // The one brush behind the link labels, made when first needed.
    CBrush m_linkBackgroundBrush;
};

/*
 * Sets up the main dialog, paints it and takes it down. OnInitDialog relies on the base class to
 * attach the controls through DoDataExchange, then prepares menu, icons and lists, and finally
 * starts OLE and registers the drop target; OnDestroy revokes that registration before it leaves
 * OLE. Painting takes one of two ways: normally a stretched bitmap lies behind transparent
 * captions, while in high contrast the background and the static texts go to the system-colour
 * methods. SetIconsForDpi runs at the start and again whenever the DPI changes.
 */
#include "ui/QuilletDlg.h"

#include <shellapi.h>

#include "app/Settings.h"
#include "dlgkit/Accessible.h"
#include "dlgkit/Dpi.h"
#include "dlgkit/HighContrast.h"
#include "dlgkit/WinApp.h"
#include "res/resource.h"
#include "ui/HelpDSSDlg.h"

namespace {
// Lets a message from a process of lower integrity level (a non-elevated
// shell dropping files on an elevated Quillet) reach the window.
constexpr UINT kCopyGlobalDataMessage = 0x0049;

// Column widths at 96 DPI.
constexpr int kNameColumnWidth = 225;
constexpr int kSizeColumnWidth = 80;

HICON LoadMainIcon(int metric, UINT dpi) {
    return dlgkit::LoadIconForSize(AfxGetResourceHandle(), IDR_MAINFRAME, dlgkit::SystemMetricForDpi(metric, dpi));
}

// With a buffer size of 0, LoadStringW copies nothing and stores a pointer to the resource itself.
// That text need not end in a null, so the returned length decides where the string stops. A
// missing string gives an empty one.
std::wstring LoadResourceString(UINT id) {
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}
}  // namespace

BEGIN_MESSAGE_MAP(CQuilletDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_COPYDATA()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDOK, OnStartConversion)
    ON_BN_CLICKED(IDC_OPEN, OnBnClickedOpen)
    ON_BN_CLICKED(IDC_WEB, OnBnClickedWeb)
    ON_BN_CLICKED(IDC_HELP_BUTTON, OnBnClickedShowHelp)
    ON_BN_CLICKED(IDC_CLEAR, OnBnClickedClear)
    ON_PROGRESS_DIALOG_GONE(OnProgressDialogGone)
    ON_BATCH_PROGRESS(OnBatchProgress)
    ON_BATCH_FINISHED(OnBatchFinished)
    ON_BATCH_POSITION(OnBatchPosition)
    ON_BATCH_FAILURE(OnBatchFailure)
    ON_PROGRESS_DIALOG_STOP(OnProgressDialogStop)
    ON_WM_DPICHANGED()
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_SOURCE_LIST, OnListCustomDraw)
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_OUTPUT_LIST, OnListCustomDraw)
    ON_NOTIFY(NM_SETFOCUS, IDC_SOURCE_LIST, OnListFocusChanged)
    ON_NOTIFY(NM_SETFOCUS, IDC_OUTPUT_LIST, OnListFocusChanged)
    ON_NOTIFY(NM_KILLFOCUS, IDC_SOURCE_LIST, OnListFocusChanged)
    ON_NOTIFY(NM_KILLFOCUS, IDC_OUTPUT_LIST, OnListFocusChanged)
END_MESSAGE_MAP()

CQuilletDlg::CQuilletDlg(CWnd*)
    : CDialogEx(IDD_QUILLET_DIALOG, nullptr),
      m_nProgressTarget(0),
      m_pProgressDlg(nullptr),
      m_bigIcon(LoadMainIcon(SM_CXICON, dlgkit::SystemDpi())) {
    // Only borrowed: m_bigIcon owns the handle. The system's DPI is used at first because there is
    // no window yet to ask for its own.
    m_hIcon = m_bigIcon;
}

CQuilletDlg::~CQuilletDlg() {
    // The window goes before the icons and brush it shows.
    if (m_hWnd) DestroyWindow();
    m_sourceFiles.clear();
    m_outputFiles.clear();
}

void CQuilletDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SOURCE_LIST, m_sourceList);
    DDX_Control(pDX, IDC_OUTPUT_LIST, m_outputList);
    DDX_Control(pDX, IDC_MAKER_LINK, m_makerLink);
    DDX_Control(pDX, IDC_OTHER_PRODUCTS_LINK, m_otherProductsLink);
    DDX_Control(pDX, IDC_OPEN, m_openButton);
    DDX_Control(pDX, IDC_WEB, m_webButton);
    DDX_Control(pDX, IDC_HELP_BUTTON, m_helpButton);
    DDX_Control(pDX, IDOK, m_startButton);
    DDX_Control(pDX, IDC_DROP_CAPTION, m_dropCaption);
    DDX_Control(pDX, IDC_CONVERTED_CAPTION, m_convertedCaption);
    // The links are set up after they are attached, because attaching resets the underline mode
    // and, where no address is set, takes the label's text as one.
    for (CHyperLink* link : {&m_makerLink, &m_otherProductsLink}) {
        link->SetUnderlineMode(CHyperLink::UnderlineAlways);
        link->SetUrl(kMakerHomePageUrl);
    }
}

void CQuilletDlg::AddAboutMenuItem() {
    HMENU systemMenu = GetSystemMenu(FALSE);
    if (!systemMenu) return;
    const std::wstring about = LoadResourceString(IDS_ABOUTBOX);
    // Checked before anything is appended, so that a missing text does not leave a lone separator
    // in the menu.
    if (about.empty()) return;
    ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
}

// The new pair is made in local objects and handed to the window first. The old icons must live
// until then, because the window still shows them.
void CQuilletDlg::SetIconsForDpi() {
    const UINT dpi = GetDpi();
    CIcon bigIcon(LoadMainIcon(SM_CXICON, dpi));
    CIcon smallIcon(LoadMainIcon(SM_CXSMICON, dpi));
    SetIcon(bigIcon, TRUE);
    SetIcon(smallIcon, FALSE);
    // The window has let go of the previous pair.
    m_bigIcon = std::move(bigIcon);
    m_smallIcon = std::move(smallIcon);
    // The handle held until now belonged to the previous big icon, so it has to be replaced along
    // with it.
    m_hIcon = m_bigIcon;
}

// The widths are given for 96 DPI and scaled to the window's, so the name column takes 450 pixels
// at 192 DPI.
void CQuilletDlg::InsertListColumns(CListCtrl& list) {
    const UINT dpi = GetDpi();
    list.InsertColumn(0, L"File name", LVCFMT_LEFT, dlgkit::ScaleForDpi(kNameColumnWidth, dpi));
    list.InsertColumn(1, L"Size (MB)", LVCFMT_CENTER, dlgkit::ScaleForDpi(kSizeColumnWidth, dpi));
}

BOOL CQuilletDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    AddAboutMenuItem();
    SetIconsForDpi();

    InsertListColumns(m_sourceList);
    m_sourceList.m_pOwner = this;
    InsertListColumns(m_outputList);
    // Opened in high contrast: the controls may hold colours from before it.
    if (dlgkit::IsHighContrastOn()) OnAppearanceChanged();
    // Each caption stands after its list in the tab order, where a screen
    // reader does not look for a list's name.
    dlgkit::SetAccessibleLabel(m_sourceList, m_dropCaption);
    dlgkit::SetAccessibleLabel(m_outputList, m_convertedCaption);
    UpdateStartButton();

    // A background that is already loaded is kept.
    if (!m_background.GetSafeHandle()) m_background.LoadBitmap(IDB_BACKGROUND);

    // OLE drops take precedence over WM_DROPFILES, which still comes from a
    // shell of lower integrity level (OLE does not cross that line).
    m_oleApartment.emplace();
    // Registering a drop target needs OLE to be running on this thread, hence after the apartment
    // is entered.
    m_dropTarget.Register(m_hWnd, this);
    // The filter applies to the whole process. WM_COPYDATA is let through for hand-overs as well,
    // which may come from a start at a lower integrity level.
    for (UINT message : {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), kCopyGlobalDataMessage})
        ::ChangeWindowMessageFilter(message, MSGFLT_ADD);
    return TRUE;
}

void CQuilletDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing: dragging the caption sends 0xF012, which stands for SC_MOVE, 0xF010.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CDialogEx about(IDD_ABOUTBOX, this);
        about.DoModal();
        return;
    }
    CDialogEx::OnSysCommand(nID, lParam);
}

void CQuilletDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()));
    CRect client;
    GetClientRect(&client);
    const int size = dlgkit::SystemMetricForDpi(SM_CXICON, GetDpi());
    // Centres the icon, rounding up when the space left over is odd: a client width of 37 with an
    // icon of 32 gives (37 - 32 + 1) / 2 = 3.
    const int x = (client.Width() - size + 1) / 2;
    const int y = (client.Height() - size + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon, size);
}

HCURSOR CQuilletDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// The base class goes first, and its brush is the answer for whatever is not treated specially
// here. The captions get no background of their own, which lets the bitmap show through.
HBRUSH CQuilletDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_STATIC || !pWnd) return base;
    if (dlgkit::IsHighContrastOn()) return SystemColorsCtlColor(pDC, pWnd->GetDlgCtrlID(), base);
    switch (pWnd->GetDlgCtrlID()) {
    case IDC_DROP_CAPTION:
    case IDC_CONVERTED_CAPTION:
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDC_MAKER_LINK:
    case IDC_OTHER_PRODUCTS_LINK:
        pDC->SetBkColor(kLinkBackground);
        // Kept as a member because the control paints with the brush after this method has
        // returned, and one brush then serves every later request.
        if (!m_linkBackgroundBrush.GetSafeHandle()) m_linkBackgroundBrush.CreateSolidBrush(kLinkBackground);
        return m_linkBackgroundBrush;
    default:
        return base;
    }
}

// Returns TRUE even when there is no bitmap or no memory context, so the default erasing does not
// step in.
BOOL CQuilletDlg::OnEraseBkgnd(CDC* pDC) {
    if (dlgkit::IsHighContrastOn()) return EraseWithSystemColors(pDC);
    if (!m_background.GetSafeHandle()) return TRUE;
    CRect client;
    GetClientRect(&client);
    CDC memory;
    if (!memory.CreateCompatibleDC(pDC)) return TRUE;
    const HGDIOBJ previous = memory.SelectObject(m_background);
    BITMAP info{};
    m_background.GetBitmap(&info);
    // The default mode ANDs away the rows and columns a shrink drops, which
    // leaves dark specks in a colour picture.
    const int previousMode = ::SetStretchBltMode(pDC->GetSafeHdc(), COLORONCOLOR);
    pDC->StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight,
                    SRCCOPY);
    ::SetStretchBltMode(pDC->GetSafeHdc(), previousMode);
    // The bitmap has to leave the memory context before that goes away: it can be selected into
    // only one context at a time, and the next erase selects it again.
    memory.SelectObject(previous);
    return TRUE;
}

void CQuilletDlg::OnDestroy() {
    // Leaving OLE may answer messages: a hand-over now would be lost.
    m_bTakesHandOvers = false;
    // The registration is revoked while OLE is still running; resetting the apartment first would
    // take away what the revocation needs.
    m_dropTarget.Revoke();
    m_taskbar.Detach();
    m_oleApartment.reset();
    m_linkBackgroundBrush.DeleteObject();
    CDialogEx::OnDestroy();
}

void CQuilletDlg::OnBnClickedWeb() {
    ::ShellExecuteW(nullptr, L"open", kProductWebPageUrl, nullptr, nullptr, SW_SHOW);
}

void CQuilletDlg::OnBnClickedShowHelp() {
    HelpDSSDlg help;
    help.DoModal();
}

void CQuilletDlg::OnDpiChanged(UINT nDpi, const RECT* pSuggested) {
    CDialogEx::OnDpiChanged(nDpi, pSuggested);
    SetIconsForDpi();
}

void CQuilletDlg::OnProgressDialogGone(ProgressDialog* pDialog) {
    // A dialog may report its end after a newer one has taken its place; the comparison keeps the
    // newer dialog's pointer from being cleared.
    if (m_pProgressDlg == pDialog) m_pProgressDlg = nullptr;
}

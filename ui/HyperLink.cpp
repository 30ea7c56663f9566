/*
 * Turns a static label into a link that is fitted to its text, coloured by its state and opened by
 * mouse or keyboard. PreSubclassWindow does the setting up when the control is attached: address,
 * fonts, size, cursor, tab stop and tooltip. A mouse move begins the hover state and a timer ends
 * it. A click and the Enter or Space key all lead to OnLinkClicked, which calls OpenUrl and sets
 * the visited state from its result. State shows through TextColor, so a change becomes visible
 * when the control is next painted.
 */
#include "ui/HyperLink.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "dlgkit/Dpi.h"
#include "dlgkit/HighContrast.h"
#include "dlgkit/MessageBox.h"
#include "dlgkit/WinApp.h"
#include "res/resource.h"
#include "ui/HyperLinkAccessible.h"

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_CONTROL_REFLECT(STN_CLICKED, OnLinkClicked)
    ON_WM_ERASEBKGND()
    ON_WM_GETDLGCODE()
    ON_WM_KEYDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_PAINT()
    ON_WM_GETOBJECT()
END_MESSAGE_MAP()

namespace {
constexpr UINT_PTR kToolId = 1;
constexpr UINT kHoverCheckPeriod = 100;  // milliseconds
// How far below the control a hover underline may have reached, at 96 DPI.
constexpr int kUnderlineSlack = 10;

// Given a length of -1, the first call measures the text with its terminator, which is cut off
// again at the end: "abc" measures 4 and comes back as 3 characters. Characters that the thread's
// code page lacks are replaced, and a failed measurement gives an empty string.
std::string ToThreadAnsi(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string converted(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<size_t>(size - 1));
    return converted;
}
}  // namespace

CHyperLink::CHyperLink()
    : m_linkColor(RGB(0, 0, 238)),
      m_visitedColor(RGB(50, 50, 238)),
      m_hoverColor(RGB(50, 50, 238)),
      m_hovering(FALSE),
      m_visited(FALSE),
      m_underlineMode(UnderlineOnHover),
      m_fitToText(TRUE),
      m_linkCursor(nullptr),
      m_hoverTimerId(100) {}

CHyperLink::~CHyperLink() = default;

// Before the control has a window the address is only stored; PreSubclassWindow uses it from
// there.
void CHyperLink::SetUrl(const std::wstring& url) {
    m_url = url;
    if (!m_hWnd) return;
    FitToText();
    m_toolTip.UpdateTipText(m_url, this, kToolId);
}

// To be called after the control is attached, because PreSubclassWindow puts the mode back to
// UnderlineOnHover.
void CHyperLink::SetUnderlineMode(UnderlineMode mode) {
    if (mode == m_underlineMode) return;
    m_underlineMode = mode;
    if (!m_hWnd) return;
    ApplyModeFont();
    Invalidate(TRUE);
}

void CHyperLink::ApplyModeFont() {
    SetFont(m_underlineMode == UnderlineAlways ? static_cast<HFONT>(m_underlineFont)
                                               : static_cast<HFONT>(m_plainFont),
            TRUE);
}

// Works in the parent's client coordinates, which SetWindowPos expects for a child window. In a
// borderless label of 200 by 40, a text of 100 by 16 takes 50 pixels off each side with SS_CENTER,
// and 12 off the top and the bottom with SS_CENTERIMAGE. Otherwise the top edge stays where it is,
// and so does the left edge, or the right one with SS_RIGHT.
void CHyperLink::FitToText() {
    if (!m_hWnd || !m_fitToText) return;
    HWND parent = GetParentHwnd();
    CRect window;
    CRect client;
    GetWindowRect(&window);
    GetClientRect(&client);
    ClientToScreen(&client);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&window), 2);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&client), 2);

    CSize extent;
    {
        CClientDC dc(this);
        // Measured with the underlined font whichever font is showing, so the size does not depend
        // on the hover state.
        ScopedSelect font(dc, m_underlineFont.GetSafeHandle());
        extent = dc.GetTextExtent(GetWindowText());
    }
    // Whatever the window has beyond its client area, such as a border, is added so that the
    // client area can hold the whole text.
    extent.cx += window.Width() - client.Width();
    extent.cy += window.Height() - client.Height();

    const DWORD style = GetStyle();
    CRect fitted = window;
    if (style & SS_CENTERIMAGE) {
        const LONG shrink = (window.Height() - extent.cy) / 2;
        fitted.top += shrink;
        fitted.bottom -= shrink;
    } else {
        fitted.bottom = fitted.top + extent.cy;
    }
    if (style & SS_CENTER) {
        const LONG shrink = (window.Width() - extent.cx) / 2;
        fitted.left += shrink;
        fitted.right -= shrink;
    } else if (style & SS_RIGHT) {
        fitted.left = fitted.right - extent.cx;
    } else {
        fitted.right = fitted.left + extent.cx;
    }
    SetWindowPos(nullptr, fitted.left, fitted.top, fitted.Width(), fitted.Height(), SWP_NOZORDER);
}

// Models both fonts on the one the control has now, or on a stock font when it has none. They
// differ only in that the second is always underlined.
void CHyperLink::CreateFonts() {
    HFONT font = GetFont();
    if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!font) font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
    LOGFONTW description{};
    ::GetObjectW(font, sizeof(description), &description);
    // The description is copied out before this point because the current font may itself be one
    // of the two deleted here.
    m_plainFont.DeleteObject();
    m_underlineFont.DeleteObject();
    m_plainFont.CreateFontIndirect(&description);
    description.lfUnderline = TRUE;
    m_underlineFont.CreateFontIndirect(&description);
}

void CHyperLink::PreSubclassWindow() {
    // Without SS_NOTIFY a static control sends no STN_CLICKED and lets the mouse through to its
    // parent, so neither clicks nor hovering would arrive.
    ModifyStyle(0, SS_NOTIFY);
    const std::wstring text = GetWindowText();
    // Address and text stand in for each other: a missing address is taken from the text, and a
    // missing text shows the address.
    if (m_url.empty()) m_url = text;
    if (text.empty()) SetWindowText(m_url);
    // The order matters from here on: fitting measures with the underlined font, and the tooltip's
    // rectangle is the client area after fitting.
    CreateFonts();
    FitToText();
    if (!m_linkCursor) m_linkCursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDC_LINK_CURSOR));
    SetUnderlineMode(UnderlineOnHover);
    MakeTabStop();
    if (m_toolTip.Create(this)) {
        CRect client;
        GetClientRect(&client);
        m_toolTip.AddTool(this, m_url, client, kToolId);
    }
    CStatic::PreSubclassWindow();
}

// Repeats the order of the set-up: fonts, then the size measured with them, then the tooltip's
// rectangle, which would otherwise keep covering the old client area.
void CHyperLink::OnParentDpiChanged(UINT, UINT) {
    CreateFonts();
    ApplyModeFont();
    FitToText();
    CRect client;
    GetClientRect(&client);
    if (m_toolTip.m_hWnd) m_toolTip.SetToolRect(this, kToolId, client);
    Invalidate(TRUE);
}

BOOL CHyperLink::DestroyWindow() {
    KillTimer(m_hoverTimerId);
    return CStatic::DestroyWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg) {
    // The tooltip learns of the mouse from the messages relayed here. It has no window when its
    // creation failed, and the link then works without it.
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

HBRUSH CHyperLink::CtlColor(CDC* pDC, UINT) {
    pDC->SetTextColor(TextColor());
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// The first state that applies wins: high contrast overrides the link's own colours, and hovering
// hides the visited colour until the pointer leaves.
COLORREF CHyperLink::TextColor() const {
    if (dlgkit::IsHighContrastOn()) return ::GetSysColor(COLOR_HOTLIGHT);
    if (m_hovering) return m_hoverColor;
    if (m_visited) return m_visitedColor;
    return m_linkColor;
}

BOOL CHyperLink::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    ::FillRect(pDC->GetSafeHdc(), &client, ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    // TRUE ends the handling of the message; the default handling would put another cursor back.
    if (!m_linkCursor) return FALSE;
    ::SetCursor(m_linkCursor);
    return TRUE;
}

// Only the first move of a visit switches the font and starts the timer; later ones find
// m_hovering set. Leaving is noticed by OnTimer, which looks at the pointer every
// kHoverCheckPeriod.
void CHyperLink::OnMouseMove(UINT nFlags, CPoint point) {
    if (!m_hovering) {
        m_hovering = TRUE;
        if (m_underlineMode == UnderlineOnHover) SetFont(m_underlineFont, TRUE);
        Invalidate(TRUE);
        SetTimer(m_hoverTimerId, kHoverCheckPeriod);
    }
    CStatic::OnMouseMove(nFlags, point);
}

void CHyperLink::OnTimer(UINT_PTR nIDEvent) {
    const DWORD position = ::GetMessagePos();
    // Screen coordinates are negative on a monitor to the left of or above the primary one, so
    // each half is read as a signed number: 0xFFF6 is -10, not 65526.
    POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ScreenToClient(&point);
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        m_hovering = FALSE;
        KillTimer(m_hoverTimerId);
        if (m_underlineMode != UnderlineAlways) SetFont(m_plainFont, TRUE);
        // The area to redraw is extended downwards by the scaled slack, 20 pixels at 192 DPI, to
        // take in the underline's remains.
        client.bottom += dlgkit::ScaleForDpi(kUnderlineSlack, GetDpi());
        InvalidateRect(&client, TRUE);
    }
    CStatic::OnTimer(nIDEvent);
}

// Reached from the mouse, the keyboard and a screen reader's default action. m_visited follows the
// latest attempt, so a failure clears it again. A result of 33 counts as opened, while 2 leads to
// the message that the file was not found.
void CHyperLink::OnLinkClicked() {
    m_hovering = FALSE;
    const INT_PTR result = OpenUrl(m_url);
    m_visited = result > 32;
    if (m_visited) {
        Invalidate(TRUE);
        return;
    }
    ::MessageBeep(MB_ICONEXCLAMATION);
    ReportOpenError(result);
}

void CHyperLink::MakeTabStop() { ModifyStyle(0, WS_TABSTOP); }

UINT CHyperLink::OnGetDlgCode(const MSG* pMsg) {
    // The control's own answer is kept and only a press of Enter adds to it, so Tab and Esc remain
    // the dialog's. pMsg is null when the question is not about a particular message.
    const UINT code = static_cast<UINT>(Default());
    // Enter is the link's own; otherwise the dialog would press its default
    // button.
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return code | DLGC_WANTMESSAGE;
    return code;
}

void CHyperLink::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // A held key opens the address once.
    if ((nChar == VK_RETURN || nChar == VK_SPACE) && !(nFlags & KF_REPEAT)) {
        OnLinkClicked();
        return;
    }
    CStatic::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CHyperLink::OnSetFocus(CWnd* pOldWnd) {
    CStatic::OnSetFocus(pOldWnd);
    Invalidate(TRUE);
}

// Drawing the control anew without the focus is what removes the frame.
void CHyperLink::OnKillFocus(CWnd* pNewWnd) {
    CStatic::OnKillFocus(pNewWnd);
    Invalidate(TRUE);
}

void CHyperLink::OnPaint() {
    // The control draws its text first, so that the frame lies on top of the finished picture.
    Default();
    if (::GetFocus() == m_hWnd) DrawFocusFrame();
}

void CHyperLink::DrawFocusFrame() {
    // A solid frame in the text's own colour, which keeps the text's
    // contrast with the background in every colour scheme.
    CClientDC dc(this);
    CRect frame;
    GetClientRect(&frame);
    const HDC hdc = dc.GetSafeHdc();
    const COLORREF previous = ::SetDCBrushColor(hdc, TextColor());
    // FrameRect draws a border one pixel thick, so a thicker frame is built from rings, each one
    // pixel inside the last: two of them at 192 DPI.
    const int width = dlgkit::ScaleForDpi(1, GetDpi());
    for (int i = 0; i < width; ++i) {
        ::FrameRect(hdc, &frame, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
        ::InflateRect(&frame, -1, -1);
    }
    ::SetDCBrushColor(hdc, previous);
}

LRESULT CHyperLink::OnGetObject(DWORD dwFlags, LONG lObjectId) {
    const LRESULT answer = dlgkit::AnswerClientObject<HyperLinkAccessible>(m_hWnd, dwFlags, lObjectId);
    // Zero means that the request was not answered here, and the standard handling replies
    // instead.
    return answer ? answer : Default();
}

std::wstring CHyperLink::CommandLineForAddress(const std::wstring& command, const std::wstring& address) {
    std::wstring commandLine = command;
    size_t placeholder = commandLine.find(L"\"%1\"");
    if (placeholder == std::wstring::npos) placeholder = commandLine.find(L"%1");
    if (placeholder != std::wstring::npos) commandLine.erase(placeholder);
    return commandLine + L" " + address;
}

// When the registry gives no command, the shell's own code is returned, so that the message
// explains the first attempt. Once the second attempt is made, its result replaces the shell's.
INT_PTR CHyperLink::OpenUrl(const std::wstring& address) {
    const INT_PTR shellResult = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW));
    if (shellResult > 32) return shellResult;

    std::wstring htmClass;
    if (ReadClassesRootDefault(L".htm", &htmClass) != ERROR_SUCCESS) return shellResult;
    std::wstring command;
    if (ReadClassesRootDefault(htmClass + L"\\shell\\open\\command", &command) != ERROR_SUCCESS)
        return shellResult;
    const std::string ansi = ToThreadAnsi(CommandLineForAddress(command, address));
    return static_cast<INT_PTR>(::WinExec(ansi.c_str(), SW_SHOW));
}

// Writes to value only on success. A default value that is not a string counts as
// ERROR_INVALID_DATA, and variables in a REG_EXPAND_SZ are left unexpanded.
LONG CHyperLink::ReadClassesRootDefault(const std::wstring& keyName, std::wstring* value) {
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS) return opened;
    DWORD type = 0;
    DWORD bytes = 0;
    LONG status = ::RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) status = ERROR_INVALID_DATA;
    // The registry may hold a string without its terminator. The buffer is zeroed and one
    // character longer than the data, so 10 bytes get 6 characters and the last stays null.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (status == ERROR_SUCCESS)
        status = ::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                    &bytes);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return status;
    *value = buffer.data();
    return ERROR_SUCCESS;
}

// Covers codes from both attempts of OpenUrl. One that is not listed is shown by its number: 1
// gives "Unknown Error (1) occurred."
std::wstring CHyperLink::OpenErrorText(INT_PTR code) {
    switch (code) {
    case 0: return L"The operating system is out\nof memory or resources.";
    case SE_ERR_FNF: return L"The specified file was not found.";
    case SE_ERR_PNF: return L"The specified path was not found.";
    case SE_ERR_ACCESSDENIED: return L"The operating system denied\naccess to the specified file.";
    case SE_ERR_OOM: return L"There was not enough memory to complete the operation.";
    case ERROR_BAD_FORMAT: return L"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case SE_ERR_SHARE: return L"A sharing violation occurred. ";
    case SE_ERR_ASSOCINCOMPLETE: return L"The filename association is\nincomplete or invalid.";
    case SE_ERR_DDETIMEOUT: return L"The DDE transaction could not\nbe completed because the request timed out.";
    case SE_ERR_DDEFAIL: return L"The DDE transaction failed.";
    case SE_ERR_DDEBUSY:
        return L"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case SE_ERR_NOASSOC: return L"There is no application associated\nwith the given filename extension.";
    case SE_ERR_DLLNOTFOUND: return L"The specified dynamic-link library was not found.";
    default: return L"Unknown Error (" + std::to_wstring(code) + L") occurred.";
    }
}

void CHyperLink::ReportOpenError(INT_PTR code) {
    AfxMessageBox(L"Unable to open hyperlink:\n\n" + OpenErrorText(code), MB_ICONEXCLAMATION | MB_OK);
}

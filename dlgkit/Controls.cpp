#include "dlgkit/Controls.h"

#include <vector>

#include "dlgkit/Dpi.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *pResult = TRUE;
    return TRUE;
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}

int CListCtrl::InsertColumn(int nCol, const std::wstring& heading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.fmt = nFormat;
    column.pszText = const_cast<wchar_t*>(heading.c_str());
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int nItem, const std::wstring& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

std::wstring CListCtrl::GetItemText(int nItem, int nSubItem) const {
    std::vector<wchar_t> buffer(1024);
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const LRESULT length =
        SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
    return std::wstring(buffer.data(), static_cast<size_t>(length));
}

BOOL CListCtrl::GetColumn(int nCol, std::wstring* heading, int* format, int* width) const {
    wchar_t buffer[256] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.pszText = buffer;
    column.cchTextMax = static_cast<int>(std::size(buffer));
    if (!SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)))
        return FALSE;
    if (heading) *heading = buffer;
    if (format) *format = column.fmt;
    if (width) *width = column.cx;
    return TRUE;
}

int CListCtrl::GetColumnCount() const {
    HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    return header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void CListCtrl::OnParentDpiChanged(UINT nOldDpi, UINT nNewDpi) {
    if (nOldDpi == 0 || nOldDpi == nNewDpi) return;
    // Through the width at 96 DPI, so that going back and forth between
    // scales gives the same widths as starting at either.
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column) {
        const int width =
            ::MulDiv(GetColumnWidth(column), static_cast<int>(dlgkit::kDefaultDpi), static_cast<int>(nOldDpi));
        SetColumnWidth(column, dlgkit::ScaleForDpi(width, nNewDpi));
    }
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    const RECT none{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                  WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | dwStyle, none, pParentWnd, 0))
        return FALSE;
    return TRUE;
}

namespace {
TTTOOLINFOW ToolInfo(CWnd* pWnd, UINT_PTR nIDTool, const std::wstring* text) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = pWnd->m_hWnd;
    info.uId = nIDTool;
    info.hinst = nullptr;
    info.lpszText = text ? const_cast<wchar_t*>(text->c_str()) : nullptr;
    return info;
}
}  // namespace

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const std::wstring& text, const RECT& rect, UINT_PTR nIDTool) {
    TTTOOLINFOW info = ToolInfo(pWnd, nIDTool, &text);
    info.uFlags = 0;
    info.rect = rect;
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(const std::wstring& text, CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW info = ToolInfo(pWnd, nIDTool, &text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, const RECT& rect) {
    TTTOOLINFOW info = ToolInfo(pWnd, nIDTool, nullptr);
    info.rect = rect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::wstring CToolTipCtrl::GetText(CWnd* pWnd, UINT_PTR nIDTool) const {
    wchar_t buffer[1024] = {};
    TTTOOLINFOW info = ToolInfo(pWnd, nIDTool, nullptr);
    info.lpszText = buffer;
    SendMessage(TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&info));
    return buffer;
}

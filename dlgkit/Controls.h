#pragma once
// Thin wrappers of the common controls: each holds its HWND and turns one
// typed call into one control message.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "dlgkit/Wnd.h"

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    HICON SetIcon(HICON hIcon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon)));
    }
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }

protected:
    // Paints an owner-drawn button; the parent hands WM_DRAWITEM back here.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    void SetRange32(int nLower, int nUpper) {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
    }
    void GetRange(int& nLower, int& nUpper) const;
};

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    int InsertColumn(int nCol, const std::wstring& heading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
    // A text-only item; returns its index, or -1.
    int InsertItem(int nItem, const std::wstring& text);
    BOOL SetItemText(int nItem, int nSubItem, const std::wstring& text);
    std::wstring GetItemText(int nItem, int nSubItem) const;
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // The column's heading, format and width; FALSE when there is no such column.
    BOOL GetColumn(int nCol, std::wstring* heading, int* format, int* width) const;
    int GetColumnCount() const;
    int GetColumnWidth(int nCol) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, nCol)); }
    BOOL SetColumnWidth(int nCol, int cx) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
    }

    // Column widths are pixels: they grow and shrink with the scale, so
    // that the headings keep fitting.
    void OnParentDpiChanged(UINT nOldDpi, UINT nNewDpi) override;
};

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    // A tooltip window owned by pParentWnd's top-level window.
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // Tool nIDTool: the area rect of pWnd shows text.
    BOOL AddTool(CWnd* pWnd, const std::wstring& text, const RECT& rect, UINT_PTR nIDTool);
    void UpdateTipText(const std::wstring& text, CWnd* pWnd, UINT_PTR nIDTool);
    // Moves tool nIDTool of pWnd to rect.
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, const RECT& rect);
    std::wstring GetText(CWnd* pWnd, UINT_PTR nIDTool) const;
    void RelayEvent(MSG* pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }
};

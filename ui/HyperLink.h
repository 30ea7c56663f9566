#pragma once
// A static text control of a dialog turned into a web link: link colours,
// underline, a pointing hand, a tooltip with the address, and a click that
// opens the address in the user's browser.
#include <string>

#include "dlgkit/Controls.h"
#include "dlgkit/Gdi.h"

class CHyperLink : public CStatic {
public:
    enum UnderlineMode { UnderlineOnHover = -1, UnderlineAlways = 1 };

    CHyperLink();
    ~CHyperLink() override;

    void SetUrl(const std::wstring& url);
    void SetUnderlineMode(UnderlineMode mode);
    // Resizes the control to its text, keeping its alignment.
    void FitToText();

    // Opens address with the shell; failing that, with the program the
    // registry names for ".htm" files. Greater than 32 is success, anything
    // else the error code.
    static INT_PTR OpenUrl(const std::wstring& address);
    static void ReportOpenError(INT_PTR code);
    // The message ReportOpenError shows for code.
    static std::wstring OpenErrorText(INT_PTR code);
    // Default value of HKEY_CLASSES_ROOT\keyName; 0, or the registry error.
    static LONG ReadClassesRootDefault(const std::wstring& keyName, std::wstring* value);
    // Where the placeholder of a registered browser command starts, so that
    // the address can take its place.
    static std::wstring CommandLineForAddress(const std::wstring& command, const std::wstring& address);

    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The dialog has set the font of the new scale: the link takes its
    // plain and underlined copies anew and fits its text again.
    void OnParentDpiChanged(UINT nOldDpi, UINT nNewDpi) override;

    COLORREF m_linkColor;
    COLORREF m_visitedColor;
    COLORREF m_hoverColor;
    BOOL m_hovering;
    BOOL m_visited;
    UnderlineMode m_underlineMode;
    BOOL m_fitToText;
    std::wstring m_url;
    CFont m_underlineFont;
    CFont m_plainFont;
    HCURSOR m_linkCursor;
    CToolTipCtrl m_toolTip;
    UINT_PTR m_hoverTimerId;

protected:
    void PreSubclassWindow() override;

    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR nIDEvent);
    void OnLinkClicked();
    BOOL OnEraseBkgnd(CDC* pDC);
    // A screen reader asks what the label is: a link (HyperLinkAccessible).
    LRESULT OnGetObject(DWORD dwFlags, LONG lObjectId);

    // The keyboard: a link is a tab stop, Enter or Space opens it, and it
    // shows a frame while it has the focus.
    UINT OnGetDlgCode(const MSG* pMsg);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    void MakeTabStop();
    // The text colour for the link's state; the system's hyperlink colour
    // in high contrast.
    COLORREF TextColor() const;
    void DrawFocusFrame();

    void CreateFonts();
    void ApplyModeFont();
};

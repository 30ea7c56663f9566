// The main window's lists show when they have the keyboard focus: a list
// view marks only a focused row, and an empty list has none.
#include "ui/QuilletDlg.h"

#include <commctrl.h>

namespace {
// A dotted frame inside the list below its headings, inverted from what is
// there, so that it stands out on any colour.
void DrawListFocus(HWND list, HDC dc) {
    RECT area{};
    ::GetClientRect(list, &area);
    HWND header = ListView_GetHeader(list);
    RECT headings{};
    if (header && ::IsWindowVisible(header) && ::GetWindowRect(header, &headings))
        area.top += headings.bottom - headings.top;
    ::InflateRect(&area, -1, -1);
    ::DrawFocusRect(dc, &area);
}
}  // namespace

void CQuilletDlg::OnListCustomDraw(NMHDR* pNotify, LRESULT* pResult) {
    const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(pNotify);
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        *pResult = CDRF_NOTIFYPOSTPAINT;
        return;
    }
    *pResult = CDRF_DODEFAULT;
    if (draw->dwDrawStage == CDDS_POSTPAINT && ::GetFocus() == pNotify->hwndFrom)
        DrawListFocus(pNotify->hwndFrom, draw->hdc);
}

void CQuilletDlg::OnListFocusChanged(NMHDR* pNotify, LRESULT* pResult) {
    ::InvalidateRect(pNotify->hwndFrom, nullptr, TRUE);
    *pResult = 0;
}

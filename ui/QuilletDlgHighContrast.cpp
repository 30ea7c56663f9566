// The main window in high contrast: the system's colours only.
#include "ui/QuilletDlg.h"

#include <commctrl.h>

#include "dlgkit/HighContrast.h"
#include "res/resource.h"

BOOL CQuilletDlg::EraseWithSystemColors(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    ::FillRect(pDC->GetSafeHdc(), &client, ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

HBRUSH CQuilletDlg::SystemColorsCtlColor(CDC* pDC, int nCtlId, HBRUSH hBase) {
    switch (nCtlId) {
    case IDC_DROP_CAPTION:
    case IDC_CONVERTED_CAPTION:
        // The pair of colours a high-contrast scheme makes to be read
        // together.
        pDC->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
        [[fallthrough]];
    case IDC_MAKER_LINK:
    case IDC_OTHER_PRODUCTS_LINK:
        // A link has chosen its own text colour already.
        pDC->SetBkColor(::GetSysColor(COLOR_BTNFACE));
        return ::GetSysColorBrush(COLOR_BTNFACE);
    default:
        return hBase;
    }
}

void CQuilletDlg::StyledControlsFollowHighContrast() {
    const bool plain = dlgkit::IsHighContrastOn();
    for (CListCtrl* list : {static_cast<CListCtrl*>(&m_sourceList), &m_outputList}) {
        if (!list->m_hWnd) continue;
        // A list view keeps the window colour it was created with.
        ListView_SetBkColor(list->m_hWnd, ::GetSysColor(COLOR_WINDOW));
    }
    // A visual style may draw in colours of its own: the lists' headings,
    // and the one push button the common controls draw, Start Conversion
    // (the library buttons draw themselves).
    if (plain == m_bStyledControlsPlain) return;
    for (HWND control : {m_sourceList.m_hWnd, ListView_GetHeader(m_sourceList.m_hWnd), m_outputList.m_hWnd,
                         ListView_GetHeader(m_outputList.m_hWnd), m_startButton.m_hWnd})
        dlgkit::DrawWithoutVisualStyle(control, plain);
    m_bStyledControlsPlain = plain;
}

void CQuilletDlg::OnAppearanceChanged() {
    StyledControlsFollowHighContrast();
    CDialogEx::OnAppearanceChanged();
}

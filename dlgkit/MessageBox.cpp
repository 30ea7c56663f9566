#include "dlgkit/MessageBox.h"

#include "dlgkit/WinApp.h"

// Defined by the window layer; null when no main window exists.
HWND AfxGetMainWndHandleForThread();

namespace {
UINT WithDefaultIcon(UINT nType) {
    if (nType & MB_ICONMASK) return nType;
    switch (nType & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
        return nType | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return nType | MB_ICONQUESTION;
    default:
        return nType;
    }
}
}  // namespace

int AfxMessageBox(const wchar_t* lpszText, UINT nType, UINT) {
    return MessageBoxW(AfxGetMainWndHandleForThread(), lpszText, AfxGetAppName(),
                       WithDefaultIcon(nType));
}

#pragma once
#include <windows.h>
#include <string>

// A modal message box captioned with the application name. Without an icon
// in nType, OK boxes get the exclamation icon and Yes/No boxes the question
// icon. The main window owns the box when it is called on that window's
// thread; otherwise the box has no owner.
int AfxMessageBox(const wchar_t* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
inline int AfxMessageBox(const std::wstring& text, UINT nType = MB_OK, UINT nIDHelp = 0) {
    return AfxMessageBox(text.c_str(), nType, nIDHelp);
}

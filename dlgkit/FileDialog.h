#pragma once
// The platform's file-open and file-save dialogs in their newer (item) style.
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "dlgkit/Wnd.h"

class CFileDialog {
public:
    // lpszFilter: "Name|pattern;pattern|Name|pattern||". dwFlags takes the
    // OFN_ flags the item dialog knows (OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST,
    // OFN_OVERWRITEPROMPT, OFN_ALLOWMULTISELECT, OFN_NOCHANGEDIR); the rest
    // have no meaning there. Only the item style is offered.
    CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt = nullptr, const wchar_t* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user chose a file, IDCANCEL when they cancelled, -1 when
    // the dialog could not be shown.
    INT_PTR DoModal();
    // The chosen file's full path; empty before a confirmed DoModal.
    std::wstring GetPathName() const { return m_strPathName; }
    // The HRESULT of the failure behind a -1 from DoModal.
    HRESULT GetLastError() const { return m_hrLast; }

    // One filter entry per pair; the pattern part may hold several patterns.
    struct FilterEntry {
        std::wstring name;
        std::wstring patterns;
    };
    static std::vector<FilterEntry> ParseFilter(const wchar_t* lpszFilter);

private:
    HRESULT Show();

    BOOL m_bOpenFileDialog;
    std::wstring m_strDefExt;
    std::wstring m_strFileName;
    DWORD m_dwFlags;
    std::vector<FilterEntry> m_filters;
    CWnd* m_pParentWnd;
    std::wstring m_strPathName;
    HRESULT m_hrLast = S_OK;
};

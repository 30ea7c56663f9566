#pragma once
// The platform's file-open (and save) dialog in its newer style, with the
// classic dialog as a fallback where the newer one cannot be created.
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <utility>
#include <vector>

class CWnd;

class CFileDialog {
public:
    // lpszFilter: "Name|pattern;pattern|Name|pattern||". Without a parent the
    // thread's main window owns the dialog.
    explicit CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt = nullptr,
                         const wchar_t* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const wchar_t* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user chose a file, IDCANCEL otherwise.
    virtual INT_PTR DoModal();
    // The chosen file's full path; empty before a confirmed run.
    std::wstring GetPathName() const { return m_pathName; }

    // The filter's (name, patterns) pairs.
    static std::vector<std::pair<std::wstring, std::wstring>> ParseFilter(const wchar_t* lpszFilter);

private:
    HWND Owner() const;
    // S_OK with the path, HRESULT_FROM_WIN32(ERROR_CANCELLED), or the
    // failure that keeps the newer dialog from running.
    HRESULT RunItemDialog(HWND owner);
    INT_PTR RunClassicDialog(HWND owner);

    BOOL m_bOpenFileDialog;
    std::wstring m_defaultExtension;
    std::wstring m_initialName;
    DWORD m_flags;
    std::vector<std::pair<std::wstring, std::wstring>> m_filters;
    CWnd* m_pParentWnd;
    std::wstring m_pathName;
};

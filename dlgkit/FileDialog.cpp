#include "dlgkit/FileDialog.h"

#include <shobjidl.h>

#include "comkit/ComPtr.h"

namespace {

// COM for the dialog's time on this thread; left alone when the thread
// already runs it in another model.
class ScopedApartment {
public:
    ScopedApartment() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ScopedApartment() {
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    ScopedApartment(const ScopedApartment&) = delete;
    ScopedApartment& operator=(const ScopedApartment&) = delete;

private:
    HRESULT m_hr;
};

// A string the shell allocated.
class CoTaskString {
public:
    CoTaskString() = default;
    ~CoTaskString() { ::CoTaskMemFree(m_p); }
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    wchar_t** Receive() { return &m_p; }
    std::wstring str() const { return m_p ? std::wstring(m_p) : std::wstring(); }

private:
    wchar_t* m_p = nullptr;
};

FILEOPENDIALOGOPTIONS OptionsFromFlags(DWORD flags, BOOL open) {
    FILEOPENDIALOGOPTIONS options = FOS_FORCEFILESYSTEM;
    if (flags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    if (flags & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    if (flags & OFN_NOCHANGEDIR) options |= FOS_NOCHANGEDIR;
    if (open && (flags & OFN_ALLOWMULTISELECT)) options |= FOS_ALLOWMULTISELECT;
    if (!open && (flags & OFN_OVERWRITEPROMPT)) options |= FOS_OVERWRITEPROMPT;
    return options;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt, const wchar_t* lpszFileName,
                         DWORD dwFlags, const wchar_t* lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt ? lpszDefExt : L""),
      m_strFileName(lpszFileName ? lpszFileName : L""),
      m_dwFlags(dwFlags),
      m_filters(ParseFilter(lpszFilter)),
      m_pParentWnd(pParentWnd) {}

std::vector<CFileDialog::FilterEntry> CFileDialog::ParseFilter(const wchar_t* lpszFilter) {
    std::vector<FilterEntry> entries;
    if (!lpszFilter) return entries;
    const std::wstring filter(lpszFilter);
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t nameEnd = filter.find(L'|', pos);
        if (nameEnd == std::wstring::npos || nameEnd == pos) break;
        const size_t patternEnd = filter.find(L'|', nameEnd + 1);
        const size_t end = patternEnd == std::wstring::npos ? filter.size() : patternEnd;
        entries.push_back({filter.substr(pos, nameEnd - pos), filter.substr(nameEnd + 1, end - nameEnd - 1)});
        pos = end + 1;
    }
    return entries;
}

INT_PTR CFileDialog::DoModal() {
    m_hrLast = Show();
    if (m_hrLast == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return IDCANCEL;
    return SUCCEEDED(m_hrLast) ? IDOK : -1;
}

HRESULT CFileDialog::Show() {
    ScopedApartment apartment;
    comkit::ComPtr<IFileDialog> dialog;
    HRESULT hr = ::CoCreateInstance(m_bOpenFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog, nullptr,
                                    CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.ReceiveVoid());
    if (FAILED(hr)) return hr;

    FILEOPENDIALOGOPTIONS options = 0;
    hr = dialog->GetOptions(&options);
    if (FAILED(hr)) return hr;
    hr = dialog->SetOptions(options | OptionsFromFlags(m_dwFlags, m_bOpenFileDialog));
    if (FAILED(hr)) return hr;

    if (!m_filters.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        for (const FilterEntry& entry : m_filters) specs.push_back({entry.name.c_str(), entry.patterns.c_str()});
        hr = dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        if (FAILED(hr)) return hr;
    }
    if (!m_strDefExt.empty()) {
        hr = dialog->SetDefaultExtension(m_strDefExt.c_str());
        if (FAILED(hr)) return hr;
    }
    if (!m_strFileName.empty()) {
        hr = dialog->SetFileName(m_strFileName.c_str());
        if (FAILED(hr)) return hr;
    }

    hr = dialog->Show(m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr);
    if (FAILED(hr)) return hr;

    comkit::ComPtr<IShellItem> item;
    hr = dialog->GetResult(item.Receive());
    if (FAILED(hr)) return hr;
    CoTaskString path;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.Receive());
    if (FAILED(hr)) return hr;
    m_strPathName = path.str();
    return S_OK;
}

#include "dlgkit/FileDialog.h"

#include <shobjidl.h>

#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"
#include "dlgkit/Wnd.h"

HWND AfxGetMainWndHandleForThread();

namespace {
// Frees a string the shell allocated.
class ShellString {
public:
    ~ShellString() { ::CoTaskMemFree(m_text); }
    wchar_t** Receive() { return &m_text; }
    const wchar_t* get() const { return m_text; }

private:
    wchar_t* m_text = nullptr;
};
}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt, const wchar_t* lpszFileName,
                         DWORD dwFlags, const wchar_t* lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_defaultExtension(lpszDefExt ? lpszDefExt : L""),
      m_initialName(lpszFileName ? lpszFileName : L""),
      m_flags(dwFlags),
      m_filters(ParseFilter(lpszFilter)),
      m_pParentWnd(pParentWnd) {}

std::vector<std::pair<std::wstring, std::wstring>> CFileDialog::ParseFilter(const wchar_t* lpszFilter) {
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    if (!lpszFilter) return filters;
    const std::wstring text = lpszFilter;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nameEnd = text.find(L'|', pos);
        if (nameEnd == std::wstring::npos || nameEnd == pos) break;
        const size_t patternEnd = text.find(L'|', nameEnd + 1);
        const size_t end = patternEnd == std::wstring::npos ? text.size() : patternEnd;
        if (end == nameEnd + 1) break;
        filters.emplace_back(text.substr(pos, nameEnd - pos), text.substr(nameEnd + 1, end - nameEnd - 1));
        pos = end + 1;
    }
    return filters;
}

HWND CFileDialog::Owner() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) return ::GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
    return AfxGetMainWndHandleForThread();
}

HRESULT CFileDialog::RunItemDialog(HWND owner) {
    comkit::ComPtr<IFileDialog> dialog;
    HRESULT hr = ::CoCreateInstance(m_bOpenFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog, nullptr,
                                    CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.ReceiveVoid());
    if (FAILED(hr)) return hr;

    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& filter : m_filters) specs.push_back({filter.first.c_str(), filter.second.c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (!m_defaultExtension.empty()) dialog->SetDefaultExtension(m_defaultExtension.c_str());
    if (!m_initialName.empty()) dialog->SetFileName(m_initialName.c_str());

    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM;
    if (m_flags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    if (m_flags & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    if (m_flags & OFN_OVERWRITEPROMPT) options |= FOS_OVERWRITEPROMPT;
    if (m_flags & OFN_NOCHANGEDIR) options |= FOS_NOCHANGEDIR;
    dialog->SetOptions(options);

    hr = dialog->Show(owner);
    if (FAILED(hr)) return hr;
    comkit::ComPtr<IShellItem> item;
    hr = dialog->GetResult(item.Receive());
    if (FAILED(hr)) return hr;
    ShellString path;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, path.Receive());
    if (FAILED(hr)) return hr;
    m_pathName = path.get();
    return S_OK;
}

INT_PTR CFileDialog::RunClassicDialog(HWND owner) {
    std::wstring filter;
    for (const auto& f : m_filters) filter += f.first + L'\0' + f.second + L'\0';
    filter += L'\0';
    std::vector<wchar_t> file(MAX_PATH * 4, L'\0');
    m_initialName.copy(file.data(), file.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    ofn.Flags = m_flags | OFN_EXPLORER;
    const BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (!chosen) return IDCANCEL;
    m_pathName = file.data();
    return IDOK;
}

INT_PTR CFileDialog::DoModal() {
    m_pathName.clear();
    // The dialog runs in the thread's apartment when it already has one.
    const comkit::ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HWND owner = Owner();
    const HRESULT hr = RunItemDialog(owner);
    if (hr == S_OK) return IDOK;
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return IDCANCEL;
    m_pathName.clear();
    return RunClassicDialog(owner);
}

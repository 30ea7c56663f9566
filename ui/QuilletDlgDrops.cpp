// Recordings from a drop or the clipboard: files, folders and virtual files
// (an e-mail attachment, a file in a zip folder) all come in here.
#include "comkit/ComPtr.h"
#include "dlgkit/MessageBox.h"
#include "ui/QuilletDlg.h"
#include "ui/ReceivedFiles.h"
#include "ui/ReceivedFolder.h"

namespace {

// How much of a name from outside a message shows.
constexpr size_t kShownNameLength = 80;

// A name from outside as a message may show it: control characters as "?",
// a very long one cut short.
std::wstring ShownName(const std::wstring& name) {
    std::wstring shown = name.substr(0, kShownNameLength);
    for (wchar_t& c : shown)
        if (c < 0x20) c = L'?';
    if (name.size() > kShownNameLength) shown += L"...";
    return shown;
}

std::wstring NameList(const std::vector<std::wstring>& names) {
    std::wstring list;
    for (const std::wstring& name : names) list += L"\n" + ShownName(name);
    return list;
}

bool IsKeyDown(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// The first press of Ctrl+V or Shift+Insert; a held key pastes once.
bool IsPasteKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || (msg.lParam & (1L << 30))) return false;
    if (IsKeyDown(VK_MENU)) return false;
    if (msg.wParam == 'V') return IsKeyDown(VK_CONTROL) && !IsKeyDown(VK_SHIFT);
    if (msg.wParam == VK_INSERT) return IsKeyDown(VK_SHIFT) && !IsKeyDown(VK_CONTROL);
    return false;
}

}  // namespace

bool CQuilletDlg::RefusedWhileBatchRuns() {
    if (!m_bBatchRunning) return false;
    AfxMessageBox(kBatchRunningMessage, MB_OK);
    return true;
}

bool CQuilletDlg::RefusedOverLimit(size_t count) {
    if (count <= kMaxFilesPerDrop) return false;
    AfxMessageBox(kTooManyFilesMessage, MB_OK);
    return true;
}

void CQuilletDlg::ReplaceSourceFiles(const std::vector<std::wstring>& paths) {
    ClearSourceFiles();
    for (const std::wstring& path : paths) AppendSourceFile(path);
    RefreshSourceList();
}

void CQuilletDlg::AdmitDroppedNames(const std::vector<std::wstring>& names) {
    if (RefusedWhileBatchRuns()) return;
    const std::vector<std::wstring> paths = ResolveDroppedNames(names);
    if (RefusedOverLimit(paths.size())) return;
    ReplaceSourceFiles(paths);
}

bool CQuilletDlg::HoldsAdmissible(IDataObject* data) { return HoldsRecordings(data); }

void CQuilletDlg::AdmitData(IDataObject* data) {
    // Virtual files first: a source that offers both renders its CF_HDROP
    // from temporary copies, which would not stay where the user finds them.
    std::vector<VirtualFile> files;
    if (ReadVirtualFiles(data, &files)) {
        AdmitVirtualFiles(data, files);
        return;
    }
    std::vector<std::wstring> names;
    if (ReadDroppedNames(data, &names)) AdmitDroppedNames(names);
}

void CQuilletDlg::AdmitVirtualFiles(IDataObject* data, const std::vector<VirtualFile>& files) {
    if (RefusedWhileBatchRuns()) return;
    size_t fileCount = 0;
    for (const VirtualFile& file : files)
        if (!file.folder) ++fileCount;
    if (RefusedOverLimit(fileCount)) return;

    const std::wstring folder = ReceivedFolder();
    std::vector<std::wstring> received, unusable, unsaved;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::wstring name = RecordingName(files[i]);
        if (name.empty()) continue;
        if (!IsSafeReceivedName(name)) {
            unusable.push_back(files[i].name);
            continue;
        }
        std::wstring path;
        if (!folder.empty() &&
            SUCCEEDED(ReceiveVirtualFile(data, static_cast<LONG>(i), fileCount, files[i], folder, name, &path)))
            received.push_back(path);
        else
            unsaved.push_back(name);
    }
    ReplaceSourceFiles(received);
    if (!unusable.empty()) AfxMessageBox(kUnusableNamesMessage + std::wstring(L"\n") + NameList(unusable), MB_OK);
    if (!unsaved.empty())
        AfxMessageBox(kNotSavedMessage + folder + L":\n" + NameList(unsaved), MB_OK | MB_ICONWARNING);
}

void CQuilletDlg::OnPaste() {
    comkit::ComPtr<IDataObject> data;
    if (FAILED(::OleGetClipboard(data.Receive())) || !data || !HoldsRecordings(data.get())) {
        AfxMessageBox(kNothingToPasteMessage, MB_OK);
        return;
    }
    AdmitData(data.get());
}

BOOL CQuilletDlg::PreTranslateMessage(MSG* pMsg) {
    if (m_hWnd && IsPasteKey(*pMsg) && (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
        OnPaste();
        return TRUE;
    }
    return CDialogEx::PreTranslateMessage(pMsg);
}

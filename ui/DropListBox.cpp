#include "ui/DropListBox.h"

#include <vector>

#include "dlgkit/MessageBox.h"
#include "ui/QuilletDlg.h"

IMPLEMENT_DYNAMIC(CDropListBox, CListCtrl)

BEGIN_MESSAGE_MAP(CDropListBox, CListCtrl)
    ON_WM_CREATE()
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

int CDropListBox::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
    if (CListCtrl::OnCreate(lpCreateStruct) == -1) return -1;
    ::DragAcceptFiles(m_hWnd, TRUE);
    return 0;
}

std::wstring CDropListBox::DroppedName(HDROP hDrop, UINT index) {
    // A fixed buffer would cut long names short and admit a different path.
    const UINT length = ::DragQueryFileW(hDrop, index, nullptr, 0);
    if (length == 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    const UINT copied = ::DragQueryFileW(hDrop, index, buffer.data(), length + 1);
    return std::wstring(buffer.data(), copied);
}

void CDropListBox::OnDropFiles(HDROP hDropInfo) {
    CListCtrl::OnDropFiles(hDropInfo);
    AdmitDrop(hDropInfo);
    ::DragFinish(hDropInfo);
}

void CDropListBox::AdmitDrop(HDROP hDrop) {
    if (!m_pOwner) return;
    if (m_pOwner->IsBatchRunning()) {
        AfxMessageBox(kBatchRunningMessage, MB_OK);
        return;
    }
    const UINT count = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    if (count > kMaxFilesPerDrop) {
        AfxMessageBox(L"Maximum 75 files can be added at one time.", MB_OK);
        return;
    }
    m_pOwner->ClearSourceFiles();
    for (UINT i = 0; i < count; ++i) m_pOwner->AppendSourceFile(DroppedName(hDrop, i));
    m_pOwner->RefreshSourceList();
}

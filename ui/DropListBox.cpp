#include "ui/DropListBox.h"

#include <vector>

#include "dlgkit/Accessible.h"
#include "ui/DroppedData.h"
#include "ui/QuilletDlg.h"

namespace {
// Read with the list, so that a screen reader user learns the way in that
// has no button.
class DropListAccessible : public dlgkit::AccessibleWindow {
public:
    using AccessibleWindow::AccessibleWindow;

protected:
    std::optional<std::wstring> Description(long child) const override {
        if (child == CHILDID_SELF) return std::wstring(kDropListDescription);
        return AccessibleWindow::Description(child);
    }
};
}  // namespace

IMPLEMENT_DYNAMIC(CDropListBox, CListCtrl)

BEGIN_MESSAGE_MAP(CDropListBox, CListCtrl)
    ON_WM_CREATE()
    ON_WM_DROPFILES()
    ON_WM_GETOBJECT()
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

LRESULT CDropListBox::OnGetObject(DWORD dwFlags, LONG lObjectId) {
    const LRESULT answer = dlgkit::AnswerClientObject<DropListAccessible>(m_hWnd, dwFlags, lObjectId);
    return answer ? answer : Default();
}

void CDropListBox::OnDropFiles(HDROP hDropInfo) {
    CListCtrl::OnDropFiles(hDropInfo);
    AdmitDrop(hDropInfo);
    ::DragFinish(hDropInfo);
}

void CDropListBox::AdmitDrop(HDROP hDrop) {
    if (m_pOwner) m_pOwner->AdmitDroppedNames(DroppedNames(hDrop));
}

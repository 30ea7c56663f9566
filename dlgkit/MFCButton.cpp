#include "dlgkit/MFCButton.h"

#include "dlgkit/ControlInit.h"
#include "dlgkit/VisualManager.h"

IMPLEMENT_DYNAMIC(CMFCButton, CButton)

BEGIN_MESSAGE_MAP(CMFCButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_GETDLGCODE()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

namespace {
bool TagTrue(const std::string& value) { return value == "TRUE" || value == "1"; }

// Template values 4 to 7 stand for the four looks.
CMFCButton::FlatStyle StyleFromTemplate(int value) {
    switch (value) {
    case 5: return CMFCButton::BUTTONSTYLE_FLAT;
    case 6: return CMFCButton::BUTTONSTYLE_SEMIFLAT;
    case 7: return CMFCButton::BUTTONSTYLE_NOBORDERS;
    default: return CMFCButton::BUTTONSTYLE_3D;
    }
}
}  // namespace

void CMFCButton::ApplyInitTags(const std::string& tags) {
    const auto values = ParseTagList(tags);
    auto read = [&values](const char* name, auto apply) {
        const auto it = values.find(name);
        if (it != values.end()) apply(it->second);
    };
    read("MFCButton_Style", [this](const std::string& v) { m_nFlatStyle = StyleFromTemplate(std::atoi(v.c_str())); });
    read("MFCButton_Autosize", [this](const std::string& v) { m_bAutosize = TagTrue(v); });
    read("MFCButton_Tooltip", [this](const std::string& v) { m_strTooltip.assign(v.begin(), v.end()); });
    read("MFCButton_FullTextTool", [this](const std::string& v) { m_bFullTextTooltip = TagTrue(v); });
    read("MFCButton_CursorType", [this](const std::string& v) { m_nCursorType = std::atoi(v.c_str()); });
    read("MFCButton_ImageType", [this](const std::string& v) { m_nImageType = std::atoi(v.c_str()); });
    read("MFCButton_ImageOnTop", [this](const std::string& v) { m_bImageOnTop = TagTrue(v); });
    read("MFCButton_ImageOnRight", [this](const std::string& v) { m_bRightImage = TagTrue(v); });
    if (m_hWnd) Invalidate();
}

void CMFCButton::PreSubclassWindow() {
    // The face is ours to paint.
    const DWORD type = GetStyle() & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

void CMFCButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CMFCVisualManager::GetInstance()->OnDrawPushButton(*this, lpDrawItemStruct);
}

void CMFCButton::OnMouseMove(UINT nFlags, CPoint point) {
    if (!m_bHighlighted) {
        m_bHighlighted = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
        Invalidate(FALSE);
    }
    CButton::OnMouseMove(nFlags, point);
}

void CMFCButton::OnMouseLeave() {
    m_bHighlighted = false;
    Invalidate(FALSE);
    Default();
}

UINT CMFCButton::OnGetDlgCode(const MSG* pMsg) {
    const UINT code = static_cast<UINT>(Default());
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return code | DLGC_WANTMESSAGE;
    return code;
}

void CMFCButton::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // A held key presses once.
    if (nChar == VK_RETURN && !(nFlags & KF_REPEAT)) {
        ::SendMessageW(GetParentHwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                       reinterpret_cast<LPARAM>(m_hWnd));
        return;
    }
    CButton::OnKeyDown(nChar, nRepCnt, nFlags);
}

std::unique_ptr<CWnd> CreateLibraryControl(const ControlInitRecord& record) {
    if (record.data.find("<MFCButton_") != std::string::npos) return std::make_unique<CMFCButton>();
    return nullptr;
}

void ApplyLibraryControlInit(CWnd& control, const ControlInitRecord& record) {
    if (control.IsKindOf(RUNTIME_CLASS(CMFCButton)))
        static_cast<CMFCButton&>(control).ApplyInitTags(record.data);
}

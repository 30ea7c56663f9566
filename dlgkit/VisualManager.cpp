#include "dlgkit/VisualManager.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <memory>

#include "dlgkit/Dpi.h"
#include "dlgkit/HighContrast.h"
#include "dlgkit/MFCButton.h"

IMPLEMENT_DYNCREATE(CMFCVisualManager, CObject)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows, CMFCVisualManager)

namespace {
std::unique_ptr<CMFCVisualManager>& CurrentManager() {
    static std::unique_ptr<CMFCVisualManager> manager;
    return manager;
}

bool IsPressed(const DRAWITEMSTRUCT* item) { return (item->itemState & ODS_SELECTED) != 0; }
bool IsDisabled(const DRAWITEMSTRUCT* item) { return (item->itemState & ODS_DISABLED) != 0; }

// At 96 DPI: how far the focus frame sits inside the face, and how far a
// pressed caption moves down and right.
constexpr int kFocusInset = 3;
constexpr int kPressedShift = 1;

void DrawFocus(const CMFCButton& button, const DRAWITEMSTRUCT* item) {
    if (!(item->itemState & ODS_FOCUS)) return;
    RECT focus = item->rcItem;
    const int inset = dlgkit::ScaleForDpi(kFocusInset, button.GetDpi());
    ::InflateRect(&focus, -inset, -inset);
    ::DrawFocusRect(item->hDC, &focus);
}

// Closes a theme handle on every path.
class ThemeHandle {
public:
    ThemeHandle(HWND hWnd, const wchar_t* classes, UINT dpi)
        : m_theme(dlgkit::OpenThemeForDpi(hWnd, classes, dpi)) {}
    ~ThemeHandle() {
        if (m_theme) ::CloseThemeData(m_theme);
    }
    ThemeHandle(const ThemeHandle&) = delete;
    ThemeHandle& operator=(const ThemeHandle&) = delete;
    HTHEME get() const { return m_theme; }

private:
    HTHEME m_theme;
};
}  // namespace

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTIClass) {
    if (!pRTIClass || !pRTIClass->IsDerivedFrom(RUNTIME_CLASS(CMFCVisualManager))) return;
    CurrentManager().reset(static_cast<CMFCVisualManager*>(pRTIClass->CreateObject()));
}

CMFCVisualManager* CMFCVisualManager::GetInstance() {
    if (!CurrentManager()) CurrentManager() = std::make_unique<CMFCVisualManager>();
    return CurrentManager().get();
}

void CMFCVisualManager::DrawClassicBorder(CMFCButton& button, const DRAWITEMSTRUCT* item, RECT* rect) {
    const bool pressed = IsPressed(item);
    const bool hot = button.m_bHighlighted && !IsDisabled(item);
    switch (button.m_nFlatStyle) {
    case CMFCButton::BUTTONSTYLE_3D:
        ::DrawEdge(item->hDC, rect, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
        break;
    case CMFCButton::BUTTONSTYLE_FLAT:
        // Flat buttons show a border only while the pointer is on them.
        if (pressed || hot)
            ::DrawEdge(item->hDC, rect, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
        break;
    case CMFCButton::BUTTONSTYLE_SEMIFLAT:
        ::DrawEdge(item->hDC, rect, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
        break;
    case CMFCButton::BUTTONSTYLE_NOBORDERS:
        break;
    }
}

void CMFCVisualManager::DrawCaption(CMFCButton& button, const DRAWITEMSTRUCT* item, RECT rect) {
    if (IsPressed(item)) {
        const int shift = dlgkit::ScaleForDpi(kPressedShift, button.GetDpi());
        ::OffsetRect(&rect, shift, shift);
    }
    const std::wstring text = button.GetWindowText();
    const int previousMode = ::SetBkMode(item->hDC, TRANSPARENT);
    const COLORREF previousColor = ::SetTextColor(
        item->hDC, ::GetSysColor(IsDisabled(item) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    ::DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &rect,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SetTextColor(item->hDC, previousColor);
    ::SetBkMode(item->hDC, previousMode);
}

void CMFCVisualManager::OnDrawPushButton(CMFCButton& button, const DRAWITEMSTRUCT* item) {
    RECT rect = item->rcItem;
    ::FillRect(item->hDC, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
    DrawClassicBorder(button, item, &rect);
    DrawCaption(button, item, rect);
    DrawFocus(button, item);
}

void CMFCVisualManagerWindows::OnDrawPushButton(CMFCButton& button, const DRAWITEMSTRUCT* item) {
    const ThemeHandle theme(button.m_hWnd, L"BUTTON", button.GetDpi());
    // High contrast draws with the system's colours, which a visual style
    // does not follow.
    if (!theme.get() || dlgkit::IsHighContrastOn()) {
        CMFCVisualManager::OnDrawPushButton(button, item);
        return;
    }
    const bool pressed = IsPressed(item);
    const bool hot = button.m_bHighlighted;
    int state = PBS_NORMAL;
    if (IsDisabled(item)) state = PBS_DISABLED;
    else if (pressed) state = PBS_PRESSED;
    else if (hot) state = PBS_HOT;

    RECT rect = item->rcItem;
    ::FillRect(item->hDC, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
    const bool flat = button.m_nFlatStyle == CMFCButton::BUTTONSTYLE_FLAT ||
                      button.m_nFlatStyle == CMFCButton::BUTTONSTYLE_NOBORDERS;
    if (!flat || pressed || hot)
        ::DrawThemeBackground(theme.get(), item->hDC, BP_PUSHBUTTON, state, &rect, nullptr);
    DrawCaption(button, item, rect);
    DrawFocus(button, item);
}

#include "tests/ui/UiInventory.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>

#include "res/resource.h"
#include "tests/harness/TestPaths.h"

using testing_support::Utf8;

namespace ui_testing {

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLibraryButton = kChild | WS_TABSTOP | BS_OWNERDRAW;
// A list view turns the template's WS_BORDER into a client edge.
constexpr DWORD kLink = kChild | WS_GROUP | WS_TABSTOP | SS_LEFT | SS_NOTIFY;
constexpr DWORD kListStyle = kChild | WS_TABSTOP | LVS_REPORT | LVS_SORTASCENDING | LVS_ALIGNLEFT;

const std::vector<ControlSpec> kMainControls = {
    {IDOK, L"Button", L"Start Conversion", {181, 159, 74, 19}, kChild | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, 0},
    {IDC_OPEN, L"Button", L"Open", {2, 2, 62, 18}, kLibraryButton, 0},
    {IDC_WEB, L"Button", L"Web", {353, 2, 45, 18}, kLibraryButton, 0},
    {IDC_HELP_BUTTON, L"Button", L"Help", {399, 2, 47, 18}, kLibraryButton, 0},
    {IDC_OUTPUT_LIST, L"SysListView32", L"", {223, 43, 225, 114}, kListStyle,
     WS_EX_LEFTSCROLLBAR | WS_EX_CLIENTEDGE},
    {IDC_SOURCE_LIST, L"SysListView32", L"", {0, 43, 220, 114}, kListStyle,
     WS_EX_ACCEPTFILES | WS_EX_CLIENTEDGE},
    {IDC_DROP_CAPTION, L"Static", L"Drag files to the window below", {33, 31, 137, 8}, kChild | WS_GROUP | SS_CENTER,
     WS_EX_TRANSPARENT},
    {IDC_CONVERTED_CAPTION, L"Static", L"Converted files display below", {281, 31, 133, 8},
     kChild | WS_GROUP | SS_CENTER, 0},
    // A link is a tab stop of its own making.
    {IDC_MAKER_LINK, L"Static", L"Brindlecroft", {5, 175, 72, 8}, kLink, 0, SizeRule::FitsText},
    {IDC_OTHER_PRODUCTS_LINK, L"Static", L"Other products", {6, 186, 52, 8}, kLink, 0, SizeRule::FitsText},
    {IDC_CLEAR, L"Button", L"Clear", {183, 22, 76, 19}, kLibraryButton, 0},
};

const std::vector<ControlSpec> kProgressControls = {
    {IDC_RECORDING_COUNT, L"Static", L"", {13, 4, 243, 8}, kChild | WS_GROUP | SS_LEFT, 0},
    // The bar draws its own frame and drops the template's WS_BORDER.
    {IDC_PROGRESS_BAR, L"msctls_progress32", L"", {12, 16, 244, 14}, kChild, 0},
    {IDC_FILE_LABEL, L"Static", L"File:", {13, 35, 133, 8}, kChild | WS_GROUP | SS_LEFT | SS_ENDELLIPSIS, 0},
    {IDC_STOP, L"Button", L"&Stop", {151, 34, 50, 14}, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {IDC_DONE, L"Button", L"Done", {205, 34, 50, 14}, kChild | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 0},
};

const std::vector<ControlSpec> kHelpControls = {
    {IDC_STATIC, L"Static", L"Copyright (C) Brindlecroft", {13, 9, 132, 8}, kChild | WS_GROUP | SS_LEFT, 0},
    {IDC_STATIC, L"Static", L"Quillet version", {14, 27, 74, 8}, kChild | WS_GROUP | SS_LEFT, 0},
    {IDC_VERSION_TEXT, L"Static", L"1.1", {90, 27, 13, 10}, kChild | WS_GROUP | SS_CENTER | SS_CENTERIMAGE,
     WS_EX_STATICEDGE},
    {IDC_HELP_PAGE, L"Button", L"Help", {61, 78, 50, 15}, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
    {IDC_CONTACT_US, L"Button", L"Contact us", {115, 78, 50, 15}, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
};

const std::vector<ControlSpec> kAboutControls = {
    {IDC_STATIC, L"Static", nullptr, {14, 14, 21, 20}, kChild | SS_ICON, 0, SizeRule::Content},
    {IDC_STATIC, L"Static", L"Quillet, Version 1.0", {42, 14, 114, 8}, kChild | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0},
    {IDC_STATIC, L"Static", L"Copyright (C) Brindlecroft", {42, 26, 114, 8}, kChild | WS_GROUP | SS_LEFT, 0},
    {IDOK, L"Button", L"OK", {113, 41, 50, 14}, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
};

std::wstring ClassOf(HWND hWnd) {
    wchar_t name[128] = {};
    GetClassNameW(hWnd, name, 128);
    return name;
}

std::wstring TextOf(HWND hWnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hWnd, text, 512);
    return text;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

const std::vector<ControlSpec>& MainDialogControls() { return kMainControls; }
const std::vector<ControlSpec>& ProgressDialogControls() { return kProgressControls; }
const std::vector<ControlSpec>& HelpDialogControls() { return kHelpControls; }
const std::vector<ControlSpec>& AboutBoxControls() { return kAboutControls; }

namespace {
bool IsGroupBox(HWND hWnd) {
    return _wcsicmp(ClassOf(hWnd).c_str(), L"Button") == 0 &&
           (GetWindowLongPtrW(hWnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
}  // namespace

void ExpectInsideAndApart(HWND dialog, const char* what) {
    RECT client{};
    GetClientRect(dialog, &client);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) controls.push_back(child);
    for (size_t i = 0; i < controls.size(); ++i) {
        const RECT r = RectInParent(controls[i]);
        const std::string name = std::string(what) + " control " + std::to_string(GetDlgCtrlID(controls[i])) + " #" +
                                 std::to_string(i) + " " + Describe(r);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
            << name << " leaves the client area " << Describe(client);
        for (size_t j = i + 1; j < controls.size(); ++j) {
            if (IsGroupBox(controls[i]) || IsGroupBox(controls[j])) continue;
            const RECT other = RectInParent(controls[j]);
            RECT common{};
            EXPECT_FALSE(IntersectRect(&common, &r, &other))
                << name << " overlaps control " << GetDlgCtrlID(controls[j]) << " #" << j << " " << Describe(other);
        }
    }
}

SIZE UnderlinedTextExtent(HWND control) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    GetObjectW(font, sizeof(description), &description);
    description.lfUnderline = TRUE;
    HFONT underlined = CreateFontIndirectW(&description);
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, underlined);
    const std::wstring text = TextOf(control);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    DeleteObject(underlined);
    return extent;
}
RECT RectInParent(HWND hWnd) {
    RECT rect{};
    GetWindowRect(hWnd, &rect);
    MapWindowPoints(nullptr, GetParent(hWnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT DialogUnitsToPixels(HWND dialog, const RECT& xywh) {
    RECT position{xywh.left, xywh.top, 0, 0};
    RECT size{0, 0, xywh.right, xywh.bottom};
    MapDialogRect(dialog, &position);
    MapDialogRect(dialog, &size);
    return RECT{position.left, position.top, position.left + size.right, position.top + size.bottom};
}

void ExpectControls(HWND dialog, const std::vector<ControlSpec>& specs, const char* what) {
    size_t index = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
        if (index >= specs.size()) {
            ADD_FAILURE() << what << ": unexpected control " << GetDlgCtrlID(child) << " at " << index;
            continue;
        }
        const ControlSpec& spec = specs[index];
        const std::string where = std::string(what) + " control #" + std::to_string(index) + " (" +
                                  std::to_string(spec.id) + ")";
        EXPECT_EQ(spec.id, GetDlgCtrlID(child)) << where;
        EXPECT_EQ(0, _wcsicmp(spec.className, ClassOf(child).c_str()))
            << where << ": class " << Utf8(ClassOf(child));
        if (spec.text) {
            EXPECT_EQ(Utf8(spec.text), Utf8(TextOf(child))) << where;
        }

        // The dialog manager maps the position and the size each on its own.
        RECT position{spec.dialogUnits.left, spec.dialogUnits.top, 0, 0};
        RECT size{0, 0, spec.dialogUnits.right, spec.dialogUnits.bottom};
        MapDialogRect(dialog, &position);
        MapDialogRect(dialog, &size);
        const RECT actual = RectInParent(child);
        EXPECT_EQ(position.left, actual.left) << where << ": left";
        EXPECT_EQ(position.top, actual.top) << where << ": top";
        LONG width = size.right;
        LONG height = size.bottom;
        if (spec.size == SizeRule::FitsText) {
            const SIZE extent = UnderlinedTextExtent(child);
            width = extent.cx;
            height = extent.cy;
        }
        if (spec.size != SizeRule::Content) {
            EXPECT_EQ(width, actual.right - actual.left) << where << ": width";
            EXPECT_EQ(height, actual.bottom - actual.top) << where << ": height";
        }
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        // The dialog manager adds WS_EX_NOPARENTNOTIFY to every control.
        const DWORD exStyle =
            static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE)) & ~static_cast<DWORD>(WS_EX_NOPARENTNOTIFY);
        EXPECT_EQ(Hex(spec.style), Hex(style)) << where << ": style";
        EXPECT_EQ(Hex(spec.exStyle), Hex(exStyle)) << where << ": extended style";
    }
    EXPECT_EQ(specs.size(), index) << what << ": number of controls";
}

}  // namespace ui_testing

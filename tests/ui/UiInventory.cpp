#include "tests/ui/UiInventory.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/harness/TestPaths.h"

using testing_support::Utf8;

namespace ui_testing {

namespace {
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
}  // namespace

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

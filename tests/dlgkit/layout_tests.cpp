// What the dialog layer needs to lay a dialog out again at another display
// scale: the template's layout, dialog units in pixels, the scale of a
// window, and the system functions it looks up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dlgkit/Dialog.h"
#include "dlgkit/DialogTemplate.h"
#include "dlgkit/Dpi.h"
#include "dlgkit/SystemFunction.h"
#include "tests/dlgkit/dlgkit_test_resources.h"

namespace {

std::vector<BYTE> TemplateBytes(UINT id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (!resource) return {};
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, resource));
}

TEST(DialogTemplateLayout, ReadsTheDialogAndEveryControlInTemplateOrder) {
    const std::vector<BYTE> bytes = TemplateBytes(IDD_TEST_DIALOG);
    ASSERT_FALSE(bytes.empty());
    const auto layout = ReadDialogTemplateLayout(bytes.data(), bytes.size());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS), layout->style & (DS_SETFONT | DS_FIXEDSYS));
    EXPECT_EQ(200, layout->dialogUnits.cx);
    EXPECT_EQ(100, layout->dialogUnits.cy);
    EXPECT_EQ(8, layout->pointSize);
    WORD atOffset = 0;
    memcpy(&atOffset, bytes.data() + layout->pointSizeOffset, sizeof(atOffset));
    EXPECT_EQ(8, atOffset) << "the point size is where the layout says";

    const struct {
        int id;
        RECT dialogUnits;
    } expected[] = {
        {IDC_TEST_LABEL, {5, 5, 65, 13}},      {IDC_TEST_BUTTON, {5, 20, 55, 34}},
        {IDC_TEST_LINK, {5, 40, 65, 48}},      {IDC_TEST_LIBRARY, {60, 20, 110, 34}},
        {IDC_TEST_BOUND_LIBRARY, {115, 20, 165, 34}}, {IDC_TEST_PROGRESS, {5, 60, 105, 70}},
        {IDOK, {90, 80, 140, 94}},             {IDCANCEL, {145, 80, 195, 94}},
    };
    ASSERT_EQ(std::size(expected), layout->items.size());
    for (size_t i = 0; i < layout->items.size(); ++i) {
        const DialogItemLayout& item = layout->items[i];
        EXPECT_EQ(expected[i].id, item.id) << "item " << i;
        EXPECT_TRUE(EqualRect(&expected[i].dialogUnits, &item.dialogUnits))
            << "item " << i << ": " << item.dialogUnits.left << "," << item.dialogUnits.top << "-"
            << item.dialogUnits.right << "," << item.dialogUnits.bottom;
    }

    const auto empty = TemplateBytes(IDD_TEST_EMPTY);
    const auto emptyLayout = ReadDialogTemplateLayout(empty.data(), empty.size());
    ASSERT_TRUE(emptyLayout.has_value());
    EXPECT_TRUE(emptyLayout->items.empty());
}

TEST(DialogTemplateLayout, ACutOrOlderTemplateGivesNothing) {
    const std::vector<BYTE> bytes = TemplateBytes(IDD_TEST_DIALOG);
    ASSERT_GT(bytes.size(), 100u);
    for (size_t length : {size_t{0}, size_t{3}, size_t{26}, bytes.size() / 2, bytes.size() - 8})
        EXPECT_FALSE(ReadDialogTemplateLayout(bytes.data(), length).has_value()) << "cut at " << length;
    EXPECT_FALSE(ReadDialogTemplateLayout(nullptr, 0).has_value());

    // The older kind: no signature, no font, no controls.
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } older{{WS_POPUP, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
    EXPECT_FALSE(ReadDialogTemplateLayout(&older, sizeof(older)).has_value());
}

// The dialog manager's own pixels for each control, from the base units the
// layer computes for the dialog's font.
TEST(DialogTemplateLayout, DialogUnitsBecomeThePixelsTheDialogManagerGives) {
    CDialogEx dialog(IDD_TEST_DIALOG);
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
    const SIZE baseUnits = DialogBaseUnits(dialog.GetFont());
    RECT probe{0, 0, 4, 8};
    MapDialogRect(dialog.m_hWnd, &probe);
    EXPECT_EQ(probe.right, baseUnits.cx);
    EXPECT_EQ(probe.bottom, baseUnits.cy);

    const std::vector<BYTE> bytes = TemplateBytes(IDD_TEST_DIALOG);
    const auto layout = ReadDialogTemplateLayout(bytes.data(), bytes.size());
    ASSERT_TRUE(layout.has_value());
    HWND child = GetWindow(dialog.m_hWnd, GW_CHILD);
    for (const DialogItemLayout& item : layout->items) {
        ASSERT_NE(nullptr, child);
        RECT actual{};
        GetWindowRect(child, &actual);
        MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&actual), 2);
        const RECT computed = DialogUnitsToPixels(item.dialogUnits, baseUnits);
        EXPECT_TRUE(EqualRect(&actual, &computed)) << "control " << item.id << ": " << computed.left << ","
                                                   << computed.top << "-" << computed.right << "," << computed.bottom;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    dialog.DestroyWindow();
}

TEST(SystemFunction, FindsAnExportAndAnswersNullForWhatIsMissing) {
    const auto tickCount = dlgkit::SystemFunction<DWORD(WINAPI*)()>(L"kernel32.dll", "GetTickCount");
    ASSERT_NE(nullptr, tickCount);
    EXPECT_NE(0u, tickCount());
    EXPECT_EQ(nullptr, (dlgkit::SystemFunction<DWORD(WINAPI*)()>(L"kernel32.dll", "NoSuchFunctionAnywhere")));
    EXPECT_EQ(nullptr, (dlgkit::SystemFunction<DWORD(WINAPI*)()>(L"no-such-module.dll", "GetTickCount")));
}

TEST(Dpi, LengthsForTheScaleAndTheScaleOfAWindow) {
    const struct {
        int length;
        UINT dpi;
        int expected;
    } cases[] = {{225, 96, 225}, {225, 144, 338}, {225, 192, 450}, {80, 120, 100}, {3, 144, 5}, {10, 192, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, dlgkit::ScaleForDpi(c.length, c.dpi)) << c.length << " at " << c.dpi;

    EXPECT_EQ(dlgkit::SystemDpi(), dlgkit::DpiForWindow(nullptr)) << "no window: the system's scale";
    CDialogEx dialog(IDD_TEST_DIALOG);
    EXPECT_EQ(dlgkit::SystemDpi(), dialog.GetDpi()) << "before the window exists";
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
    EXPECT_EQ(dlgkit::DpiForWindow(dialog.m_hWnd), dialog.GetDpi());
    CWnd* control = CWnd::FromHandlePermanent(dialog.GetDlgItem(IDC_TEST_LIBRARY));
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(dialog.GetDpi(), control->GetDpi()) << "a control has its dialog's scale";

    // Moved to a display of twice the scale, the dialog and its controls
    // take that one.
    const UINT twice = 2 * dialog.GetDpi();
    RECT window{};
    dialog.GetWindowRect(&window);
    dialog.SendMessage(WM_DPICHANGED, MAKEWPARAM(twice, twice), reinterpret_cast<LPARAM>(&window));
    EXPECT_EQ(twice, dialog.GetDpi());
    EXPECT_EQ(twice, control->GetDpi());
    dialog.DestroyWindow();
}

}  // namespace

// Quillet's windows at the display scale of the test prefix, and as they
// move to a display of another scale. The program runs once at each of 96,
// 144 and 192 DPI (tests/harness/at-dpi.sh sets the scale, which Wine reads
// when a process starts, and says which one in QUILLET_TEST_DPI).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "convert/ProgressDialog.h"
#include "dlgkit/DialogTemplate.h"
#include "dlgkit/Dpi.h"
#include "dlgkit/SystemFunction.h"
#include "dlgkit/VisualManager.h"
#include "res/resource.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/UiInventory.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HelpDSSDlg.h"
#include "ui/QuilletDlg.h"
#include "update/VersionUpdateDSSDlg.h"

using testing_support::ColorText;
using testing_support::Utf8;
using ui_testing::ControlSpec;
using ui_testing::SizeRule;

namespace {

// OtherScales leaves the prefix's own value out of this list, so a run at 96 moves its windows to
// 144 and 192. A scale added here also needs a case in IconSizesAt, whose default branch answers
// with the sizes for 192.
constexpr UINT kScales[] = {96, 144, 192};
// The templates' font, in points.
constexpr int kTemplatePoints = 8;

UINT PrefixDpi() {
    const char* value = std::getenv("QUILLET_TEST_DPI");
    return value ? static_cast<UINT>(std::atoi(value)) : dlgkit::kDefaultDpi;
}

// The sizes Windows gives icons at each scale.
struct IconSizes {
    int bigIcon;
    int smallIcon;
};
IconSizes IconSizesAt(UINT dpi) {
    switch (dpi) {
    case 96: return {32, 16};
    case 144: return {48, 24};
    default: return {64, 32};
    }
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The height is in LOGFONT's terms: negative for a character height, so a larger font gives a
// smaller number. A window that answers WM_GETFONT with null leaves the zeroed structure alone and
// yields 0.
LONG FontHeight(HWND hWnd) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font.lfHeight;
}

// The client size and every control's rectangle, in creation order.
struct Layout {
    SIZE client{};
    std::vector<RECT> controls;
};

// Children are taken in z-order, which for a dialog just made from its template is the order of
// the template. The comparisons pair controls by index, so two layouts match up only while neither
// dialog has reordered its children. GetClientRect gives left and top as 0, hence right and bottom
// are the size.
Layout TakeLayout(HWND dialog) {
    Layout layout;
    RECT client{};
    GetClientRect(dialog, &client);
    layout.client = SIZE{client.right, client.bottom};
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        layout.controls.push_back(ui_testing::RectInParent(child));
    return layout;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The layout the dialog manager itself gives template id at dpi, made in
// this process by scaling the template's font: 8 points at 96 DPI are the
// same pixels as 16 points at 192. Nothing where that needs a fraction of a
// point.
std::optional<Layout> NativeLayoutAt(UINT id, UINT dpi) {
    const UINT processDpi = dlgkit::SystemDpi();
    // The template gives its font in whole points. At 96, asking for 144 gives 8 * 144 / 96 = 12
    // points, and at 192 asking for 96 gives 4. At 144 both other scales leave a remainder (768 %
    // 144 = 48, 1536 % 144 = 96), so that run gets no native layout.
    if ((kTemplatePoints * dpi) % processDpi != 0) return std::nullopt;
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    // Resource memory is read-only, so the point size is patched in a copy.
    std::vector<BYTE> copy(bytes, bytes + SizeofResource(module, resource));
    const auto layout = ReadDialogTemplateLayout(copy.data(), copy.size());
    if (!layout || layout->pointSize != kTemplatePoints) {
        ADD_FAILURE() << "template " << id << " has no font of " << kTemplatePoints << " points";
        return std::nullopt;
    }
    const WORD points = static_cast<WORD>(kTemplatePoints * dpi / processDpi);
    memcpy(copy.data() + layout->pointSizeOffset, &points, sizeof(points));
    HWND dialog = CreateDialogIndirectParamW(module, reinterpret_cast<const DLGTEMPLATE*>(copy.data()), nullptr,
                                             PlainDialogProc, 0);
    if (!dialog) return std::nullopt;
    ShowWindow(dialog, SW_HIDE);
    Layout native = TakeLayout(dialog);
    DestroyWindow(dialog);
    return native;
}

// Our dialog laid out like the dialog manager's: the same client size, every
// control at the same place and of the same size, a link as wide as its text.
void ExpectSameLayout(HWND dialog, const Layout& native, const std::vector<ControlSpec>& specs, const char* what) {
    // Three lists are read in step here: the dialog manager's rectangles, ours and the specs. The
    // counts are checked with ASSERT because the loop indexes all three with i; in a helper it
    // returns to the test, which then goes on with its other checks.
    const Layout ours = TakeLayout(dialog);
    EXPECT_EQ(native.client.cx, ours.client.cx) << what << ": client width";
    EXPECT_EQ(native.client.cy, ours.client.cy) << what << ": client height";
    ASSERT_EQ(native.controls.size(), ours.controls.size()) << what;
    ASSERT_EQ(specs.size(), ours.controls.size()) << what;
    HWND child = GetWindow(dialog, GW_CHILD);
    for (size_t i = 0; i < ours.controls.size(); ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT& mine = ours.controls[i];
        const RECT& theirs = native.controls[i];
        const std::string where = std::string(what) + " control " + std::to_string(specs[i].id) + " at " +
                                  Describe(mine) + ", the dialog manager's " + Describe(theirs);
        EXPECT_EQ(theirs.left, mine.left) << where;
        EXPECT_EQ(theirs.top, mine.top) << where;
        // The top left corner is checked for every control, the far edges only by the rule of its
        // spec. A link that fits its text may differ from the template's rectangle; a spec with
        // neither rule is held to its corner alone.
        if (specs[i].size == SizeRule::Template) {
            EXPECT_EQ(theirs.right, mine.right) << where;
            EXPECT_EQ(theirs.bottom, mine.bottom) << where;
        } else if (specs[i].size == SizeRule::FitsText) {
            const SIZE text = ui_testing::UnderlinedTextExtent(child);
            EXPECT_EQ(text.cx, mine.right - mine.left) << where;
            EXPECT_EQ(text.cy, mine.bottom - mine.top) << where;
        }
    }
}

// Exact to the pixel, with no tolerance: the callers pass a layout taken before a move and one
// taken after the return, so a single pixel of accumulated rounding fails. Comparing the described
// text makes a failure print both rectangles.
void ExpectSameRects(const Layout& expected, const Layout& actual, const char* what) {
    EXPECT_EQ(expected.client.cx, actual.client.cx) << what << ": client width";
    EXPECT_EQ(expected.client.cy, actual.client.cy) << what << ": client height";
    ASSERT_EQ(expected.controls.size(), actual.controls.size()) << what;
    for (size_t i = 0; i < expected.controls.size(); ++i)
        EXPECT_EQ(Describe(expected.controls[i]), Describe(actual.controls[i])) << what << " control #" << i;
}

// Every control in the template's font at dpi.
void ExpectFontsAt(HWND dialog, UINT dpi, const char* what) {
    // MulDiv rounds to the nearest: 8 points are 10.67 pixels at 96, so -11; at 144 exactly -16;
    // at 192 they are 21.33, so -21. Doubling the 96 DPI height instead would give -22 at 192, one
    // pixel off.
    const LONG expected = -MulDiv(kTemplatePoints, static_cast<int>(dpi), 72);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        EXPECT_EQ(expected, FontHeight(child)) << what << " control " << GetDlgCtrlID(child) << " at " << dpi;
}

// The header's text margin on each side, at 96 DPI.
constexpr int kHeadingMargin = 6;

void ExpectColumnsAt(CListCtrl& list, UINT dpi, const char* what) {
    const int widths[] = {dlgkit::ScaleForDpi(225, dpi), dlgkit::ScaleForDpi(80, dpi)};
    HWND header = reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER));
    ASSERT_NE(nullptr, header) << what;
    EXPECT_EQ(FontHeight(list.m_hWnd), FontHeight(header)) << what << ": the header keeps the list's font";
    HDC dc = GetDC(header);
    // Text is measured with the font selected into the DC, so the header's own must go in first; a
    // fresh DC holds the system font and would give widths unrelated to what the header shows. The
    // old font goes back before the DC is released.
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)));
    for (int column = 0; column < 2; ++column) {
        std::wstring heading;
        int width = 0;
        ASSERT_TRUE(list.GetColumn(column, &heading, nullptr, &width)) << what;
        EXPECT_EQ(widths[column], width) << what << " column " << column << " at " << dpi;
        SIZE text{};
        GetTextExtentPoint32W(dc, heading.c_str(), static_cast<int>(heading.size()), &text);
        EXPECT_LE(text.cx + 2 * dlgkit::ScaleForDpi(kHeadingMargin, dpi), width)
            << what << ": \"" << Utf8(heading) << "\" does not fit its column at " << dpi;
    }
    SelectObject(dc, previous);
    ReleaseDC(header, dc);
}

// The window has to answer WM_GETICON with the very handle in m_hIcon, and the width is then read
// from the icon itself. Both matter after a move: a window still holding the icon of the former
// scale has a valid handle of the wrong size.
void ExpectIconsAt(CQuilletDlg& dialog, UINT dpi) {
    const IconSizes sizes = IconSizesAt(dpi);
    const auto bigIcon = reinterpret_cast<HICON>(dialog.SendMessage(WM_GETICON, ICON_BIG));
    const auto smallIcon = reinterpret_cast<HICON>(dialog.SendMessage(WM_GETICON, ICON_SMALL));
    EXPECT_EQ(bigIcon, dialog.m_hIcon);
    EXPECT_EQ(sizes.bigIcon, ui_testing::IconWidth(bigIcon)) << "big icon at " << dpi;
    EXPECT_EQ(sizes.smallIcon, ui_testing::IconWidth(smallIcon)) << "small icon at " << dpi;
}

// What the main window paints as its background, drawn into memory so that
// a window larger than the screen is seen whole: the bitmap, stretched to
// fill the client area.
void ExpectArtworkFillsTheBackground(CQuilletDlg& dialog, const ui_testing::BackgroundPixels& background,
                                     const char* what) {
    RECT client{};
    dialog.GetClientRect(&client);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 is the top of the client area. At 32
    // bits a row has no padding, which lets pixel (x, y) be read at y * width + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, canvas) << what;
    const HGDIOBJ previous = SelectObject(memory, canvas);
    // Magenta goes in first, so that a pixel the window leaves unpainted shows up as wrong and not
    // as the black of a new bitmap, which could pass for dark artwork.
    const COLORREF unpainted = RGB(255, 0, 255);
    HBRUSH marker = CreateSolidBrush(unpainted);
    FillRect(memory, &client, marker);
    DeleteObject(marker);
    dialog.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory));
    // GDI may hold drawing back in a batch; it has to be flushed before the bits are read
    // directly.
    GdiFlush();
    const auto* pixels = static_cast<const RGBQUAD*>(bits);
    int wrong = 0;
    std::string firstWrong;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const RGBQUAD q = pixels[static_cast<size_t>(y) * client.right + x];
            const COLORREF actual = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
            const COLORREF expected = background.Stretched(x, y, client.right, client.bottom);
            // Near gets a tolerance of 10, so an exact match is not demanded of stretched pixels.
            // Misses are only counted, with the first one described, so that a wholly wrong
            // background makes one message and not one for each pixel.
            if (ui_testing::Near(actual, expected, 10)) continue;
            if (wrong++ == 0)
                firstWrong = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + ColorText(actual) +
                             " instead of " + ColorText(expected);
        }
    }
    EXPECT_EQ(0, wrong) << what << ": pixels off the stretched bitmap in a " << client.right << "x" << client.bottom
                        << " client area, first " << firstWrong;
    SelectObject(memory, previous);
    DeleteObject(canvas);
    DeleteDC(memory);
}

// The visual manager's face of the 3-D Clear button with the focus: the
// dotted focus frame sits as far inside the edge as the scale says, with
// plain face between the two.
void ExpectFocusFrameAt(CQuilletDlg& dialog, UINT dpi, const char* what) {
    auto* clear = static_cast<CMFCButton*>(CWnd::FromHandlePermanent(dialog.GetDlgItem(IDC_CLEAR)));
    ASSERT_NE(nullptr, clear) << what;
    RECT face{};
    clear->GetClientRect(&face);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), face.right, -face.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, canvas);
    // ODS_FOCUS in the item state tells the visual manager that the button has the focus, so the
    // test need not move the real focus, and the memory DC receives the face instead of the
    // screen.
    DRAWITEMSTRUCT item{ODT_BUTTON, IDC_CLEAR, 0, ODA_DRAWENTIRE, ODS_FOCUS, clear->m_hWnd, memory, face, 0};
    CMFCVisualManager::GetInstance()->OnDrawPushButton(*clear, &item);
    GdiFlush();
    const auto* pixels = static_cast<const RGBQUAD*>(bits);
    auto rowDiffersFromFace = [&](int y) {
        const COLORREF faceColor = GetSysColor(COLOR_BTNFACE);
        // Only the middle third of the row is read, which keeps the upright sides of the edge and
        // of the frame out of it: for a face 90 wide, x from 30 to 59. One differing pixel is
        // enough, as the frame is dotted.
        for (int x = face.right / 3; x < face.right * 2 / 3; ++x) {
            const RGBQUAD q = pixels[static_cast<size_t>(y) * face.right + x];
            if (RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) != faceColor) return true;
        }
        return false;
    };
    // An inset of 3 leaves just row 2 to be plain face; an inset of 6 leaves rows 2 to 5. A frame
    // that stayed at 3 on the larger scale would show up in row 3 and also be missing in row 6.
    const int inset = dlgkit::ScaleForDpi(3, dpi);
    EXPECT_TRUE(rowDiffersFromFace(inset)) << what << ": no focus frame " << inset << " pixels in";
    // The 3-D edge takes the two outer rows.
    for (int y = 2; y < inset; ++y) EXPECT_FALSE(rowDiffersFromFace(y)) << what << ": row " << y << " at " << dpi;
    SelectObject(memory, previous);
    DeleteObject(canvas);
    DeleteDC(memory);
}

// A link's text, tooltip area and font: what it shows and where it reacts.
void ExpectLinksFit(CQuilletDlg& dialog, const char* what) {
    for (CHyperLink* link : {&dialog.m_makerLink, &dialog.m_otherProductsLink}) {
        const std::string name = std::string(what) + " link " + std::to_string(link->GetDlgCtrlID());
        LOGFONTW font{};
        GetObjectW(link->GetFont(), sizeof(font), &font);
        EXPECT_TRUE(font.lfUnderline) << name;
        EXPECT_EQ(FontHeight(dialog.m_startButton.m_hWnd), font.lfHeight) << name << ": font of another scale";
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = link->m_hWnd;
        // A tool is found by window and id together, so both have to be those the link registered.
        // The rectangle that comes back does not follow the window by itself: it has to be set
        // anew whenever the link is resized, which the comparison below checks.
        tool.uId = 1;
        ASSERT_TRUE(link->m_toolTip.SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) << name;
        RECT client{};
        link->GetClientRect(&client);
        EXPECT_EQ(Describe(client), Describe(tool.rect)) << name << ": tooltip area";
    }
}

// Counts the moves of one window while a DPI change is handled.
thread_local HWND t_watched = nullptr;
thread_local int t_moves = 0;

LRESULT CALLBACK CountMoves(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // WM_WINDOWPOSCHANGED follows a SetWindowPos that changes something, which makes it the
    // measure of moves and resizes. The hook sees messages sent to every window of the thread,
    // controls included, hence the test for t_watched.
    if (code == HC_ACTION && message->hwnd == t_watched && message->message == WM_WINDOWPOSCHANGED) ++t_moves;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

SIZE SizeOf(const RECT& r) { return SIZE{r.right - r.left, r.bottom - r.top}; }

// Sends dialog the change to dpi with a suggested rectangle on the next
// display to the right, and counts the window's moves meanwhile.
void SendDpiChange(HWND dialog, UINT dpi, const RECT& suggested, const char* what) {
    // Window and count are set before the hook goes in, so that nothing from an earlier change is
    // counted. SendMessage returns when the dialog has handled the change, and the hook comes out
    // at once: the count covers this one message.
    t_watched = dialog;
    t_moves = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountMoves, nullptr, GetCurrentThreadId());
    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(dpi, CWnd::FromHandlePermanent(dialog)->GetDpi()) << what;
    RECT now{};
    GetWindowRect(dialog, &now);
    // Only the place is checked here, because a proportional suggestion may end in another size;
    // MoveToDpi compares the whole rectangle itself.
    EXPECT_EQ(suggested.left, now.left) << what << ": the suggested place";
    EXPECT_EQ(suggested.top, now.top) << what << ": the suggested place";
}

// As Windows does for a window aware of each display's scale when it reaches
// a display of another scale: asks the window which size it wants there and
// suggests a rectangle whose client area is the one asked for. (The frame
// around it is the one this window really has: Wine draws every frame at the
// system's scale, where Windows would scale it too.)
RECT MoveToDpi(HWND dialog, UINT dpi, const char* what) {
    SIZE asked{};
    EXPECT_TRUE(SendMessageW(dialog, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked))) << what;
    // Starting from an empty rectangle, the adjusted one is the frame alone. If the dialog asks
    // for 912 x 750 and the frame at that scale is 12 x 50, the client area wanted is 900 x 700;
    // with a real frame of 6 x 25 the suggestion becomes 906 x 725.
    RECT frameThere{};
    dlgkit::AdjustWindowRectForDpi(&frameThere, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
                                   static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)), dpi);
    RECT window{};
    RECT client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    const SIZE frame{SizeOf(window).cx - client.right, SizeOf(window).cy - client.bottom};
    const SIZE clientThere{asked.cx - SizeOf(frameThere).cx, asked.cy - SizeOf(frameThere).cy};
    const RECT suggested{window.left + 40, window.top + 20, window.left + 40 + clientThere.cx + frame.cx,
                         window.top + 20 + clientThere.cy + frame.cy};
    SendDpiChange(dialog, dpi, suggested, what);
    // One change has to be one move. A dialog that first takes the place and then corrects its
    // size would count 2, and would be seen to jump.
    EXPECT_EQ(1, t_moves) << what << ": the window moved " << t_moves << " times for one change to " << dpi;
    RECT now{};
    GetWindowRect(dialog, &now);
    EXPECT_EQ(Describe(suggested), Describe(now)) << what << ": the suggested rectangle at " << dpi;
    return suggested;
}

// As Windows does where it does not ask the window (per-monitor version 1):
// suggests the window rectangle scaled in proportion.
void MoveToDpiInProportion(HWND dialog, UINT dpi, const char* what) {
    RECT window{};
    GetWindowRect(dialog, &window);
    // The current scale has to be read before the change is sent. From 96 to 144 a window 400 wide
    // is offered 600, frame included, although a template does not grow in exact proportion; the
    // dialog has to find the right size itself.
    const UINT from = CWnd::FromHandlePermanent(dialog)->GetDpi();
    const RECT suggested{window.left + 40, window.top + 20,
                         window.left + 40 + MulDiv(SizeOf(window).cx, static_cast<int>(dpi), static_cast<int>(from)),
                         window.top + 20 + MulDiv(SizeOf(window).cy, static_cast<int>(dpi), static_cast<int>(from))};
    SendDpiChange(dialog, dpi, suggested, what);
}

std::vector<UINT> OtherScales() {
    std::vector<UINT> others;
    for (UINT dpi : kScales)
        if (dpi != PrefixDpi()) others.push_back(dpi);
    return others;
}

TEST(Scale, TheManifestAsksForPerMonitorScalingOnEveryWindowsFrom7) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(nullptr, resource);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    // A resource has no terminating zero, so its length comes from SizeofResource.
    const std::string manifest(text, SizeofResource(module, resource));
    // These are matched as literal text: a manifest that means the same but has other spacing or
    // attribute order fails. PerMonitorV2 stands first because Windows takes the first entry of
    // the list that it knows.
    const char* required[] = {
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
        "PerMonitor</dpiAwareness>",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
        "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // Windows 7
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // Windows 8
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // Windows 8.1
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10 and 11
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
    };
    for (const char* entry : required) EXPECT_NE(std::string::npos, manifest.find(entry)) << entry;
    // Each build asks for the common controls of its own architecture: a
    // 64-bit process cannot load the 32-bit ones.
    const std::string ownArchitecture =
        sizeof(void*) == 4 ? "processorArchitecture=\"x86\"" : "processorArchitecture=\"amd64\"";
    const size_t dependency = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
    ASSERT_NE(std::string::npos, dependency);
    // The manifest can hold more than one assemblyIdentity, its own among them. Searching
    // backwards from the name finds the start of the element that contains it, and searching
    // forwards finds its end, so the architecture is looked for in that element only.
    const size_t identityStart = manifest.rfind("<assemblyIdentity", dependency);
    EXPECT_NE(std::string::npos, manifest.substr(identityStart, manifest.find("/>", dependency) - identityStart)
                                     .find(ownArchitecture))
        << ownArchitecture << " missing in " << manifest.substr(identityStart, 220);
    // And got them: the common controls in use come from the side-by-side
    // store, for this architecture.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), path, MAX_PATH);
    std::wstring loaded(path);
    for (wchar_t& c : loaded) c = towlower(c);
    const wchar_t* const ownAssembly = sizeof(void*) == 4 ? L"\\winsxs\\x86_microsoft.windows.common-controls_"
                                                          : L"\\winsxs\\amd64_microsoft.windows.common-controls_";
    EXPECT_NE(std::wstring::npos, loaded.find(ownAssembly)) << "common controls from " << testing::PrintToString(loaded);

    // Where the system can say, it took the manifest's word.
    const auto threadContext = dlgkit::SystemFunction<HANDLE(WINAPI*)()>(L"user32.dll", "GetThreadDpiAwarenessContext");
    const auto awareness =
        dlgkit::SystemFunction<int(WINAPI*)(HANDLE)>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    // Older Windows lacks both functions, so they are looked up at run time and the check is
    // skipped without them. The value 2 stands for per-monitor awareness of either version, so
    // this does not tell PerMonitorV2 from PerMonitor.
    if (threadContext && awareness) {
        constexpr int kPerMonitorAware = 2;
        EXPECT_EQ(kPerMonitorAware, awareness(threadContext()));
    }
}

TEST(Scale, TheWindowsAreShownAtThePrefixScale) {
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    // The same number is asked for by several routes: the system, the window, the dialog object, a
    // control, and Windows itself where it has GetDpiForWindow. A mismatch among them would mean
    // that sizes are worked out for different scales.
    EXPECT_EQ(PrefixDpi(), dlgkit::SystemDpi());
    EXPECT_EQ(PrefixDpi(), dlgkit::DpiForWindow(dialog.m_hWnd));
    EXPECT_EQ(PrefixDpi(), dialog.GetDpi());
    EXPECT_EQ(PrefixDpi(), dialog.m_sourceList.GetDpi()) << "a control has its dialog's scale";
    const auto getDpiForWindow = dlgkit::SystemFunction<UINT(WINAPI*)(HWND)>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        EXPECT_EQ(PrefixDpi(), getDpiForWindow(dialog.m_hWnd));
    }
    EXPECT_EQ(-MulDiv(kTemplatePoints, static_cast<int>(PrefixDpi()), 72), FontHeight(dialog.m_hWnd));
    dialog.DestroyWindow();
}

TEST(Scale, TheMainWindowLaysOutItsTemplateAndScalesWhatItDrawsInPixels) {
    const UINT dpi = PrefixDpi();
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    ui_testing::ExpectControls(dialog.m_hWnd, ui_testing::MainDialogControls(), "main");
    ui_testing::ExpectInsideAndApart(dialog.m_hWnd, "main");
    ExpectColumnsAt(dialog.m_sourceList, dpi, "source list");
    ExpectColumnsAt(dialog.m_outputList, dpi, "converted list");
    ExpectIconsAt(dialog, dpi);
    ExpectArtworkFillsTheBackground(dialog, ui_testing::BackgroundPixels(), "main");
    ExpectLinksFit(dialog, "main");
    ExpectFocusFrameAt(dialog, dpi, "main");
    dialog.DestroyWindow();
}

TEST(Scale, TheOtherDialogsLayOutTheirTemplates) {
    HelpDSSDlg help;
    ASSERT_TRUE(help.Create(IDD_HELP_DSS));
    ui_testing::ExpectControls(help.m_hWnd, ui_testing::HelpDialogControls(), "help");
    ui_testing::ExpectInsideAndApart(help.m_hWnd, "help");

    CDialogEx about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    ui_testing::ExpectControls(about.m_hWnd, ui_testing::AboutBoxControls(), "about");
    ui_testing::ExpectInsideAndApart(about.m_hWnd, "about");

    VersionUpdateDSSDlg update;
    update.m_strMessage = L"Version 1.2 is out.";
    ASSERT_TRUE(update.Create(IDD_VERSION_UPDATE));
    ui_testing::ExpectInsideAndApart(update.m_hWnd, "update");

    auto* progress = new ProgressDialog(&help);
    ASSERT_TRUE(progress->Create());
    progress->ShowWindow(SW_SHOW);
    ui_testing::ExpectControls(progress->m_hWnd, ui_testing::ProgressDialogControls(), "progress");
    ui_testing::ExpectInsideAndApart(progress->m_hWnd, "progress");
    progress->DestroyWindow();
    update.DestroyWindow();
    about.DestroyWindow();
    help.DestroyWindow();
}

TEST(Scale, TheMainWindowMovedToAnotherScaleLaysOutForItAndBackAgain) {
    const UINT home = PrefixDpi();
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    // Taken once, before the loop, and compared after each round trip: a drift that adds up over
    // several moves shows even if each step is small.
    const Layout original = TakeLayout(dialog.m_hWnd);
    RECT originalWindow{};
    dialog.GetWindowRect(&originalWindow);
    const ui_testing::BackgroundPixels background;

    for (UINT dpi : OtherScales()) {
        const std::string what = "main at " + std::to_string(dpi);
        MoveToDpi(dialog.m_hWnd, dpi, what.c_str());
        EXPECT_EQ(dpi, dialog.GetDpi());
        // Empty in a run at 144, and then the pixel comparison with the dialog manager is left
        // out; the checks below it run at every scale.
        if (const auto native = NativeLayoutAt(IDD_QUILLET_DIALOG, dpi))
            ExpectSameLayout(dialog.m_hWnd, *native, ui_testing::MainDialogControls(), what.c_str());
        ui_testing::ExpectInsideAndApart(dialog.m_hWnd, what.c_str());
        ExpectFontsAt(dialog.m_hWnd, dpi, what.c_str());
        ExpectColumnsAt(dialog.m_sourceList, dpi, what.c_str());
        ExpectColumnsAt(dialog.m_outputList, dpi, what.c_str());
        ExpectIconsAt(dialog, dpi);
        ExpectArtworkFillsTheBackground(dialog, background, what.c_str());
        ExpectLinksFit(dialog, what.c_str());
        ExpectFocusFrameAt(dialog, dpi, what.c_str());

        // Back home, everything is where it was.
        MoveToDpi(dialog.m_hWnd, home, "main back home");
        ExpectSameRects(original, TakeLayout(dialog.m_hWnd), ("main back from " + std::to_string(dpi)).c_str());
        RECT window{};
        // Only the size can match. Each MoveToDpi shifts the window by 40 and 20, so after the
        // first round trip it stands 80 to the right of its start and 40 below it.
        dialog.GetWindowRect(&window);
        EXPECT_EQ(originalWindow.right - originalWindow.left, window.right - window.left);
        EXPECT_EQ(originalWindow.bottom - originalWindow.top, window.bottom - window.top);
        ExpectColumnsAt(dialog.m_sourceList, home, "source list back home");
        ExpectIconsAt(dialog, home);
    }
    dialog.DestroyWindow();
}

TEST(Scale, TheHelpAndProgressDialogsMovedToAnotherScaleLayOutForIt) {
    HelpDSSDlg help;
    ASSERT_TRUE(help.Create(IDD_HELP_DSS));
    auto* progress = new ProgressDialog(&help);
    ASSERT_TRUE(progress->Create());
    progress->ShowWindow(SW_SHOW);
    progress->UpdateProgress(L"memo01.dss", 4, 1);
    const struct {
        CDialog* dialog;
        UINT id;
        const std::vector<ControlSpec>& specs;
        const char* name;
    } dialogs[] = {{&help, IDD_HELP_DSS, ui_testing::HelpDialogControls(), "help"},
                   {progress, IDD_PROGRESS, ui_testing::ProgressDialogControls(), "progress"}};
    for (const auto& d : dialogs) {
        const Layout original = TakeLayout(d.dialog->m_hWnd);
        for (UINT dpi : OtherScales()) {
            const std::string what = std::string(d.name) + " at " + std::to_string(dpi);
            MoveToDpi(d.dialog->m_hWnd, dpi, what.c_str());
            if (const auto native = NativeLayoutAt(d.id, dpi))
                ExpectSameLayout(d.dialog->m_hWnd, *native, d.specs, what.c_str());
            ui_testing::ExpectInsideAndApart(d.dialog->m_hWnd, what.c_str());
            ExpectFontsAt(d.dialog->m_hWnd, dpi, what.c_str());
            MoveToDpi(d.dialog->m_hWnd, PrefixDpi(), what.c_str());
            ExpectSameRects(original, TakeLayout(d.dialog->m_hWnd), (what + " and back").c_str());

            // A rectangle merely in proportion gets the size the template needs.
            const std::string proportional = what + " in proportion";
            MoveToDpiInProportion(d.dialog->m_hWnd, dpi, proportional.c_str());
            if (const auto native = NativeLayoutAt(d.id, dpi))
                ExpectSameLayout(d.dialog->m_hWnd, *native, d.specs, proportional.c_str());
            ui_testing::ExpectInsideAndApart(d.dialog->m_hWnd, proportional.c_str());
            // The way back scales the corrected size, not the one first suggested, so the two
            // scalings need not cancel out. The original rectangles come back only if the dialog
            // works out its own size and does not just take the one suggested.
            MoveToDpiInProportion(d.dialog->m_hWnd, PrefixDpi(), proportional.c_str());
            ExpectSameRects(original, TakeLayout(d.dialog->m_hWnd), (proportional + " and back").c_str());
        }
    }
    progress->DestroyWindow();
    help.DestroyWindow();
}

}  // namespace

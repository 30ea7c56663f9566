// The main window and the program's dialog templates as they stand on the
// screen: every control, the lists, the system menu, the painting.
#include <windows.h>
#include <commctrl.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "app/Settings.h"
#include "convert/ProgressDialog.h"
#include "dlgkit/ControlInit.h"
#include "res/resource.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/UiInventory.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HelpDSSDlg.h"
#include "ui/QuilletDlg.h"

using testing_support::CaptureWindow;
using testing_support::ColorText;
using testing_support::PumpMessagesFor;
using testing_support::Utf8;
using ui_testing::BackgroundPixels;
using ui_testing::ControlSpec;
using ui_testing::Near;
using ui_testing::SizeRule;

namespace {

// These references bind once, during static initialisation, to the expected-control tables in
// ui_testing. The Templates test hands each one to ExpectControls beside the dialog it describes,
// so a control changed in a template must also be changed in its table.
const std::vector<ControlSpec>& kMainControls = ui_testing::MainDialogControls();
const std::vector<ControlSpec>& kProgressControls = ui_testing::ProgressDialogControls();
const std::vector<ControlSpec>& kHelpControls = ui_testing::HelpDialogControls();
const std::vector<ControlSpec>& kAboutControls = ui_testing::AboutBoxControls();

// Text beyond 255 characters is cut, since the buffer keeps one place for the terminator. A window
// without text gives an empty string because the buffer starts zeroed.
std::wstring TextOf(HWND hWnd) {
    wchar_t text[256] = {};
    GetWindowTextW(hWnd, text, 256);
    return text;
}

// A client rectangle starts at 0,0, so its right and bottom are the width and height. If the call
// fails, the result is 0 by 0.
SIZE ClientSize(HWND hWnd) {
    RECT rect{};
    GetClientRect(hWnd, &rect);
    return SIZE{rect.right, rect.bottom};
}

// Checks caption, client size and styles of a created dialog. The size is given in dialog units,
// as in the template, and converted for this very dialog before it is compared with pixels. The
// style must match exactly, but the extended style need only contain the given bits, so passing 0
// there accepts any extended style.
void ExpectDialogFrame(HWND dialog, const wchar_t* caption, LONG widthDu, LONG heightDu, DWORD style,
                       DWORD exStyleIncluded, const char* what) {
    EXPECT_EQ(Utf8(caption), Utf8(TextOf(dialog))) << what;
    const RECT size = ui_testing::DialogUnitsToPixels(dialog, RECT{0, 0, widthDu, heightDu});
    const SIZE client = ClientSize(dialog);
    EXPECT_EQ(size.right, client.cx) << what << ": client width";
    EXPECT_EQ(size.bottom, client.cy) << what << ": client height";
    // The system adds these to every dialog window.
    const DWORD added = WS_CLIPSIBLINGS | DS_3DLOOK;
    // The added bits are removed from the actual style only, so a caller must not name them in the
    // expected one. WS_VISIBLE stays in the comparison: the main window is expected to be visible
    // straight after Create, the other three dialogs are not.
    const DWORD actual = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)) & ~added;
    EXPECT_EQ(style, actual) << what << ": style " << std::hex << actual;
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    EXPECT_EQ(exStyleIncluded, exStyle & exStyleIncluded) << what << ": extended style " << std::hex << exStyle;
}

TEST(Templates, EveryDialogShowsItsControlsAsTheTemplateGivesThem) {
    CQuilletDlg main;
    ASSERT_TRUE(main.Create(IDD_QUILLET_DIALOG));
    ExpectDialogFrame(main.m_hWnd, L"Quillet", 449, 199,
                      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT | DS_FIXEDSYS |
                          DS_CENTER,
                      WS_EX_APPWINDOW | WS_EX_TRANSPARENT, "main");
    ui_testing::ExpectControls(main.m_hWnd, kMainControls, "main");

    HelpDSSDlg help;
    ASSERT_TRUE(help.Create(IDD_HELP_DSS));
    ExpectDialogFrame(help.m_hWnd, L"Help", 175, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
                      0, "help");
    ui_testing::ExpectControls(help.m_hWnd, kHelpControls, "help");
    help.DestroyWindow();

    // Created modeless from the plain dialog class, so the template can be examined without a
    // modal loop holding up the test.
    CDialogEx about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    ExpectDialogFrame(about.m_hWnd, L"About Quillet", 170, 62,
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME, 0, "about");
    ui_testing::ExpectControls(about.m_hWnd, kAboutControls, "about");
    // The first child in z-order is the first control of the template, here the icon. STM_GETICON
    // returns 0 when a static control has no icon set.
    HWND icon = GetWindow(about.m_hWnd, GW_CHILD);
    EXPECT_NE(0, SendMessageW(icon, STM_GETICON, 0, 0)) << "the About box shows no icon";
    about.DestroyWindow();

    // The progress dialog is constructed with the main window, so it is destroyed first, while
    // that window still exists.
    auto* progress = new ProgressDialog(&main);
    ASSERT_TRUE(progress->Create());
    ExpectDialogFrame(progress->m_hWnd, L"", 263, 53, WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS | DS_CENTER,
                      0, "progress");
    EXPECT_FALSE(progress->IsWindowVisible()) << "the caller shows it";
    ui_testing::ExpectControls(progress->m_hWnd, kProgressControls, "progress");
    progress->DestroyWindow();
    main.DestroyWindow();
}

TEST(MainDialog, StartsWithEmptyListsStartDisabledAndItsMenuAndIcons) {
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));

    // Both elements of the braced list must have one type, so the source list, which is of a
    // derived class, is cast to its base.
    for (CListCtrl* list : {static_cast<CListCtrl*>(&dialog.m_sourceList), &dialog.m_outputList}) {
        const char* which = list == &dialog.m_outputList ? "converted files" : "source";
        EXPECT_EQ(0, list->GetItemCount()) << which;
        ASSERT_EQ(2, list->GetColumnCount()) << which;
        const struct {
            const wchar_t* heading;
            int format;
            int width;
        } columns[] = {{L"File name", LVCFMT_LEFT, 225}, {L"Size (MB)", LVCFMT_CENTER, 80}};
        for (int i = 0; i < 2; ++i) {
            std::wstring heading;
            int format = -1;
            int width = -1;
            ASSERT_TRUE(list->GetColumn(i, &heading, &format, &width)) << which << " column " << i;
            EXPECT_EQ(Utf8(columns[i].heading), Utf8(heading)) << which << " column " << i;
            // The format word can carry image flags besides the alignment; the mask leaves the
            // alignment alone to be compared.
            EXPECT_EQ(columns[i].format, format & LVCFMT_JUSTIFYMASK) << which << " column " << i;
            EXPECT_EQ(columns[i].width, width) << which << " column " << i;
        }
        EXPECT_EQ(0u, list->SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)) << which;
    }
    EXPECT_EQ(&dialog, dialog.m_sourceList.m_pOwner);
    EXPECT_FALSE(dialog.m_startButton.IsWindowEnabled());
    EXPECT_EQ(0, dialog.m_nProgressTarget.load());
    EXPECT_EQ(nullptr, dialog.m_pProgressDlg);

    // Tab order: the enabled tab stops in template order, the links among
    // them, round again.
    const int expectedTabs[] = {IDC_OPEN,       IDC_WEB,         IDC_HELP_BUTTON,         IDC_OUTPUT_LIST,
                                IDC_SOURCE_LIST, IDC_MAKER_LINK, IDC_OTHER_PRODUCTS_LINK, IDC_CLEAR,
                                IDC_OPEN};
    // The walk starts at Clear, the last stop, so the first step must already wrap round to Open.
    // Eight steps lead back to Clear and the ninth reaches Open again. The Start button is missing
    // from the list because GetNextDlgTabItem skips disabled controls.
    HWND control = dialog.GetDlgItem(IDC_CLEAR);
    for (int expectedId : expectedTabs) {
        control = GetNextDlgTabItem(dialog.m_hWnd, control, FALSE);
        EXPECT_EQ(expectedId, GetDlgCtrlID(control));
    }

    HMENU systemMenu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(nullptr, systemMenu);
    const int count = GetMenuItemCount(systemMenu);
    // The checks below address the last two items by position, so count - 2 must not become
    // negative.
    ASSERT_GE(count, 2);
    EXPECT_EQ(static_cast<UINT>(MF_SEPARATOR), GetMenuState(systemMenu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(static_cast<UINT>(IDM_ABOUTBOX), GetMenuItemID(systemMenu, count - 1));
    wchar_t item[64] = {};
    GetMenuStringW(systemMenu, count - 1, item, 64, MF_BYPOSITION);
    EXPECT_EQ("&About Quillet...", Utf8(item));

    ASSERT_NE(nullptr, dialog.m_hIcon);
    // WM_GETICON answers with the handle the window was given, so the big icon must be the very
    // handle kept in m_hIcon and not merely one that looks the same.
    EXPECT_EQ(reinterpret_cast<LRESULT>(dialog.m_hIcon), dialog.SendMessage(WM_GETICON, ICON_BIG));
    // The small icon is the icon's 16x16 image, not the big one shrunk.
    const auto smallIcon = reinterpret_cast<HICON>(dialog.SendMessage(WM_GETICON, ICON_SMALL));
    EXPECT_NE(dialog.m_hIcon, smallIcon);
    EXPECT_EQ(32, ui_testing::IconWidth(dialog.m_hIcon));
    EXPECT_EQ(16, ui_testing::IconWidth(smallIcon));
    EXPECT_EQ(reinterpret_cast<LRESULT>(dialog.m_hIcon), dialog.SendMessage(WM_QUERYDRAGICON));

    for (CHyperLink* link : {&dialog.m_makerLink, &dialog.m_otherProductsLink}) {
        EXPECT_EQ(Utf8(kMakerHomePageUrl), Utf8(link->m_url));
        EXPECT_EQ(CHyperLink::UnderlineAlways, link->m_underlineMode);
        EXPECT_EQ(Utf8(kMakerHomePageUrl), Utf8(link->m_toolTip.GetText(link, 1)));
    }

    // The library buttons: Open, Web and Help flat, Clear 3-D with an object
    // of its own although the dialog has no member for it.
    for (CMFCButton* button : {&dialog.m_openButton, &dialog.m_webButton, &dialog.m_helpButton})
        EXPECT_EQ(CMFCButton::BUTTONSTYLE_FLAT, button->m_nFlatStyle) << button->GetDlgCtrlID();
    // FromHandlePermanent returns null unless a C++ object is really attached to the window,
    // whereas FromHandle would make a temporary wrapper and prove nothing. The IsKindOf check then
    // makes the static_cast below valid.
    CWnd* clear = CWnd::FromHandlePermanent(dialog.GetDlgItem(IDC_CLEAR));
    ASSERT_NE(nullptr, clear);
    ASSERT_TRUE(clear->IsKindOf(RUNTIME_CLASS(CMFCButton)));
    EXPECT_EQ(CMFCButton::BUTTONSTYLE_3D, static_cast<CMFCButton*>(clear)->m_nFlatStyle);
    // The records are read from the program's own resources and compared by position, so their
    // order counts too. The whole tag map is compared, so an extra tag fails as well as a missing
    // or changed one. Only Clear, at index 3, has style 4 instead of 5.
    const auto records = ReadControlInitData(GetModuleHandleW(nullptr), IDD_QUILLET_DIALOG);
    ASSERT_EQ(4u, records.size());
    const int recordIds[] = {IDC_OPEN, IDC_WEB, IDC_HELP_BUTTON, IDC_CLEAR};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(recordIds[i], records[i].controlId);
        EXPECT_EQ(kControlInitMessage, records[i].message);
        const auto tags = ParseTagList(records[i].data);
        const std::map<std::string, std::string> expected = {
            {"MFCButton_Style", i == 3 ? "4" : "5"}, {"MFCButton_Autosize", "FALSE"},
            {"MFCButton_Tooltip", ""},                {"MFCButton_FullTextTool", "TRUE"},
            {"MFCButton_CursorType", "11"},           {"MFCButton_ImageType", "8"},
            {"MFCButton_ImageOnTop", "FALSE"},        {"MFCButton_ImageOnRight", "FALSE"}};
        EXPECT_EQ(expected, tags) << "record " << i;
    }

    // Enter presses Start Conversion, which never closes the window.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.m_startButton.m_hWnd));
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    dialog.DestroyWindow();
}

// Shows the main window on top and lets it paint.
void ShowAndSettle(CQuilletDlg& dialog) {
    // Topmost keeps ordinary windows from lying over the dialog during the capture. UpdateWindow
    // paints what is already invalid, and pumping messages for 400 ms lets later painting and
    // timers finish.
    dialog.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    dialog.UpdateWindow();
    PumpMessagesFor(400);
}

// Every pixel of the capture that no control covers shows the bitmap,
// stretched over the client area.
void ExpectBackgroundUncovered(CQuilletDlg& dialog, const testing_support::ScreenCapture& capture,
                               const BackgroundPixels& background, const char* when) {
    // Each child's rectangle is widened by one pixel so that edge pixels are not judged. PtInRect
    // leaves out the right and bottom edges: a control from 10 to 20 becomes 9 to 21, and pixels 9
    // to 20 are skipped.
    std::vector<RECT> controls;
    for (HWND child = GetWindow(dialog.m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r = ui_testing::RectInParent(child);
        InflateRect(&r, 1, 1);
        controls.push_back(r);
    }
    int checked = 0;
    int wrong = 0;
    std::string firstWrong;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const POINT p{x, y};
            bool covered = false;
            for (const RECT& r : controls) covered = covered || PtInRect(&r, p);
            if (covered) continue;
            ++checked;
            const COLORREF expected = background.Stretched(x, y, capture.width, capture.height);
            if (Near(capture.At(x, y), expected, 10)) continue;
            // Each wrong pixel is counted but only the first is described, so a window painted
            // wrongly gives one readable failure and not thousands.
            if (wrong++ == 0)
                firstWrong = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + ColorText(capture.At(x, y)) +
                             " instead of " + ColorText(expected);
        }
    }
    // Without this the test could pass having compared nothing. In a 600 by 400 capture, more than
    // 60000 pixels must have been free of controls. An empty capture fails too, as 0 is not
    // greater than 0.
    EXPECT_GT(checked, capture.width * capture.height / 4) << when;
    EXPECT_EQ(0, wrong) << when << ": background pixels off the bitmap, first " << firstWrong;
}

TEST(MainDialog, PaintsTheGradientStretchedUnderTheControls) {
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    ShowAndSettle(dialog);
    const auto capture = CaptureWindow(dialog.m_hWnd);
    const SIZE client = ClientSize(dialog.m_hWnd);
    ASSERT_EQ(client.cx, capture.width);
    const BackgroundPixels background;
    ASSERT_EQ(676, background.width);
    ASSERT_EQ(326, background.height);

    ExpectBackgroundUncovered(dialog, capture, background, "after showing");
    // Corners: sky blue at the bottom left, a deep blue at the top right.
    EXPECT_EQ(ColorText(RGB(135, 206, 250)), ColorText(capture.At(0, capture.height - 1)));
    const COLORREF topRight = capture.At(capture.width - 1, 0);
    EXPECT_TRUE(GetBValue(topRight) > 200 && GetRValue(topRight) < 40) << ColorText(topRight);

    // The captions have no box: their corners show the bitmap.
    for (int id : {IDC_DROP_CAPTION, IDC_CONVERTED_CAPTION}) {
        const RECT r = ui_testing::RectInParent(dialog.GetDlgItem(id));
        // The right and bottom of a rectangle lie just outside it, hence the - 1. The bottom right
        // corner is not sampled.
        for (const POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.top}, POINT{r.left, r.bottom - 1}}) {
            const COLORREF expected = background.Stretched(p.x, p.y, capture.width, capture.height);
            EXPECT_TRUE(Near(capture.At(p.x, p.y), expected, 10))
                << "caption " << id << " at " << p.x << "," << p.y << ": " << ColorText(capture.At(p.x, p.y));
        }
    }
    // The visual manager draws a flat button without a border until the
    // pointer is on it, a 3-D one with its border.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const RECT web = ui_testing::RectInParent(dialog.GetDlgItem(IDC_WEB));
    EXPECT_EQ(ColorText(face), ColorText(capture.At(web.left, web.top))) << "flat Web button";
    const RECT clearButton = ui_testing::RectInParent(dialog.GetDlgItem(IDC_CLEAR));
    // Sampled one pixel further in than the Web button; a border drawn there differs from the
    // plain button face.
    EXPECT_NE(ColorText(face), ColorText(capture.At(clearButton.left + 1, clearButton.top + 1)))
        << "3-D Clear button";
    // The links sit on light sky blue.
    for (int id : {IDC_MAKER_LINK, IDC_OTHER_PRODUCTS_LINK}) {
        const RECT r = ui_testing::RectInParent(dialog.GetDlgItem(id));
        int sky = 0;
        int total = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x, ++total)
                if (capture.At(x, y) == RGB(135, 206, 250)) ++sky;
        // The text and its underline cover some of the link, so only more than half of its pixels
        // must match, but those exactly. Of 1000 pixels, at least 501 must be sky blue.
        EXPECT_GT(sky * 2, total) << "link " << id << ": " << sky << " of " << total << " pixels sky blue";
    }

    // Minimized and restored, it paints the whole background again.
    dialog.ShowWindow(SW_MINIMIZE);
    PumpMessagesFor(300);
    EXPECT_TRUE(dialog.IsIconic());
    dialog.ShowWindow(SW_RESTORE);
    ShowAndSettle(dialog);
    ExpectBackgroundUncovered(dialog, CaptureWindow(dialog.m_hWnd), background, "after restoring");
    dialog.DestroyWindow();
}

#ifdef _WIN64
// Live GDI objects of this process, from the handle table the system keeps
// in the process environment block; -1 when there is none. Wine leaves the
// owner of its entries at 0.
int CountGdiObjects() {
    // Mirrors one table entry: 8 bytes, three 2-byte fields, two single bytes and 8 bytes more, 24
    // in all. The table is walked by index, so any other size would misread every entry after the
    // first.
    struct Entry {
        UINT64 object;
        USHORT processId;
        USHORT count;
        USHORT unique;
        UCHAR type;
        UCHAR flags;
        UINT64 user;
    };
    static_assert(sizeof(Entry) == 24, "handle table entry");
    PROCESS_BASIC_INFORMATION info{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0)
        return -1;
    const auto* peb = reinterpret_cast<const BYTE*>(info.PebBaseAddress);
    // The offset of the table pointer holds for the 64-bit process environment block, which is why
    // this version is compiled for 64-bit builds only.
    const auto* table = *reinterpret_cast<const Entry* const*>(peb + 0xF8);
    if (!table) return -1;
    // The entry has room for only the low 16 bits of the process id, so ours is cut the same way:
    // 70000 becomes 4464.
    const USHORT self = static_cast<USHORT>(GetCurrentProcessId());
    int live = 0;
    // All 65536 slots are visited because live entries can be anywhere; a type of 0 marks a free
    // one. Entries with owner 0 are counted as well, so the total means something only when
    // compared with another count from the same process.
    for (int i = 0; i < 0x10000; ++i)
        if (table[i].type != 0 && (table[i].processId == self || table[i].processId == 0)) ++live;
    return live;
}
#else
// With -1 the repainting test skips itself.
int CountGdiObjects() { return -1; }
#endif

TEST(MainDialog, RepaintingDoesNotAddGdiObjects) {
    const int before = CountGdiObjects();
    // Tries out the counter before relying on it: one new brush must raise the count by exactly
    // one, say from 120 to 121. Otherwise the test is skipped, since an unchanged count would
    // prove nothing.
    HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
    const int withProbe = CountGdiObjects();
    DeleteObject(probe);
    if (before < 0 || withProbe != before + 1) GTEST_SKIP() << "no GDI handle table to count in";

    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    ShowAndSettle(dialog);
    auto repaint = [&dialog] {
        // RDW_UPDATENOW paints before the call returns, and RDW_ERASE with RDW_ALLCHILDREN takes
        // the background and every control through their drawing code each time.
        RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpMessagesFor(10);
    };
    // One repaint comes before the baseline, so objects made once and then kept are not taken for
    // growth. After that, losing a single object per repaint would show as 40 more.
    repaint();
    const int settled = CountGdiObjects();
    for (int i = 0; i < 40; ++i) repaint();
    EXPECT_EQ(settled, CountGdiObjects()) << "GDI objects after 40 repaints";

    // The links share one background brush, gone with the window.
    HDC dc = GetDC(dialog.m_hWnd);
    // Sent by hand, as a static control does before it paints, so that both results can be
    // examined: the brush returned and the background colour the handler sets in the device
    // context.
    const LRESULT first = dialog.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(dialog.m_makerLink.m_hWnd));
    const LRESULT second = dialog.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(dialog.m_otherProductsLink.m_hWnd));
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(reinterpret_cast<HGDIOBJ>(first)));
    LOGBRUSH brush{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(first), sizeof(brush), &brush);
    EXPECT_EQ(ColorText(RGB(135, 206, 250)), ColorText(brush.lbColor));
    EXPECT_EQ(ColorText(RGB(135, 206, 250)), ColorText(GetBkColor(dc)));
    ReleaseDC(dialog.m_hWnd, dc);
    dialog.DestroyWindow();
    // GetObjectType returns 0 for a handle that no longer names an object, so the old value can
    // still be asked about after the window is gone.
    EXPECT_EQ(0u, GetObjectType(reinterpret_cast<HGDIOBJ>(first))) << "the brush outlived the window";
}

TEST(MainDialog, AboutItemShowsTheAboutBox) {
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    std::atomic<bool> sawAbout{false};
    std::wstring aboutText;
    // The About box is modal, so the SendMessage below does not return until it closes; a second
    // thread has to find it, read it and close it. If it does not appear within ten seconds, the
    // thread ends and sawAbout stays false.
    std::thread closer([&] {
        HWND about = testing_support::WaitForWindow(GetCurrentProcessId(), L"About Quillet", 10000);
        if (!about) return;
        sawAbout = true;
        // The icon is the first child and the version text the next one. Reading it from this
        // thread works because the box's modal loop is handling messages meanwhile.
        HWND label = GetWindow(GetWindow(about, GW_CHILD), GW_HWNDNEXT);
        aboutText = TextOf(label);
        // Posted, not sent, so this thread need not wait while the box closes.
        PostMessageW(about, WM_COMMAND, IDOK, 0);
    });
    dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    // Joining first makes it sound to read aboutText, a plain string written by the other thread.
    closer.join();
    EXPECT_TRUE(sawAbout);
    EXPECT_EQ("Quillet, Version 1.0", Utf8(aboutText));
    dialog.DestroyWindow();
}

TEST(MainDialog, WebOpensTheProductPage) {
    // Set up before the click so that the address goes to the recorder and not to a real browser.
    // It has to stay alive until the address has arrived.
    const testing_support::UrlRecorder browser(L"http");
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WEB, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.m_webButton.m_hWnd));
    // The address is recorded by a separate process, so it can arrive well after the click has
    // been handled; the wait allows 15 seconds. The count is asserted before opened[0] is read.
    const auto opened = browser.WaitFor(1, 15000);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(Utf8(kProductWebPageUrl), Utf8(opened[0]));
    dialog.DestroyWindow();
}

}  // namespace

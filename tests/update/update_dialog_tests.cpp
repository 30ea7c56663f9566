// The update offer: its dialog as built from the template, the answers that
// show it, and its buttons.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/Settings.h"
#include "res/resource.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "update/VersionCheck.h"
#include "update/VersionUpdateDSSDlg.h"

using testing_support::ControlText;
using testing_support::Utf8;

namespace {

const wchar_t kCaption[] = L"Quillet Update";

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A position and size in dialog units, in pixels of this dialog: each of the
// four is converted by itself, as the dialog manager does.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    RECT units{x, y, cx, cy};
    MapDialogRect(dialog, &units);
    return {units.left, units.top, units.left + units.right, units.top + units.bottom};
}

RECT ClientRectOf(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

TEST(VersionUpdateDialog, IsBuiltAsTheTemplateSays) {
    VersionUpdateDSSDlg dialog;
    dialog.m_strMessage = L"Notice";
    ASSERT_TRUE(dialog.Create(IDD_VERSION_UPDATE));
    const HWND hWnd = dialog.GetSafeHwnd();

    EXPECT_EQ(Utf8(kCaption), Utf8(testing_support::WindowText(hWnd)));
    const DWORD style = dialog.GetStyle();
    EXPECT_EQ(DWORD{WS_POPUP | WS_CAPTION | WS_SYSMENU}, style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CHILD))
        << std::hex << style;
    EXPECT_EQ(0u, style & DS_MODALFRAME) << std::hex << style;
    EXPECT_EQ(nullptr, GetWindow(hWnd, GW_OWNER));
    RECT client;
    GetClientRect(hWnd, &client);
    EXPECT_EQ(Describe(DialogUnits(hWnd, 0, 0, 281, 141)), Describe(client));
    LOGFONTW font{};
    GetObjectW(dialog.GetFont(), sizeof(font), &font);
    EXPECT_EQ(Utf8(L"MS Shell Dlg"), Utf8(font.lfFaceName));

    const struct {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        int x, y, cx, cy;
        DWORD typeMask, type;  // the control kind within its class
        bool tabStop;
    } controls[] = {
        {-1, L"Button", L"This version of the Quillet is out of date and must be updated free.", 8, 6,
         265, 115, BS_TYPEMASK, BS_GROUPBOX, false},
        {IDC_UPDATE_MESSAGE, L"Static", L"Notice", 18, 19, 246, 96, SS_TYPEMASK, SS_CENTER, false},
        {IDOK, L"Button", L"Go to download page", 141, 124, 79, 14, BS_TYPEMASK, BS_DEFPUSHBUTTON, true},
        {IDCANCEL, L"Button", L"Later", 223, 124, 50, 14, BS_TYPEMASK, BS_PUSHBUTTON, true},
    };
    // In tab order, which is the order of the template.
    HWND control = GetWindow(hWnd, GW_CHILD);
    for (const auto& c : controls) {
        ASSERT_NE(nullptr, control) << "missing control " << c.id;
        const DWORD controlStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
        EXPECT_EQ(c.id, static_cast<int>(static_cast<short>(GetDlgCtrlID(control))));
        EXPECT_EQ(Utf8(c.className), Utf8(ClassOf(control))) << c.id;
        EXPECT_EQ(Utf8(c.text), Utf8(testing_support::WindowText(control))) << c.id;
        EXPECT_EQ(Describe(DialogUnits(hWnd, c.x, c.y, c.cx, c.cy)), Describe(ClientRectOf(control))) << c.id;
        EXPECT_EQ(c.type, controlStyle & c.typeMask) << c.id << " style " << std::hex << controlStyle;
        EXPECT_EQ(c.tabStop, (controlStyle & WS_TABSTOP) != 0) << c.id;
        EXPECT_TRUE(controlStyle & WS_VISIBLE) << c.id;
        control = GetWindow(control, GW_HWNDNEXT);
    }
    EXPECT_EQ(nullptr, control) << "an extra control, id " << GetDlgCtrlID(control);
    EXPECT_EQ(GetDlgItem(hWnd, IDC_UPDATE_MESSAGE), dialog.m_staticMessage.GetSafeHwnd());

    // The notice control shows m_strMessage after every exchange.
    dialog.m_strMessage = L"Changed";
    dialog.UpdateData(TRUE);
    EXPECT_EQ("Changed", Utf8(ControlText(hWnd, IDC_UPDATE_MESSAGE)));
    dialog.DestroyWindow();
}

struct Offer {
    bool shown = false;
    std::wstring text;
};

// Runs show() on this thread while a second thread watches for the update
// dialog of this process, reads its notice and answers it with answer().
Offer Watch(const std::function<void()>& show, const std::function<void(HWND)>& answer) {
    Offer offer;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            const HWND dialog = testing_support::WaitForWindow(GetCurrentProcessId(), kCaption, 100);
            if (!dialog) continue;
            offer.shown = true;
            offer.text = ControlText(dialog, IDC_UPDATE_MESSAGE);
            answer(dialog);
            testing_support::WaitUntilGone(dialog, 10000);
            return;
        }
    });
    show();
    done = true;
    watcher.join();
    return offer;
}

void PressLater(HWND dialog) { testing_support::PressButton(dialog, IDCANCEL); }

TEST(VersionUpdateDialog, ShowsOnlyNotices) {
    const std::wstring page =
        L"<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1></body></html>\n";
    const struct {
        const char* name;
        std::wstring answer;
        bool shown;
        std::wstring text;
    } cases[] = {
        {"current", L"Current Version", false, L""},
        {"failed exchange", L"Error 12029 has occurred.\n", false, L""},
        {"both words", L"Error\\nCurrent Version", false, L""},
        {"lower case", L"current version, error", true, L"current version, error"},
        {"notice with two line breaks", L"Quillet 1.2 is out.\\nIt is faster.\\nUpdate now.", true,
         L"Quillet 1.2 is out.\r\nIt is faster.\r\nUpdate now."},
        {"empty answer", L"", true, L""},
        {"404 page", page, true, page},
        {"out of memory", L"Out of memory\n", true, L"Out of memory\n"},
    };
    for (const auto& c : cases) {
        const Offer offer = Watch([&] { OfferUpdate(c.answer); }, PressLater);
        EXPECT_EQ(c.shown, offer.shown) << c.name;
        EXPECT_EQ(Utf8(c.text), Utf8(offer.text)) << c.name;
    }
}

TEST(VersionUpdateDialog, OnlyTheDownloadButtonOpensTheInstallerPage) {
    testing_support::UrlRecorder browser(L"https");
    const struct {
        const char* name;
        std::function<void(HWND)> answer;
        INT_PTR result;
    } cases[] = {
        {"Later", PressLater, IDCANCEL},
        {"Escape", testing_support::PressEscape, IDCANCEL},
        {"close box", testing_support::PressCloseBox, IDCANCEL},
        {"Go to download page", [](HWND dialog) { testing_support::PressButton(dialog, IDOK); }, IDOK},
    };
    for (const auto& c : cases) {
        INT_PTR result = -1;
        const Offer offer = Watch(
            [&] {
                VersionUpdateDSSDlg dialog;
                dialog.m_strMessage = L"Quillet 1.2 is out.";
                result = dialog.DoModal();
            },
            c.answer);
        EXPECT_TRUE(offer.shown) << c.name;
        EXPECT_EQ(c.result, result) << c.name;
    }
    const auto opened = browser.WaitFor(1, 10000);
    ASSERT_EQ(1u, opened.size()) << (opened.empty() ? "" : Utf8(opened.back()));
    EXPECT_EQ(Utf8(kSetupDownloadUrl), Utf8(opened[0]));
    // Nothing else arrives late.
    Sleep(500);
    EXPECT_EQ(1u, browser.Received().size());
}

}  // namespace

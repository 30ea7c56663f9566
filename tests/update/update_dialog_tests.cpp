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
#include "tests/ui/UiInventory.h"
#include "update/VersionCheck.h"
#include "update/VersionUpdateDSSDlg.h"

using testing_support::ControlText;
using testing_support::Utf8;

namespace {

const wchar_t kCaption[] = L"Quillet Update";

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
    EXPECT_EQ(Describe(ui_testing::DialogUnitsToPixels(hWnd, {0, 0, 281, 141})), Describe(client));
    LOGFONTW font{};
    GetObjectW(dialog.GetFont(), sizeof(font), &font);
    EXPECT_EQ(Utf8(L"MS Shell Dlg"), Utf8(font.lfFaceName));

    using ui_testing::ControlSpec;
    ui_testing::ExpectControls(
        hWnd,
        {
            ControlSpec{-1, L"Button",
                        L"This version of the Quillet is out of date and must be updated free.",
                        {8, 6, 265, 115}, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0},
            ControlSpec{IDC_UPDATE_MESSAGE, L"Static", L"Notice", {18, 19, 246, 96},
                        WS_CHILD | WS_VISIBLE | SS_CENTER, 0},
            ControlSpec{IDOK, L"Button", L"Go to download page", {141, 124, 79, 14},
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
            ControlSpec{IDCANCEL, L"Button", L"Later", {223, 124, 50, 14},
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
        },
        "update dialog");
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

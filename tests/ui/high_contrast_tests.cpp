// The main window in high contrast: the system's colours only, no artwork,
// every text readable against what it is drawn on, and the window following
// the setting while it runs.
#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "convert/ProgressDialog.h"
#include "res/resource.h"
#include "tests/harness/HighContrastScheme.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/UiInventory.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QuilletDlg.h"

using testing_support::CaptureWindow;
using testing_support::ColorText;
using testing_support::ContrastRatio;
using testing_support::PumpMessagesFor;
using testing_support::ScreenCapture;

namespace {

// What the text of a control is drawn in, and on.
struct TextColors {
    COLORREF background = 0;
    COLORREF text = 0;
    int textPixels = 0;
};

// The commonest colour of rect is the background, the commonest of the rest
// the text.
TextColors ReadTextColors(const ScreenCapture& capture, RECT rect) {
    std::map<COLORREF, int> counts;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) ++counts[capture.At(x, y)];
    TextColors colors;
    int backgroundPixels = 0;
    for (const auto& [color, count] : counts)
        if (count > backgroundPixels) backgroundPixels = count, colors.background = color;
    for (const auto& [color, count] : counts)
        if (color != colors.background && count > colors.textPixels) colors.textPixels = count, colors.text = color;
    return colors;
}

// The text in rect is drawn on the face colour, in textColor (-1: any
// readable colour), and can be read.
void ExpectTextInSystemColors(const ScreenCapture& capture, RECT rect, int textColor, const std::string& what) {
    const TextColors colors = ReadTextColors(capture, rect);
    EXPECT_GT(colors.textPixels, 10) << what << ": no text";
    EXPECT_EQ(ColorText(GetSysColor(COLOR_BTNFACE)), ColorText(colors.background)) << what;
    if (textColor >= 0) {
        EXPECT_EQ(ColorText(GetSysColor(textColor)), ColorText(colors.text)) << what;
    }
    EXPECT_GE(ContrastRatio(colors.text, colors.background), 4.5)
        << what << ": " << ColorText(colors.text) << " on " << ColorText(colors.background);
}

class HighContrastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        dialog.SetWindowPos(HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetCursorPos(0, 0);
        PumpMessagesFor(400);
    }
    void TearDown() override {
        dialog.DestroyWindow();
        PumpMessagesFor(50);
    }

    // Switches high contrast and tells the window with message, as the
    // system does.
    void Switch(bool on, UINT message) {
        if (on) scheme.SwitchOn();
        else scheme.SwitchOff();
        PumpMessagesFor(100);
        dialog.SendMessage(message, message == WM_SETTINGCHANGE ? SPI_SETHIGHCONTRAST : 0);
        PumpMessagesFor(400);
    }
    RECT Inner(HWND control) const {
        RECT r = ui_testing::RectInParent(control);
        // Inside the frame of a 3-D button.
        InflateRect(&r, -3, -3);
        return r;
    }

    void ExpectSystemColorsOnly(const ScreenCapture& capture, const char* when) {
        std::set<COLORREF> bitmapColors;
        const ui_testing::BackgroundPixels bitmap;
        for (const RGBQUAD& q : bitmap.pixels) bitmapColors.insert(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
        for (COLORREF color : testing_support::HighContrastScheme::Colors())
            ASSERT_EQ(0u, bitmapColors.count(color)) << "the scheme shares " << ColorText(color) << " with the bitmap";
        int fromBitmap = 0;
        std::string first;
        for (int y = 0; y < capture.height; ++y)
            for (int x = 0; x < capture.width; ++x)
                if (bitmapColors.count(capture.At(x, y)) && fromBitmap++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " " + ColorText(capture.At(x, y));
        EXPECT_EQ(0, fromBitmap) << when << ": pixels in the bitmap's colours, first at " << first;

        const struct {
            int id;
            int textColor;  // the system colour the text must be drawn in; -1: any readable one
        } texts[] = {
            {IDC_DROP_CAPTION, COLOR_BTNTEXT}, {IDC_CONVERTED_CAPTION, COLOR_BTNTEXT},
            {IDC_MAKER_LINK, COLOR_HOTLIGHT},  {IDC_OTHER_PRODUCTS_LINK, COLOR_HOTLIGHT},
            {IDC_OPEN, COLOR_BTNTEXT},         {IDC_WEB, COLOR_BTNTEXT},
            {IDC_HELP_BUTTON, COLOR_BTNTEXT},  {IDC_CLEAR, COLOR_BTNTEXT},
            {IDOK, -1},
        };
        for (const auto& t : texts) {
            HWND control = dialog.GetDlgItem(t.id);
            RECT rect = t.id == IDC_MAKER_LINK || t.id == IDC_OTHER_PRODUCTS_LINK ? ui_testing::RectInParent(control)
                                                                                   : Inner(control);
            ExpectTextInSystemColors(capture, rect, t.textColor, std::string(when) + ", control " + std::to_string(t.id));
        }
        // The lists and their headings.
        for (CListCtrl* list : {static_cast<CListCtrl*>(&dialog.m_sourceList), &dialog.m_outputList}) {
            HWND header = ListView_GetHeader(list->m_hWnd);
            RECT headerRect{};
            GetWindowRect(header, &headerRect);
            MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&headerRect), 2);
            InflateRect(&headerRect, -2, -2);
            const TextColors heading = ReadTextColors(capture, headerRect);
            const std::string what = std::string(when) + ", headings of list " + std::to_string(list->GetDlgCtrlID());
            EXPECT_GE(ContrastRatio(heading.text, heading.background), 4.5)
                << what << ": " << ColorText(heading.text) << " on " << ColorText(heading.background);
            const RECT listRect = ui_testing::RectInParent(list->m_hWnd);
            const COLORREF body = capture.At((listRect.left + listRect.right) / 2, listRect.bottom - 10);
            EXPECT_EQ(ColorText(GetSysColor(COLOR_WINDOW)), ColorText(body)) << what << ": the list's own colour";
        }
    }

    testing_support::HighContrastScheme scheme;
    CQuilletDlg dialog;
};

int DifferentPixels(const ScreenCapture& a, const ScreenCapture& b, std::string* first) {
    if (a.width != b.width || a.height != b.height) return -1;
    int different = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y) && different++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y) + ": " + ColorText(a.At(x, y)) + " then " +
                         ColorText(b.At(x, y));
    return different;
}

TEST_F(HighContrastTest, TheWindowFollowsTheSettingOnOffAndOnAgain) {
    const ScreenCapture before = CaptureWindow(dialog.m_hWnd);

    // Each change arrives with another of the messages the system sends.
    Switch(true, WM_SETTINGCHANGE);
    const ScreenCapture on = CaptureWindow(dialog.m_hWnd);
    ExpectSystemColorsOnly(on, "switched on");

    Switch(false, WM_SYSCOLORCHANGE);
    std::string first;
    EXPECT_EQ(0, DifferentPixels(before, CaptureWindow(dialog.m_hWnd), &first))
        << "switched off, the window differs from before, first at " << first;

    Switch(true, WM_THEMECHANGED);
    const ScreenCapture again = CaptureWindow(dialog.m_hWnd);
    ExpectSystemColorsOnly(again, "switched on again");
    EXPECT_EQ(0, DifferentPixels(on, again, &first)) << "on again differs from the first time, first at " << first;
}

// Start Conversion is the one push button the common controls draw, with the
// prefix's visual style, whose colours ignore a high-contrast scheme. The
// checks above mean something for it only where the style is really in
// play: with the common controls 6 of the build's own architecture.
TEST_F(HighContrastTest, StartConversionLeavesTheVisualStyleOnlyInHighContrast) {
    ASSERT_TRUE(IsThemeActive()) << "the prefix has no visual style, so nothing here can show one";
    const HWND start = dialog.GetDlgItem(IDOK);
    const struct {
        bool on;
        UINT message;
        bool styled;
    } steps[] = {{false, 0, true}, {true, WM_SETTINGCHANGE, false}, {false, WM_SYSCOLORCHANGE, true},
                 {true, WM_THEMECHANGED, false}};
    for (const auto& step : steps) {
        if (step.message) Switch(step.on, step.message);
        EXPECT_EQ(step.styled, GetWindowTheme(start) != nullptr)
            << "high contrast " << (step.on ? "on" : "off") << " (message 0x" << std::hex << step.message
            << "): the button's theme is " << GetWindowTheme(start);
    }
}

TEST_F(HighContrastTest, AWindowOpenedInHighContrastUsesTheSystemColoursFromTheStart) {
    dialog.DestroyWindow();
    scheme.SwitchOn();
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    dialog.SetWindowPos(HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    PumpMessagesFor(400);
    ExpectSystemColorsOnly(CaptureWindow(dialog.m_hWnd), "opened in high contrast");
}

// The progress dialog takes the scheme's colours: the count, the label and
// Stop while a batch runs.
TEST_F(HighContrastTest, TheProgressDialogUsesTheSystemColours) {
    scheme.SwitchOn();
    PumpMessagesFor(100);
    auto* progress = new ProgressDialog(&dialog);
    ASSERT_TRUE(progress->Create());
    HWND window = progress->m_hWnd;
    progress->SetWindowPos(HWND_TOPMOST, 60, 60, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    progress->ShowRecording(3, 12);
    progress->UpdateProgress(L"memo03.dss", 12, 2);
    PumpMessagesFor(400);
    const ScreenCapture capture = CaptureWindow(window);
    const struct {
        int id;
        int textColor;  // as above
    } texts[] = {{IDC_RECORDING_COUNT, COLOR_BTNTEXT}, {IDC_FILE_LABEL, COLOR_BTNTEXT}, {IDC_STOP, -1}};
    for (const auto& t : texts) {
        HWND control = GetDlgItem(window, t.id);
        const RECT rect = t.id == IDC_STOP ? Inner(control) : ui_testing::RectInParent(control);
        ExpectTextInSystemColors(capture, rect, t.textColor, "progress control " + std::to_string(t.id));
    }
    progress->DestroyWindow();
}

}  // namespace

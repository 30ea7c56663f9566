// The link control on a live dialog: binding, fitting to its text, hover,
// colours, opening its address and explaining a failure.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "dlgkit/Dialog.h"
#include "dlgkit/WinApp.h"
#include "res/resource.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/UiInventory.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/ui_test_resources.h"
#include "ui/HyperLink.h"
#include "ui/QuilletDlg.h"

using testing_support::ColorText;
using testing_support::MessageBoxWatcher;
using testing_support::PumpMessagesFor;
using testing_support::Utf8;
using ui_testing::ScopedClassesValue;

namespace {

// Drives CHyperLink controls with window messages and the real pointer, and compares their state
// with texts, rectangles and colours worked out here. LinkDialogTest creates a fresh LinkDialog
// for each of its tests; creating it binds the controls, after which the tests read the links'
// members directly or send their parent the messages a real click or repaint would cause. Tests
// that open an address or count on a failure set up the registry values or recorder first, and a
// MessageBoxWatcher has to exist before the call that raises a box, because the box holds up this
// thread. The LinkTexts tests call static functions and need no dialog.
constexpr wchar_t kEmptyLabelUrl[] = L"http://empty.example/";

class LinkDialog : public CDialogEx {
public:
    // The address has to be set before Create, because binding is when a link with an empty label
    // takes its text from m_url. The other links are left without an address and take theirs from
    // the label.
    LinkDialog() : CDialogEx(IDD_LINK_TEST) { empty.m_url = kEmptyLabelUrl; }
    CHyperLink left, centre, right, empty, image;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_LINK_LEFT, left);
        DDX_Control(pDX, IDC_LINK_CENTRE, centre);
        DDX_Control(pDX, IDC_LINK_RIGHT, right);
        DDX_Control(pDX, IDC_LINK_EMPTY, empty);
        DDX_Control(pDX, IDC_LINK_CENTREIMAGE, image);
    }
};

// Asks the control for the font it has now, so the result shows what is drawn and not what the
// underline mode promises. If the control has no font of its own, WM_GETFONT gives null, the
// structure stays zeroed and the answer is false.
bool Underlined(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font.lfUnderline != 0;
}

// The text colour the link picks when its parent colours it.
COLORREF TextColourOf(CWnd& parent, CHyperLink& link) {
    HDC dc = GetDC(parent.m_hWnd);
    // The device context only carries the answer: handling this message sets the text colour on
    // it, and GetTextColor has to read that back before the context is released.
    parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link.m_hWnd));
    const COLORREF colour = GetTextColor(dc);
    ReleaseDC(parent.m_hWnd, dc);
    return colour;
}

// Measures the label in pixels in the link's underlined font, whichever font the control shows at
// the moment. The alignment test builds its expected rectangles from this size.
SIZE UnderlinedExtent(CHyperLink& link) {
    HDC dc = GetDC(link.m_hWnd);
    HGDIOBJ previous = SelectObject(dc, link.m_underlineFont.GetSafeHandle());
    const std::wstring text = link.GetWindowText();
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(link.m_hWnd, dc);
    return extent;
}

// Both calls use screen coordinates, so no conversion is needed. The windows hear of the move only
// through their message queue, so callers must pump messages before checking hover.
void MovePointerTo(HWND hWnd) {
    RECT r{};
    GetWindowRect(hWnd, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Sends the parent the notification a static control sends when clicked, without touching the
// pointer. It is sent and not posted, so the handler, with any message box it shows, has finished
// when this returns.
void ClickLink(CWnd& parent, CHyperLink& link) {
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(link.GetDlgCtrlID(), STN_CLICKED), reinterpret_cast<LPARAM>(link.m_hWnd));
}

class LinkDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_LINK_TEST));
        // Topmost keeps other windows from covering the links, which would stop the pointer
        // reaching them. The position leaves the screen corner at 0,0 free for the hover test to
        // park the pointer in.
        dialog.SetWindowPos(HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        PumpMessagesFor(100);
    }
    void TearDown() override { dialog.DestroyWindow(); }
    LinkDialog dialog;
};

TEST_F(LinkDialogTest, BindingTakesLabelAndAddressFromEachOther) {
    EXPECT_EQ("left link", Utf8(dialog.left.m_url));
    EXPECT_EQ(Utf8(kEmptyLabelUrl), Utf8(dialog.empty.GetWindowText()));
    EXPECT_EQ(Utf8(kEmptyLabelUrl), Utf8(dialog.empty.m_url));
    // Without SS_NOTIFY a static control tells its parent nothing about clicks, and the link could
    // not be opened.
    EXPECT_EQ(static_cast<DWORD>(SS_NOTIFY), dialog.left.GetStyle() & SS_NOTIFY);
    EXPECT_EQ("left link", Utf8(dialog.left.m_toolTip.GetText(&dialog.left, 1)));
    EXPECT_FALSE(Underlined(dialog.left.m_hWnd)) << "underlined only on hover";
    EXPECT_NE(nullptr, dialog.left.m_linkCursor);

    dialog.left.SetUrl(L"http://changed.example/");
    // The tooltip was filled at binding, so a later SetUrl has to replace its text too.
    EXPECT_EQ("http://changed.example/", Utf8(dialog.left.m_toolTip.GetText(&dialog.left, 1)));
    dialog.left.SetUnderlineMode(CHyperLink::UnderlineAlways);
    EXPECT_TRUE(Underlined(dialog.left.m_hWnd));
    dialog.left.SetUnderlineMode(CHyperLink::UnderlineOnHover);
    EXPECT_FALSE(Underlined(dialog.left.m_hWnd));
}

TEST_F(LinkDialogTest, EachAlignmentFitsItsText) {
    // These rectangles have to match the controls in the dialog template; moving a control there
    // means changing its row here.
    const struct {
        const char* name;
        CHyperLink* link;
        RECT templateRect;  // x, y, w, h in dialog units
    } cases[] = {
        {"left", &dialog.left, {10, 10, 150, 12}},   {"centre", &dialog.centre, {10, 30, 150, 12}},
        {"right", &dialog.right, {10, 50, 150, 12}}, {"centre image", &dialog.image, {10, 88, 150, 16}},
    };
    for (const auto& c : cases) {
        const RECT t = ui_testing::DialogUnitsToPixels(dialog.m_hWnd, c.templateRect);
        const SIZE text = UnderlinedExtent(*c.link);
        RECT expected = t;
        const DWORD style = c.link->GetStyle();
        if (style & SS_CENTERIMAGE) {
            // The height shrinks equally from both sides and the division rounds down: a 26 pixel
            // control with 15 pixel text loses 5 at each edge and ends up 16 high, one more than
            // the text. The horizontal centring below rounds the same way.
            const LONG shrink = ((t.bottom - t.top) - text.cy) / 2;
            expected.top += shrink;
            expected.bottom -= shrink;
        } else {
            expected.bottom = t.top + text.cy;
        }
        if (style & SS_CENTER) {
            const LONG shrink = ((t.right - t.left) - text.cx) / 2;
            expected.left += shrink;
            expected.right -= shrink;
        } else if (style & SS_RIGHT) {
            // A right-aligned link keeps its right edge and a left-aligned one its left, so the
            // text stays where the template put it.
            expected.left = t.right - text.cx;
        } else {
            expected.right = t.left + text.cx;
        }
        const RECT actual = ui_testing::RectInParent(c.link->m_hWnd);
        EXPECT_EQ(expected.left, actual.left) << c.name;
        EXPECT_EQ(expected.top, actual.top) << c.name;
        EXPECT_EQ(expected.right, actual.right) << c.name;
        EXPECT_EQ(expected.bottom, actual.bottom) << c.name;
        // Guards the checks above: if a label filled its template width, an unfitted control would
        // pass them as well.
        EXPECT_LT(actual.right - actual.left, t.right - t.left) << c.name << ": not fitted";
    }
}

TEST_F(LinkDialogTest, ColourFollowsHoverThenVisited) {
    const struct {
        BOOL hovering;
        BOOL visited;
        COLORREF colour;
    } cases[] = {{FALSE, FALSE, RGB(0, 0, 238)},
                 {FALSE, TRUE, RGB(50, 50, 238)},
                 {TRUE, FALSE, RGB(50, 50, 238)},
                 {TRUE, TRUE, RGB(50, 50, 238)}};
    for (const auto& c : cases) {
        // The flags are set directly, which reaches all four combinations without a pointer or an
        // opened address. Only the link with neither flag has the plain colour; both together look
        // like either one.
        dialog.left.m_hovering = c.hovering;
        dialog.left.m_visited = c.visited;
        EXPECT_EQ(ColorText(c.colour), ColorText(TextColourOf(dialog, dialog.left)))
            << "hovering " << c.hovering << ", visited " << c.visited;
    }
    dialog.left.m_hovering = FALSE;
    dialog.left.m_visited = FALSE;
}

TEST_F(LinkDialogTest, HoverShowsHandColourUnderlineAndTooltipUntilThePointerLeaves) {
    dialog.centre.SetUnderlineMode(CHyperLink::UnderlineAlways);
    MovePointerTo(dialog.left.m_hWnd);
    // Long enough for the tooltip, which waits for the pointer to rest before it appears.
    PumpMessagesFor(1500);
    EXPECT_TRUE(dialog.left.m_hovering);
    EXPECT_TRUE(Underlined(dialog.left.m_hWnd));
    EXPECT_EQ(dialog.left.m_linkCursor, GetCursor());
    // Loading the same cursor resource again gives the same shared handle, so comparing handles is
    // enough.
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_LINK_CURSOR)), dialog.left.m_linkCursor);
    EXPECT_EQ(ColorText(RGB(50, 50, 238)), ColorText(TextColourOf(dialog, dialog.left)));
    EXPECT_TRUE(IsWindowVisible(dialog.left.m_toolTip.m_hWnd)) << "no tooltip over the link";

    MovePointerTo(dialog.centre.m_hWnd);
    PumpMessagesFor(400);
    EXPECT_FALSE(dialog.left.m_hovering) << "hover did not end after the pointer left";
    EXPECT_FALSE(Underlined(dialog.left.m_hWnd));
    EXPECT_EQ(ColorText(RGB(0, 0, 238)), ColorText(TextColourOf(dialog, dialog.left)));
    EXPECT_TRUE(dialog.centre.m_hovering);
    EXPECT_TRUE(Underlined(dialog.centre.m_hWnd));

    // The corner lies outside the dialog, so this tests leaving for no link at all, where the step
    // before went from one link to another.
    SetCursorPos(0, 0);
    PumpMessagesFor(400);
    EXPECT_FALSE(dialog.centre.m_hovering);
    EXPECT_TRUE(Underlined(dialog.centre.m_hWnd)) << "an always-underlined link lost its underline";
}

TEST(LinkTexts, EveryErrorCodeHasItsText) {
    // Texts are compared exactly, including line breaks and the space that ends the text for 26.
    // Codes without an entry, such as 1, 99 and -5, give the unknown text with the number, sign
    // included.
    const struct {
        INT_PTR code;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {99, "Unknown Error (99) occurred."},
        {1, "Unknown Error (1) occurred."},
        {-5, "Unknown Error (-5) occurred."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, Utf8(CHyperLink::OpenErrorText(c.code))) << "code " << c.code;
}

TEST(LinkTexts, BrowserCommandLineTakesTheAddressAtThePlaceholder) {
    // The command is cut at the placeholder, with its opening quote if it has one, and a space and
    // the address are added. The space already before the placeholder stays, hence two in a row,
    // and whatever followed, such as -new, is dropped. A command without a placeholder just gets
    // one space and the address.
    const struct {
        const wchar_t* command;
        const char* expected;
    } cases[] = {
        {L"\"C:\\Web\\browser.exe\" \"%1\"", "\"C:\\Web\\browser.exe\"  http://a.example/"},
        {L"\"C:\\Web\\browser.exe\" -url \"%1\" -new", "\"C:\\Web\\browser.exe\" -url  http://a.example/"},
        {L"C:\\Web\\browser.exe %1", "C:\\Web\\browser.exe  http://a.example/"},
        {L"C:\\Web\\browser.exe", "C:\\Web\\browser.exe http://a.example/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Utf8(CHyperLink::CommandLineForAddress(c.command, L"http://a.example/")))
            << Utf8(c.command);
}

TEST_F(LinkDialogTest, AFailedShellOpenFallsBackToTheHtmAssociation) {
    const testing_support::UrlRecorder browser(L"http");
    const ScopedClassesValue htm(L".htm", L"QuilletTest.htmfile");
    // Completes the chain the fallback follows: .htm names a class, and that class's open command
    // starts the recorder. The address has a scheme nothing is registered for, so the first
    // attempt through the shell fails.
    const ScopedClassesValue command(L"QuilletTest.htmfile\\shell\\open\\command",
                                     ui_testing::RecorderCommand());
    const std::wstring address = L"quillet-unregistered:memo01";
    dialog.left.SetUrl(address);
    ClickLink(dialog, dialog.left);
    const auto opened = browser.WaitFor(1, 15000);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(Utf8(address), Utf8(opened[0]));
    EXPECT_TRUE(dialog.left.m_visited);
    EXPECT_EQ(ColorText(RGB(50, 50, 238)), ColorText(TextColourOf(dialog, dialog.left)));
}

TEST_F(LinkDialogTest, WithoutAnAssociationTheBoxNamesTheShellsError) {
    // Points .htm at a class this test gives no open command, so the fallback finds nothing to
    // run.
    const ScopedClassesValue htm(L".htm", L"QuilletTest.nothing");
    const std::wstring address = L"quillet-unregistered:memo02";
    // Opens the address once directly to learn the shell's code, from which the expected box text
    // is built. Values up to 32 mean failure.
    const INT_PTR code = CHyperLink::OpenUrl(address);
    ASSERT_LE(code, 32);
    dialog.left.SetUrl(address);
    // Set beforehand so that the check at the end proves a failed click clears it.
    dialog.left.m_visited = TRUE;

    // The click returns only once the box is closed, so the watcher that answers it with OK must
    // already be running.
    MessageBoxWatcher watcher(IDOK);
    ClickLink(dialog, dialog.left);
    ASSERT_TRUE(watcher.WaitForBoxes(1, 10000));
    const auto box = watcher.Boxes()[0];
    EXPECT_EQ(Utf8(L"Unable to open hyperlink:\n\n" + CHyperLink::OpenErrorText(code)), Utf8(box.text));
    EXPECT_EQ(Utf8(AfxGetAppName()), Utf8(box.caption));
    EXPECT_EQ(testing_support::BoxIconName(testing_support::BoxIcon::Warning), testing_support::BoxIconName(box.icon));
    EXPECT_FALSE(dialog.left.m_visited);
    EXPECT_FALSE(dialog.left.m_hovering);
}

TEST(LinkTexts, ACodeOutsideTheTableIsShownAsUnknown) {
    MessageBoxWatcher watcher(IDOK);
    CHyperLink::ReportOpenError(99);
    ASSERT_TRUE(watcher.WaitForBoxes(1, 10000));
    EXPECT_EQ("Unable to open hyperlink:\n\nUnknown Error (99) occurred.", Utf8(watcher.Boxes()[0].text));
}

TEST(MainDialogLinks, BothOpenTheMakersHomePage) {
    const testing_support::UrlRecorder browser(L"http");
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    ClickLink(dialog, dialog.m_makerLink);
    ClickLink(dialog, dialog.m_otherProductsLink);
    const auto opened = browser.WaitFor(2, 15000);
    // Stops here on a wrong count, since the loop below would pass on an empty list.
    ASSERT_EQ(2u, opened.size());
    for (const auto& address : opened) EXPECT_EQ(Utf8(kMakerHomePageUrl), Utf8(address));
    EXPECT_TRUE(dialog.m_makerLink.m_visited);
    EXPECT_TRUE(Underlined(dialog.m_makerLink.m_hWnd));
    dialog.DestroyWindow();
}

}  // namespace

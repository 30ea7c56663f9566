// The progress dialog of a batch and the help dialog.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/Settings.h"
#include "convert/ProgressDialog.h"
#include "res/resource.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HelpDSSDlg.h"

using testing_support::CaptureDrawn;
using testing_support::PumpMessagesFor;
using testing_support::ScreenCapture;
using testing_support::Utf8;

namespace {

// Owns progress dialogs and hears when they go.
class OwnerWindow : public CDialogEx {
public:
    OwnerWindow() : CDialogEx(IDD_ABOUTBOX) {}
    // Holds the pointers in the order the notices came. The tests only compare them and don't
    // dereference them, because the object behind one may already be gone.
    std::vector<ProgressDialog*> gone;

protected:
    void OnProgressDialogGone(ProgressDialog* pDialog) { gone.push_back(pDialog); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OwnerWindow, CDialogEx)
    ON_PROGRESS_DIALOG_GONE(OnProgressDialogGone)
END_MESSAGE_MAP()

struct ProgressView {
    int position;
    std::wstring label;
    bool doneEnabled;
};

// Captures of different size count as differing by the larger pixel count, so they can't pass as
// equal. Two empty captures give 0, so a caller that expects 0 must first make sure something was
// captured.
size_t DifferingPixels(const ScreenCapture& a, const ScreenCapture& b) {
    if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
    return differing;
}

// Asks the controls themselves through the window handle, so the result is what the dialog shows
// and not what its object remembers. A label beyond 511 characters is cut to fit the buffer.
ProgressView Read(HWND dialog) {
    wchar_t label[512] = {};
    GetDlgItemTextW(dialog, IDC_FILE_LABEL, label, 512);
    return {static_cast<int>(SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0)), label,
            IsWindowEnabled(GetDlgItem(dialog, IDC_DONE)) != FALSE};
}

class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.Create(IDD_ABOUTBOX));
        dialog = new ProgressDialog(&owner);
        ASSERT_TRUE(dialog->Create());
        // The handle is kept apart from the object: once the dialog has closed, IsWindow can still
        // be asked about it, while reading dialog->m_hWnd could touch a freed object.
        hDialog = dialog->m_hWnd;
        dialog->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        // Some tests close the dialog themselves, and a failed SetUp leaves the handle null; both
        // skip this. A dialog still open goes before its owner, so the owner is there to be told.
        if (IsWindow(hDialog)) DestroyWindow(hDialog);
        owner.DestroyWindow();
    }

    OwnerWindow owner;
    ProgressDialog* dialog = nullptr;
    HWND hDialog = nullptr;
};

TEST_F(ProgressDialogTest, ShowsTheShareAndTheFileAndCompletes) {
    ProgressView view = Read(hDialog);
    EXPECT_EQ(0, view.position);
    EXPECT_EQ("File:", Utf8(view.label));
    EXPECT_FALSE(view.doneEnabled);

    const struct {
        uint64_t total;
        uint64_t done;
        // The expected percentage is cut, not rounded: 2 of 3 is 66.67 and shows 66, 6 of 7 is
        // 85.71 and shows 85. The rows also run backwards, from 85 to 28, so the bar has to follow
        // each call and not just grow.
        int position;
    } shares[] = {{4, 0, 0},   {4, 1, 25},   {3, 1, 33},    {3, 2, 66},    {7, 6, 85},
                  // Shares that land just below a whole number in double
                  // precision are truncated to the number below it.
                  {100, 29, 28}, {100, 57, 56}, {100, 58, 57}, {50, 29, 57}, {200, 58, 28}, {300, 87, 28}};
    for (const auto& s : shares) {
        dialog->UpdateProgress(L"memo01.dss", s.total, s.done);
        view = Read(hDialog);
        EXPECT_EQ(s.position, view.position) << s.done << " of " << s.total;
        EXPECT_EQ("Converting: memo01.dss", Utf8(view.label)) << s.done << " of " << s.total;
        EXPECT_FALSE(view.doneEnabled) << s.done << " of " << s.total;
    }

    // No row above reaches its total, so this is the first call that may enable Done.
    dialog->UpdateProgress(L"", 1, 1);
    view = Read(hDialog);
    EXPECT_EQ(100, view.position);
    EXPECT_EQ("Conversion complete", Utf8(view.label));
    EXPECT_TRUE(view.doneEnabled);

    // Done ends it; the owner hears of it before the object goes.
    SendMessageW(hDialog, WM_COMMAND, MAKEWPARAM(IDC_DONE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hDialog, IDC_DONE)));
    EXPECT_FALSE(IsWindow(hDialog));
    ASSERT_EQ(1u, owner.gone.size());
    EXPECT_EQ(dialog, owner.gone[0]);
}

// A batch of short recordings moves the bar many times a frame: the bar
// takes each position at once but draws only a frame later, the last one.
TEST_F(ProgressDialogTest, TheBarDrawsItsLatestPositionAFrameLater) {
    HWND bar = GetDlgItem(hDialog, IDC_PROGRESS_BAR);
    // Lets the painting left over from showing the dialog finish, so that the first capture is of
    // a settled bar.
    PumpMessagesFor(100);
    const ScreenCapture atRest = CaptureDrawn(bar);
    // No messages are pumped between these calls, so the 40 updates fall together. The last one,
    // 40 of 50, gives 80.
    for (uint64_t done = 1; done <= 40; ++done) dialog->UpdateProgress(L"memo01.dss", 50, done);
    EXPECT_EQ(80, Read(hDialog).position);
    const ScreenCapture withinTheFrame = CaptureDrawn(bar);
    PumpMessagesFor(100);
    const ScreenCapture aFrameLater = CaptureDrawn(bar);
    // Forces a full repaint at once, giving a reference picture of position 80 to hold the earlier
    // captures against.
    RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const ScreenCapture drawnNow = CaptureDrawn(bar);

    ASSERT_FALSE(drawnNow.pixels.empty());
    // Without this difference the two comparisons below would prove nothing, since a bar that
    // never repainted would match as well.
    EXPECT_NE(0u, DifferingPixels(atRest, drawnNow)) << "an empty bar and one at 80 look alike";
    EXPECT_EQ(0u, DifferingPixels(atRest, withinTheFrame)) << "pixels drawn before the frame was over";
    EXPECT_EQ(0u, DifferingPixels(drawnNow, aFrameLater)) << "pixels not showing position 80 a frame later";
}

TEST_F(ProgressDialogTest, UpdatesFromAWorkerThreadArrive) {
    std::atomic<bool> finished{false};
    std::thread worker([this, &finished] {
        dialog->UpdateProgress(L"from worker.ds2", 4, 3);
        finished = true;
    });
    // The worker's sends are carried out while this thread takes messages.
    for (int i = 0; i < 500 && !finished; ++i) PumpMessagesFor(10);
    // Joining comes after the pumping loop: a send from the worker waits until this thread handles
    // it, so joining first would leave each waiting for the other.
    worker.join();
    const ProgressView view = Read(hDialog);
    EXPECT_EQ(75, view.position);
    EXPECT_EQ("Converting: from worker.ds2", Utf8(view.label));
}

TEST_F(ProgressDialogTest, ALongNameEndsInAnEllipsis) {
    const std::wstring name(120, L'x');
    dialog->UpdateProgress(name + L".dss", 2, 1);
    HWND label = GetDlgItem(hDialog, IDC_FILE_LABEL);
    // The ellipsis styles are values of one field, not separate bits, so the field is masked out
    // and compared whole.
    EXPECT_EQ(static_cast<LONG_PTR>(SS_ENDELLIPSIS), GetWindowLongPtrW(label, GWL_STYLE) & SS_ELLIPSISMASK);
    // The text is wider than the label: what shows is cut with "...".
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    // A fresh device context has the system font; the label's own font is needed to measure the
    // width it really uses.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    std::wstring shown = L"Converting: " + name + L".dss";
    // DT_MODIFYSTRING writes the cut text back into this buffer and may make it longer, so there
    // is room to spare.
    shown.resize(shown.size() + 8);
    DrawTextW(dc, shown.data(), -1, &client, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    // Drops the padding and whatever follows the new terminator, so that the last three characters
    // are those of the cut text.
    shown.resize(wcslen(shown.c_str()));
    EXPECT_EQ(L"...", shown.substr(shown.size() - 3)) << Utf8(shown);
}

TEST_F(ProgressDialogTest, EscapeClosesItAndTheOwnerLearnsItIsGone) {
    dialog->UpdateProgress(L"memo01.dss", 2, 0);
    // Posted, not sent, so the key passes through the message loop, where MFC can translate it
    // before the window procedure sees it.
    PostMessageW(hDialog, WM_KEYDOWN, VK_ESCAPE, 0);
    PumpMessagesFor(200);
    EXPECT_FALSE(IsWindow(hDialog)) << "Escape did not close the dialog";
    ASSERT_EQ(1u, owner.gone.size());
    EXPECT_EQ(dialog, owner.gone[0]);
    // The handle must also have left MFC's permanent map, or a later window given the same handle
    // value could be taken for this dialog.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hDialog));
}

TEST_F(ProgressDialogTest, EnterOnlyHidesIt) {
    SendMessageW(hDialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(hDialog));
    EXPECT_FALSE(IsWindowVisible(hDialog));
    EXPECT_TRUE(owner.gone.empty());
    // A hidden dialog still takes updates: 1 of 2 puts the bar at 50.
    dialog->UpdateProgress(L"later.dss", 2, 1);
    EXPECT_EQ(50, Read(hDialog).position);
}

TEST(HelpDialog, ShowsTheVersionAndOpensItsPagesWhileStayingOpen) {
    const testing_support::UrlRecorder browser(L"http");
    HelpDSSDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_HELP_DSS));
    EXPECT_EQ("1.1", Utf8(dialog.m_staticVersion.GetWindowText()));
    for (int id : {IDC_HELP_PAGE, IDC_CONTACT_US})
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.GetDlgItem(id)));
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    auto opened = browser.WaitFor(2, 15000);
    ASSERT_EQ(2u, opened.size());
    // The two pages may be reported in either order, so both lists are sorted before they are
    // compared.
    std::sort(opened.begin(), opened.end());
    std::vector<std::wstring> expected = {kContactPageUrl, kHelpPageUrl};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Utf8(expected[0]), Utf8(opened[0]));
    EXPECT_EQ(Utf8(expected[1]), Utf8(opened[1]));
    // A second exchange shows the version again.
    dialog.m_staticVersion.SetWindowText(L"");
    // TRUE is the direction that reads controls into members, yet the emptied text is expected to
    // be filled again.
    dialog.UpdateData(TRUE);
    EXPECT_EQ("1.1", Utf8(dialog.m_staticVersion.GetWindowText()));
    dialog.DestroyWindow();
}

TEST(HelpDialog, EscapeEndsTheModalRunAndOpensNothing) {
    const testing_support::UrlRecorder browser(L"http");
    HelpDSSDlg dialog;
    // DoModal holds this thread until the dialog ends, so a second thread has to find the window
    // and press the key. It goes to the help page button, which must not take it as a click.
    std::thread closer([] {
        HWND help = testing_support::WaitForWindow(GetCurrentProcessId(), L"Help", 10000);
        if (help) PostMessageW(GetDlgItem(help, IDC_HELP_PAGE), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    closer.join();
    // Leaves time for a page opened late to be recorded before the list is checked for being
    // empty.
    PumpMessagesFor(300);
    EXPECT_TRUE(browser.Received().empty());
}

}  // namespace

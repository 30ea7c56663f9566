// The dialog layer on real windows: message maps and their typed handlers,
// reflection to controls, modeless and modal dialogs, control binding and
// the template's control-initialisation data.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dlgkit/ControlInit.h"
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"
#include "dlgkit/MFCButton.h"
#include "dlgkit/WinApp.h"
#include "tests/dlgkit/dlgkit_test_resources.h"
#include "tests/harness/TestPaths.h"

using testing_support::Utf8;

namespace {

constexpr UINT kRunAction = WM_APP + 1;

// A static control that handles its own clicks and colours once its parent
// reflects them.
class ReflectingStatic : public CStatic {
public:
    int clicks = 0;
    UINT lastKind = 0xFFFF;

protected:
    void OnClicked() { ++clicks; }
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) {
        lastKind = nCtlColor;
        pDC->SetTextColor(RGB(1, 2, 3));
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingStatic, CStatic)
    ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class TestDialog : public CDialogEx {
public:
    explicit TestDialog(CWnd* pParent = nullptr, UINT nIDTemplate = IDD_TEST_DIALOG)
        : CDialogEx(nIDTemplate, pParent) {}

    CStatic m_label;
    CButton m_button;
    ReflectingStatic m_link;
    CMFCButton m_boundLibrary;
    CProgressCtrl m_progress;

    int initCalls = 0;
    int exchanges = 0;
    int pressClicks = 0;
    int linkClicksSeenByParent = 0;
    std::vector<UINT> ctlColorKinds;
    std::vector<UINT_PTR> timerIds;
    std::wstring labelText = L"bound text";
    std::function<void(TestDialog&)> onInit;
    std::function<void(TestDialog&)> action;

    BOOL OnInitDialog() override {
        ++initCalls;
        CDialogEx::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        ++exchanges;
        DDX_Control(pDX, IDC_TEST_LABEL, m_label);
        DDX_Control(pDX, IDC_TEST_BUTTON, m_button);
        DDX_Control(pDX, IDC_TEST_LINK, m_link);
        DDX_Control(pDX, IDC_TEST_BOUND_LIBRARY, m_boundLibrary);
        DDX_Control(pDX, IDC_TEST_PROGRESS, m_progress);
        if (!pDX->m_bSaveAndValidate) m_label.SetWindowText(labelText);
    }
    void OnBnClickedPress() { ++pressClicks; }
    void OnLinkClicked() { ++linkClicksSeenByParent; }
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
        ctlColorKinds.push_back(nCtlColor);
        return CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    }
    void OnTimer(UINT_PTR nIDEvent) { timerIds.push_back(nIDEvent); }
    LRESULT OnRunAction(WPARAM, LPARAM) {
        if (action) action(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialogEx)
    ON_BN_CLICKED(IDC_TEST_BUTTON, OnBnClickedPress)
    ON_STN_CLICKED(IDC_TEST_LINK, OnLinkClicked)
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_MESSAGE(kRunAction, OnRunAction)
END_MESSAGE_MAP()

LRESULT SendCommand(HWND dialog, int id, int code) {
    return ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code),
                          reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

TEST(DialogTest, ModelessCreateBindsControlsAndRoutesMessages) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
    HWND hDlg = dialog.m_hWnd;
    EXPECT_EQ(1, dialog.initCalls);
    EXPECT_EQ(1, dialog.exchanges);
    EXPECT_EQ(L"bound text", dialog.m_label.GetWindowText());
    const struct {
        int id;
        CWnd* expected;
    } bindings[] = {{IDC_TEST_LABEL, &dialog.m_label},
                    {IDC_TEST_BUTTON, &dialog.m_button},
                    {IDC_TEST_LINK, &dialog.m_link},
                    {IDC_TEST_BOUND_LIBRARY, &dialog.m_boundLibrary},
                    {IDC_TEST_PROGRESS, &dialog.m_progress}};
    for (const auto& b : bindings)
        EXPECT_EQ(b.expected, CWnd::FromHandlePermanent(::GetDlgItem(hDlg, b.id))) << "control " << b.id;

    // A second exchange finds the controls bound and leaves them.
    dialog.UpdateData(TRUE);
    EXPECT_EQ(2, dialog.exchanges);
    EXPECT_EQ(&dialog.m_label, CWnd::FromHandlePermanent(::GetDlgItem(hDlg, IDC_TEST_LABEL)));

    SendCommand(hDlg, IDC_TEST_BUTTON, BN_CLICKED);
    EXPECT_EQ(1, dialog.pressClicks);
    // Another notification code of the same control is not a click.
    SendCommand(hDlg, IDC_TEST_BUTTON, BN_SETFOCUS);
    EXPECT_EQ(1, dialog.pressClicks);

    // The link handles its own click; the parent's entry is not reached.
    SendCommand(hDlg, IDC_TEST_LINK, STN_CLICKED);
    EXPECT_EQ(1, dialog.m_link.clicks);
    EXPECT_EQ(0, dialog.linkClicksSeenByParent);

    ::SendMessageW(hDlg, WM_TIMER, 77, 0);
    ASSERT_EQ(1u, dialog.timerIds.size());
    EXPECT_EQ(77u, dialog.timerIds[0]);

    HDC dc = ::GetDC(hDlg);
    const LRESULT linkBrush = ::SendMessageW(hDlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(dialog.m_link.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH)), linkBrush);
    EXPECT_EQ(RGB(1, 2, 3), ::GetTextColor(dc));
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), dialog.m_link.lastKind);
    const LRESULT labelBrush = ::SendMessageW(hDlg, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(dialog.m_label.m_hWnd));
    EXPECT_NE(0, labelBrush) << "the default colouring answers for a control without its own";
    ::ReleaseDC(hDlg, dc);
    ASSERT_EQ(2u, dialog.ctlColorKinds.size());
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), dialog.ctlColorKinds[0]);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_BTN), dialog.ctlColorKinds[1]);

    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(nullptr, dialog.m_label.m_hWnd) << "controls are let go with the window";
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hDlg));
}

TEST(DialogTest, LibraryButtonsTakeTheirTemplateSettings) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
    // The bound button keeps its object and gets its settings.
    EXPECT_EQ(CMFCButton::BUTTONSTYLE_FLAT, dialog.m_boundLibrary.m_nFlatStyle);
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), dialog.m_boundLibrary.GetStyle() & BS_TYPEMASK);
    // The button without a member gets one from the dialog.
    CWnd* pUnbound = CWnd::FromHandlePermanent(::GetDlgItem(dialog.m_hWnd, IDC_TEST_LIBRARY));
    ASSERT_NE(nullptr, pUnbound);
    ASSERT_TRUE(pUnbound->IsKindOf(RUNTIME_CLASS(CMFCButton)));
    EXPECT_EQ(CMFCButton::BUTTONSTYLE_3D, static_cast<CMFCButton*>(pUnbound)->m_nFlatStyle);
    // A record of another message makes nothing of the label.
    EXPECT_FALSE(dialog.m_label.IsKindOf(RUNTIME_CLASS(CMFCButton)));
    dialog.DestroyWindow();
}

TEST(DialogTest, ControlInitRecordsAndTags) {
    const auto records = ReadControlInitData(::GetModuleHandleW(nullptr), IDD_TEST_DIALOG);
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(IDC_TEST_LIBRARY, records[0].controlId);
    EXPECT_EQ(kControlInitMessage, records[0].message);
    EXPECT_EQ("<MFCButton_Style>4</MFCButton_Style>", records[0].data);
    EXPECT_EQ(0x0402, records[2].message);
    EXPECT_TRUE(ReadControlInitData(::GetModuleHandleW(nullptr), IDD_TEST_EMPTY).empty());

    const struct {
        const char* tags;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"", {}},
        {"<A>1</A><B>two words</B>", {{"A", "1"}, {"B", "two words"}}},
        {"<Empty></Empty>", {{"Empty", ""}}},
        {"junk<A>1</A>junk", {{"A", "1"}}},
        {"<Open>never closed<B>2</B>", {{"B", "2"}}},
        {"</Stray><C>3</C>", {{"C", "3"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, ParseTagList(c.tags)) << "tags: " << c.tags;
}

struct ModalCase {
    const char* name;
    std::function<void(TestDialog&)> action;
    INT_PTR expected;
};

TEST(DialogTest, ModalRunEndsWithTheResultAndFreesItsOwner) {
    CDialogEx owner(IDD_TEST_EMPTY);
    ASSERT_TRUE(owner.Create(IDD_TEST_EMPTY));
    owner.ShowWindow(SW_SHOW);

    const ModalCase cases[] = {
        {"EndDialog", [](TestDialog& d) { d.EndDialog(42); }, 42},
        {"IDOK", [](TestDialog& d) { SendCommand(d.m_hWnd, IDOK, BN_CLICKED); }, IDOK},
        {"IDCANCEL", [](TestDialog& d) { SendCommand(d.m_hWnd, IDCANCEL, BN_CLICKED); }, IDCANCEL},
        {"close box", [](TestDialog& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL},
        // Escape reaches the dialog through the modal loop's keyboard check.
        {"Escape key",
         [](TestDialog& d) {
             ::PostMessageW(::GetDlgItem(d.m_hWnd, IDC_TEST_BUTTON), WM_KEYDOWN, VK_ESCAPE, 0);
         },
         IDCANCEL},
    };
    for (const ModalCase& c : cases) {
        TestDialog dialog(&owner);
        BOOL ownerEnabledDuringRun = TRUE;
        BOOL visibleDuringRun = FALSE;
        dialog.onInit = [](TestDialog& d) { d.PostMessage(kRunAction); };
        dialog.action = [&](TestDialog& d) {
            ownerEnabledDuringRun = owner.IsWindowEnabled();
            visibleDuringRun = d.IsWindowVisible();
            c.action(d);
        };
        const INT_PTR result = dialog.DoModal();
        EXPECT_EQ(c.expected, result) << c.name;
        EXPECT_FALSE(ownerEnabledDuringRun) << c.name;
        EXPECT_TRUE(visibleDuringRun) << c.name;
        EXPECT_TRUE(owner.IsWindowEnabled()) << c.name;
        EXPECT_EQ(nullptr, dialog.m_hWnd) << c.name << ": the window is gone after the run";
    }
    owner.DestroyWindow();
}

// Prepared, a modal dialog is made and set up, and holds its owner, but
// stays hidden, also where its template says visible; its run then shows
// that very window.
TEST(DialogTest, APreparedModalDialogIsSetUpHiddenAndShownByItsRun) {
    CDialogEx owner(IDD_TEST_EMPTY);
    ASSERT_TRUE(owner.Create(IDD_TEST_EMPTY));
    owner.ShowWindow(SW_SHOW);
    const struct {
        const char* name;
        UINT id;
    } cases[] = {{"hidden template", IDD_TEST_DIALOG}, {"visible template", IDD_TEST_VISIBLE}};
    for (const auto& c : cases) {
        TestDialog dialog(&owner, c.id);
        ASSERT_TRUE(dialog.PrepareModal()) << c.name;
        const HWND prepared = dialog.m_hWnd;
        ASSERT_NE(nullptr, prepared) << c.name;
        EXPECT_EQ(1, dialog.initCalls) << c.name;
        EXPECT_FALSE(::IsWindowVisible(prepared)) << c.name << ": shown before its run";
        EXPECT_FALSE(owner.IsWindowEnabled()) << c.name;
        // The first focus waits for the window to be shown.
        EXPECT_FALSE(::GetFocus() == prepared || ::IsChild(prepared, ::GetFocus()))
            << c.name << ": focus on control " << ::GetDlgCtrlID(::GetFocus()) << " while hidden";

        HWND running = nullptr;
        BOOL visibleDuringRun = FALSE;
        HWND focusDuringRun = nullptr;
        HWND firstTabStop = nullptr;
        dialog.action = [&](TestDialog& d) {
            running = d.m_hWnd;
            visibleDuringRun = d.IsWindowVisible();
            focusDuringRun = ::GetFocus();
            firstTabStop = ::GetNextDlgTabItem(d.m_hWnd, nullptr, FALSE);
            d.EndDialog(7);
        };
        dialog.PostMessage(kRunAction);
        EXPECT_EQ(7, dialog.DoModal()) << c.name;
        EXPECT_EQ(prepared, running) << c.name << ": the run made a window of its own";
        EXPECT_TRUE(visibleDuringRun) << c.name;
        EXPECT_NE(nullptr, firstTabStop) << c.name;
        EXPECT_EQ(firstTabStop, focusDuringRun)
            << c.name << ": focus on control " << ::GetDlgCtrlID(focusDuringRun) << " when shown";
        EXPECT_EQ(1, dialog.initCalls) << c.name;
        EXPECT_TRUE(owner.IsWindowEnabled()) << c.name;
        EXPECT_EQ(nullptr, dialog.m_hWnd) << c.name;
    }
    owner.DestroyWindow();
}

// A thread that waits with windows of its own answers what other threads
// send them, and leaves what was posted for its next message loop.
TEST(DialogTest, WaitingAnswersSentMessagesAndKeepsPostedOnes) {
    CDialogEx window(IDD_TEST_EMPTY);
    ASSERT_TRUE(window.Create(IDD_TEST_EMPTY));
    window.PostMessage(kRunAction);
    const HANDLE answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread sender([&] {
        DWORD_PTR result = 0;
        if (::SendMessageTimeoutW(window.m_hWnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result)) ::SetEvent(answered);
    });
    EXPECT_TRUE(dlgkit::WaitAnsweringSentMessages(answered, 20000)) << "the sent message was not answered";
    sender.join();
    MSG posted{};
    EXPECT_TRUE(::PeekMessageW(&posted, window.m_hWnd, kRunAction, kRunAction, PM_REMOVE))
        << "the posted message was taken from the queue";

    const HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(dlgkit::WaitAnsweringSentMessages(never, 50));
    ::CloseHandle(never);
    ::CloseHandle(answered);
    window.DestroyWindow();
}

TEST(DialogTest, ModalDialogWithoutParentIsOwnedByTheMainWindow) {
    CDialogEx mainWindow(IDD_TEST_EMPTY);
    ASSERT_TRUE(mainWindow.Create(IDD_TEST_EMPTY));
    CWinApp* app = AfxGetApp();
    ASSERT_NE(nullptr, app);
    CWnd* previousMain = app->m_pMainWnd;
    app->m_pMainWnd = &mainWindow;

    TestDialog dialog;
    HWND ownerDuringRun = nullptr;
    dialog.onInit = [](TestDialog& d) { d.PostMessage(kRunAction); };
    dialog.action = [&](TestDialog& d) {
        ownerDuringRun = ::GetWindow(d.m_hWnd, GW_OWNER);
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(mainWindow.m_hWnd, ownerDuringRun);

    app->m_pMainWnd = previousMain;
    mainWindow.DestroyWindow();
}

TEST(DialogTest, MissingTemplateFailsCleanly) {
    CDialog dialog(12345);
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_FALSE(dialog.Create(12345));
}

// A modeless dialog on the heap that deletes itself with its window.
class SelfDeletingDialog : public CDialog {
public:
    explicit SelfDeletingDialog(bool* deleted) : CDialog(IDD_TEST_EMPTY), m_deleted(deleted) {}
    ~SelfDeletingDialog() override { *m_deleted = true; }

protected:
    void PostNcDestroy() override { delete this; }

private:
    bool* m_deleted;
};

TEST(DialogTest, PostNcDestroyRunsAfterTheWindowIsLetGo) {
    bool deleted = false;
    auto* dialog = new SelfDeletingDialog(&deleted);
    ASSERT_TRUE(dialog->Create(IDD_TEST_EMPTY));
    HWND hWnd = dialog->m_hWnd;
    ::DestroyWindow(hWnd);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
}

// Window classes with maps that build on each other.
class BaseWindow : public CWnd {
public:
    std::vector<std::string> calls;
    std::wstring createdWithName;

protected:
    void OnTimer(UINT_PTR nIDEvent) { calls.push_back("base timer " + std::to_string(nIDEvent)); }
    void OnMouseMove(UINT nFlags, CPoint point) {
        calls.push_back("base move " + std::to_string(nFlags) + " " + std::to_string(point.x) + "," +
                        std::to_string(point.y));
    }
    int OnCreate(LPCREATESTRUCTW lpCreateStruct) {
        createdWithName = lpCreateStruct->lpszName ? lpCreateStruct->lpszName : L"";
        return CWnd::OnCreate(lpCreateStruct);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWindow, CWnd)
    ON_WM_TIMER()
    ON_WM_MOUSEMOVE()
    ON_WM_CREATE()
END_MESSAGE_MAP()

class DerivedWindow : public BaseWindow {
protected:
    void OnTimer(UINT_PTR nIDEvent) { calls.push_back("derived timer " + std::to_string(nIDEvent)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWindow, BaseWindow)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(MessageMapTest, DerivedEntriesWinAndBaseEntriesStillAnswer) {
    DerivedWindow window;
    ASSERT_TRUE(window.CreateEx(0, L"STATIC", L"made", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    EXPECT_EQ(L"made", window.createdWithName) << "WM_CREATE went through the object";
    window.SendMessage(WM_TIMER, 5);
    window.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-3, 7));
    const std::vector<std::string> expected = {"derived timer 5", "base move 1 -3,7"};
    EXPECT_EQ(expected, window.calls);
    // Unmapped messages keep the window's own processing.
    window.SetWindowText(L"renamed");
    EXPECT_EQ(L"renamed", window.GetWindowText());
    window.DestroyWindow();
    EXPECT_EQ(nullptr, window.m_hWnd);
}

TEST(MessageMapTest, DestroyingTheObjectDestroysItsWindow) {
    HWND hWnd = nullptr;
    {
        BaseWindow window;
        ASSERT_TRUE(window.CreateEx(0, L"STATIC", L"", WS_POPUP, CRect(0, 0, 5, 5), nullptr, 0));
        hWnd = window.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(hWnd));
}

}  // namespace

// Every window of the program as a screen reader reads it: each control's
// name, role, states and default action, the way from the window's object
// to every control, the rows of the file lists, the links' default action
// and the end of a batch.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "convert/ProgressDialog.h"
#include "dlgkit/MessageBox.h"
#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/ScreenReader.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "ui/HelpDSSDlg.h"
#include "ui/QuilletDlg.h"
#include "update/VersionUpdateDSSDlg.h"

using testing_support::AccessibleElement;
using testing_support::AccessibleRef;
using testing_support::Describe;
using testing_support::PumpMessagesFor;
using testing_support::RoleText;
using testing_support::ScreenReader;
using testing_support::StateText;
using testing_support::Utf8;

namespace {

constexpr long kFocusable = STATE_SYSTEM_FOCUSABLE;
constexpr long kUnavailable = STATE_SYSTEM_UNAVAILABLE;
constexpr long kDefault = STATE_SYSTEM_DEFAULT;
constexpr long kLinked = STATE_SYSTEM_LINKED;
constexpr long kReadOnly = STATE_SYSTEM_READONLY;

// What a screen reader must read for one control, the controls taken in
// creation (tab) order.
struct Expected {
    int id;
    const wchar_t* name;  // empty: a picture, which shows no text
    long role;
    long statesPresent;
    long statesAbsent;
    const wchar_t* defaultAction;  // empty: none
    const wchar_t* value = L"";    // null: not compared
};

const std::vector<Expected> kMainWindow = {
    {IDOK, L"Start Conversion", ROLE_SYSTEM_PUSHBUTTON, kDefault | kUnavailable, kFocusable, L"Press"},
    {IDC_OPEN, L"Open", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kDefault | kUnavailable, L"Press"},
    {IDC_WEB, L"Web", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kDefault | kUnavailable, L"Press"},
    {IDC_HELP_BUTTON, L"Help", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kDefault | kUnavailable, L"Press"},
    {IDC_OUTPUT_LIST, L"Converted files display below", ROLE_SYSTEM_LIST, kFocusable, kUnavailable, L""},
    {IDC_SOURCE_LIST, L"Drag files to the window below", ROLE_SYSTEM_LIST, kFocusable, kUnavailable, L""},
    {IDC_DROP_CAPTION, L"Drag files to the window below", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_CONVERTED_CAPTION, L"Converted files display below", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_MAKER_LINK, L"Brindlecroft", ROLE_SYSTEM_LINK, kFocusable | kLinked, kUnavailable, L"Jump",
     kMakerHomePageUrl},
    {IDC_OTHER_PRODUCTS_LINK, L"Other products", ROLE_SYSTEM_LINK, kFocusable | kLinked, kUnavailable, L"Jump",
     kMakerHomePageUrl},
    {IDC_CLEAR, L"Clear", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kDefault | kUnavailable, L"Press"},
};

const std::vector<Expected> kProgressDialog = {
    // "Recording 3 of 12" while a batch runs; empty until then.
    {IDC_RECORDING_COUNT, L"", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_PROGRESS_BAR, L"File:", ROLE_SYSTEM_PROGRESSBAR, kReadOnly, kFocusable, L"", L"0%"},
    {IDC_FILE_LABEL, L"File:", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_STOP, L"Stop", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kDefault | kUnavailable, L"Press"},
    {IDC_DONE, L"Done", ROLE_SYSTEM_PUSHBUTTON, kUnavailable, kFocusable | kDefault, L"Press"},
};

const std::vector<Expected> kHelpDialog = {
    {IDC_STATIC, L"Copyright (C) Brindlecroft", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_STATIC, L"Quillet version", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_VERSION_TEXT, L"1.1", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_HELP_PAGE, L"Help", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kUnavailable, L"Press"},
    {IDC_CONTACT_US, L"Contact us", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kUnavailable, L"Press"},
};

const std::vector<Expected> kAboutBox = {
    {IDC_STATIC, L"", ROLE_SYSTEM_GRAPHIC, kReadOnly, kFocusable, L""},
    {IDC_STATIC, L"Quillet, Version 1.0", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDC_STATIC, L"Copyright (C) Brindlecroft", ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDOK, L"OK", ROLE_SYSTEM_PUSHBUTTON, kFocusable | kDefault, kUnavailable, L"Press"},
};

constexpr wchar_t kNotice[] = L"Version 2.0 is out.\r\nIt reads DS2 files faster.";

const std::vector<Expected> kUpdateDialog = {
    {IDC_STATIC, L"This version of the Quillet is out of date and must be updated free.", ROLE_SYSTEM_GROUPING, 0,
     kFocusable, L""},
    {IDC_UPDATE_MESSAGE, kNotice, ROLE_SYSTEM_STATICTEXT, kReadOnly, kFocusable, L""},
    {IDOK, L"Go to download page", ROLE_SYSTEM_PUSHBUTTON, kFocusable | kDefault, kUnavailable, L"Press"},
    {IDCANCEL, L"Later", ROLE_SYSTEM_PUSHBUTTON, kFocusable, kUnavailable | kDefault, L"Press"},
};

std::vector<HWND> ChildWindows(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// What the control shows: its text, or for a list the caption that names it.
std::wstring Shown(HWND dialog, HWND control) {
    const int id = GetDlgCtrlID(control);
    if (id == IDC_SOURCE_LIST) return testing_support::ControlText(dialog, IDC_DROP_CAPTION);
    if (id == IDC_OUTPUT_LIST) return testing_support::ControlText(dialog, IDC_CONVERTED_CAPTION);
    if (id == IDC_PROGRESS_BAR) return testing_support::ControlText(dialog, IDC_FILE_LABEL);
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    if (lstrcmpiW(className, L"Static") == 0 && (GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        return L"";
    // A mnemonic's marker is not read: "&Stop" is "Stop".
    std::wstring shown;
    const std::wstring text = testing_support::WindowText(control);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Reads every control of the dialog through its own object and compares it
// with the table.
void ExpectControlsRead(HWND dialog, const std::vector<Expected>& table, const char* what) {
    const std::vector<HWND> controls = ChildWindows(dialog);
    ASSERT_EQ(table.size(), controls.size()) << what;
    for (size_t i = 0; i < table.size(); ++i) {
        const Expected& e = table[i];
        HWND control = controls[i];
        const AccessibleElement read = ScreenReader::ReadWindow(control);
        const std::string where = std::string(what) + " control " + std::to_string(i) + " (id " +
                                  std::to_string(e.id) + "): " + Describe(read);
        EXPECT_EQ(e.id, GetDlgCtrlID(control)) << where;
        EXPECT_EQ(control, read.hWnd) << where;
        EXPECT_EQ(Utf8(e.name), Utf8(read.name)) << where;
        EXPECT_EQ(Utf8(Shown(dialog, control)), Utf8(read.name)) << where << ": not what the window shows";
        EXPECT_EQ(RoleText(e.role), RoleText(read.role)) << where;
        EXPECT_EQ(StateText(e.statesPresent), StateText(read.state & e.statesPresent)) << where;
        EXPECT_EQ(StateText(0), StateText(read.state & e.statesAbsent)) << where;
        EXPECT_EQ(Utf8(e.defaultAction), Utf8(read.defaultAction)) << where;
        if (e.value) {
            EXPECT_EQ(Utf8(e.value), Utf8(read.value)) << where;
        }
    }
}

// What an automated accessibility check looks for on a whole window: the
// window's object is a named dialog; its children, reached both through
// AccessibleChildren and through accNavigate, are exactly its controls in
// order; every focusable one has a name; no two siblings share name and
// role.
void ExpectWindowWalk(HWND dialog, const wchar_t* caption, const char* what) {
    ScreenReader reader;
    const comkit::ComPtr<IAccessible> window = ScreenReader::ObjectOf(dialog);
    ASSERT_TRUE(window) << what << ": no object for the window";
    const AccessibleElement self = ScreenReader::Read(window.get());
    EXPECT_EQ(RoleText(ROLE_SYSTEM_DIALOG), RoleText(self.role)) << what << ": " << Describe(self);
    EXPECT_EQ(Utf8(caption), Utf8(self.name)) << what << ": " << Describe(self);

    const std::vector<HWND> controls = ChildWindows(dialog);
    const std::vector<AccessibleRef> children = ScreenReader::Children(window.get());
    ASSERT_EQ(controls.size(), children.size()) << what << ": children of the window's object";
    std::set<std::pair<std::wstring, long>> seen;
    for (size_t i = 0; i < children.size(); ++i) {
        const AccessibleElement child = ScreenReader::Read(children[i]);
        EXPECT_EQ(controls[i], child.hWnd) << what << " child " << i << ": " << Describe(child);
        if (child.state & STATE_SYSTEM_FOCUSABLE) {
            EXPECT_FALSE(child.name.empty()) << what << " child " << i << " can take the focus but has no name";
        }
        if (!child.name.empty()) {
            EXPECT_TRUE(seen.insert({child.name, child.role}).second)
                << what << " child " << i << " has the name and role of a sibling: " << Describe(child);
        }
    }

    // Forward from the first child, then back from the last.
    std::vector<HWND> forward;
    for (AccessibleRef at = ScreenReader::Navigate(window.get(), CHILDID_SELF, NAVDIR_FIRSTCHILD);
         at.object && forward.size() <= controls.size();
         at = ScreenReader::Navigate(at.object.get(), at.childId, NAVDIR_NEXT))
        forward.push_back(ScreenReader::Read(at).hWnd);
    EXPECT_EQ(controls, forward) << what << ": first child, then next";
    std::vector<HWND> backward;
    for (AccessibleRef at = ScreenReader::Navigate(window.get(), CHILDID_SELF, NAVDIR_LASTCHILD);
         at.object && backward.size() <= controls.size();
         at = ScreenReader::Navigate(at.object.get(), at.childId, NAVDIR_PREVIOUS))
        backward.insert(backward.begin(), ScreenReader::Read(at).hWnd);
    EXPECT_EQ(controls, backward) << what << ": last child, then previous";
}

// Makes window the foreground window, waiting while another program (the
// browser's stand-in of an earlier test) still holds it.
bool BringToFront(HWND window) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        SetForegroundWindow(window);
        PumpMessagesFor(50);
        if (GetForegroundWindow() == window) return true;
    }
    return false;
}

class AccessibilityTest : public ::testing::Test {
protected:
    ScreenReader reader;
};

TEST_F(AccessibilityTest, MainWindowReadsEveryControl) {
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    ExpectControlsRead(dialog.m_hWnd, kMainWindow, "main window");
    ExpectWindowWalk(dialog.m_hWnd, L"Quillet", "main window");
    // Paste has no button: the source list tells of it.
    const AccessibleElement sourceList = ScreenReader::ReadWindow(dialog.GetDlgItem(IDC_SOURCE_LIST));
    EXPECT_EQ("Drop recordings or folders here, or paste them with Ctrl+V or Shift+Insert",
              Utf8(sourceList.description))
        << Describe(sourceList);
    dialog.DestroyWindow();
}

TEST_F(AccessibilityTest, ProgressHelpAboutAndUpdateDialogsReadEveryControl) {
    CQuilletDlg main;
    ASSERT_TRUE(main.Create(IDD_QUILLET_DIALOG));

    auto* progress = new ProgressDialog(&main);
    ASSERT_TRUE(progress->Create());
    HWND hProgress = progress->m_hWnd;
    progress->ShowWindow(SW_SHOW);
    ExpectControlsRead(hProgress, kProgressDialog, "progress");
    // The window has no caption: it is read with the label's text.
    ExpectWindowWalk(hProgress, L"File:", "progress");
    DestroyWindow(hProgress);

    HelpDSSDlg help;
    ASSERT_TRUE(help.Create(IDD_HELP_DSS));
    ExpectControlsRead(help.m_hWnd, kHelpDialog, "help");
    ExpectWindowWalk(help.m_hWnd, L"Help", "help");
    help.DestroyWindow();

    CDialogEx about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    ExpectControlsRead(about.m_hWnd, kAboutBox, "about");
    ExpectWindowWalk(about.m_hWnd, L"About Quillet", "about");
    about.DestroyWindow();

    VersionUpdateDSSDlg update;
    update.m_strMessage = kNotice;
    ASSERT_TRUE(update.Create(IDD_VERSION_UPDATE));
    ExpectControlsRead(update.m_hWnd, kUpdateDialog, "update");
    ExpectWindowWalk(update.m_hWnd, L"Quillet Update", "update");
    update.DestroyWindow();

    main.DestroyWindow();
}

// A screen reader is a process of its own: it reads the running program's
// main window just as well, through the objects the program hands out.
TEST_F(AccessibilityTest, AnotherProcessReadsTheRunningProgram) {
    testing_support::ChildProcess quillet(testing_support::BinDir() + L"\\Quillet.exe", L"");
    ASSERT_TRUE(quillet.started());
    HWND mainWindow = testing_support::WaitForWindow(quillet.id(), L"Quillet", 60000);
    ASSERT_NE(nullptr, mainWindow) << "no main window";
    ExpectControlsRead(mainWindow, kMainWindow, "Quillet.exe");
    ExpectWindowWalk(mainWindow, L"Quillet", "Quillet.exe");
    testing_support::PressCloseBox(mainWindow);
    EXPECT_TRUE(quillet.Wait(30000)) << "Quillet.exe did not end";
}

// The states follow the window: Start Conversion once a file is listed, the
// focus wherever it is.
TEST_F(AccessibilityTest, StatesFollowTheControls) {
    const testing_support::ScratchDir folder(L"a11y_states");
    const std::wstring recording = folder / L"memo01.dss";
    testing_support::WriteFileBytes(recording, "\x02" "dss");
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    dialog.SetWindowPos(HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ASSERT_TRUE(BringToFront(dialog.m_hWnd));

    dialog.AddSourceFile(recording);
    AccessibleElement start = ScreenReader::ReadWindow(dialog.m_startButton.m_hWnd);
    EXPECT_EQ(StateText(kFocusable | kDefault), StateText(start.state & (kFocusable | kDefault | kUnavailable)))
        << Describe(start);

    // The library buttons draw themselves, so their style does not tell:
    // disabled, and made the dialog's default button.
    const long kButtonStates = kFocusable | kDefault | kUnavailable;
    dialog.m_openButton.EnableWindow(FALSE);
    AccessibleElement open = ScreenReader::ReadWindow(dialog.m_openButton.m_hWnd);
    EXPECT_EQ(StateText(kUnavailable), StateText(open.state & kButtonStates)) << Describe(open);
    dialog.m_openButton.EnableWindow(TRUE);
    dialog.SendMessage(DM_SETDEFID, IDC_CLEAR);
    AccessibleElement clear = ScreenReader::ReadWindow(dialog.GetDlgItem(IDC_CLEAR));
    EXPECT_EQ(StateText(kFocusable | kDefault), StateText(clear.state & kButtonStates)) << Describe(clear);
    start = ScreenReader::ReadWindow(dialog.m_startButton.m_hWnd);
    EXPECT_EQ(StateText(kFocusable), StateText(start.state & kButtonStates)) << Describe(start);
    dialog.SendMessage(DM_SETDEFID, IDOK);

    const struct {
        const char* what;
        HWND control;
    } focused[] = {{"maker link", dialog.m_makerLink.m_hWnd},
                   {"other products link", dialog.m_otherProductsLink.m_hWnd},
                   {"source list", dialog.m_sourceList.m_hWnd},
                   {"Open", dialog.m_openButton.m_hWnd}};
    for (const auto& f : focused) {
        SetFocus(f.control);
        ASSERT_EQ(f.control, GetFocus()) << f.what;
        for (const auto& other : focused) {
            const AccessibleElement read = ScreenReader::ReadWindow(other.control);
            EXPECT_EQ(other.control == f.control, (read.state & STATE_SYSTEM_FOCUSED) != 0)
                << "focus on " << f.what << "; " << other.what << ": " << Describe(read);
        }
    }
    dialog.DestroyWindow();
}

// Each row reads the file's name, then its size as "Size (MB): 1.50"; a
// reader steps from row to row.
TEST_F(AccessibilityTest, FileListRowsReadNameAndSize) {
    const testing_support::ScratchDir folder(L"a11y_rows");
    const struct {
        const wchar_t* name;
        size_t bytes;
    } files[] = {{L"b.dss", 1572864}, {L"a.DS2", 1048575}};
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    for (const auto& f : files) {
        testing_support::WriteFileBytes(folder / f.name, std::string(f.bytes, '\x02'));
        dialog.AddSourceFile(folder / f.name);
    }

    const comkit::ComPtr<IAccessible> list = ScreenReader::ObjectOf(dialog.m_sourceList.m_hWnd);
    ASSERT_TRUE(list);
    const std::vector<AccessibleRef> rows = ScreenReader::Children(list.get());
    ASSERT_EQ(2u, rows.size());
    // Shown sorted by name: a.DS2 above b.dss.
    const struct {
        const char* name;
        const char* description;
    } expected[] = {{"a.DS2", "Size (MB): 1.00"}, {"b.dss", "Size (MB): 1.50"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        const AccessibleElement row = ScreenReader::Read(rows[i]);
        EXPECT_EQ(static_cast<long>(i + 1), row.childId) << Describe(row);
        EXPECT_EQ(expected[i].name, Utf8(row.name)) << Describe(row);
        EXPECT_EQ(expected[i].description, Utf8(row.description)) << Describe(row);
        EXPECT_EQ(RoleText(ROLE_SYSTEM_LISTITEM), RoleText(row.role)) << Describe(row);
        EXPECT_NE(0, row.state & STATE_SYSTEM_SELECTABLE) << Describe(row);
        // The row under the pointer is the row where the list draws it.
        long x = 0, y = 0, width = 0, height = 0;
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = row.childId;
        ASSERT_EQ(S_OK, list->accLocation(&x, &y, &width, &height, child)) << Describe(row);
        VARIANT hit;
        VariantInit(&hit);
        ASSERT_EQ(S_OK, list->accHitTest(x + width / 2, y + height / 2, &hit)) << Describe(row);
        EXPECT_EQ(VT_I4, hit.vt) << Describe(row);
        EXPECT_EQ(row.childId, hit.lVal) << Describe(row);
        VariantClear(&hit);
    }
    AccessibleRef at = ScreenReader::Navigate(list.get(), CHILDID_SELF, NAVDIR_FIRSTCHILD);
    EXPECT_EQ("a.DS2", Utf8(ScreenReader::Read(at).name));
    at = ScreenReader::Navigate(list.get(), at.childId, NAVDIR_NEXT);
    EXPECT_EQ("b.dss", Utf8(ScreenReader::Read(at).name));
    EXPECT_FALSE(ScreenReader::Navigate(list.get(), at.childId, NAVDIR_NEXT).object) << "a row after the last";

    // The converted-files list starts empty and says so.
    const comkit::ComPtr<IAccessible> output = ScreenReader::ObjectOf(dialog.m_outputList.m_hWnd);
    EXPECT_TRUE(ScreenReader::Children(output.get()).empty());
    dialog.DestroyWindow();
}

TEST_F(AccessibilityTest, LinkDefaultActionOpensItsAddressOnce) {
    const testing_support::UrlRecorder browser(L"http");
    CQuilletDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
    size_t opened = 0;
    for (CHyperLink* link : {&dialog.m_makerLink, &dialog.m_otherProductsLink}) {
        const std::string which = Utf8(link->GetWindowText());
        const comkit::ComPtr<IAccessible> object = ScreenReader::ObjectOf(link->m_hWnd);
        ASSERT_TRUE(object) << which;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        EXPECT_EQ(S_OK, object->accDoDefaultAction(self)) << which;
        ++opened;
        PumpMessagesFor(100);
        const auto received = browser.WaitFor(opened, 15000);
        PumpMessagesFor(500);  // time for a second, unwanted, opening
        const auto all = browser.Received();
        ASSERT_EQ(opened, all.size()) << which;
        EXPECT_EQ(Utf8(kMakerHomePageUrl), Utf8(all.back())) << which;
        const AccessibleElement read = ScreenReader::Read(object.get());
        EXPECT_NE(0, read.state & STATE_SYSTEM_TRAVERSED) << which << ": visited, " << Describe(read);
    }
    dialog.DestroyWindow();
}

// Where the focus events of this thread's hook go while a test listens.
thread_local std::vector<HWND>* t_focusEvents = nullptr;

void CALLBACK RecordFocusEvent(HWINEVENTHOOK, DWORD, HWND hWnd, LONG, LONG, DWORD, DWORD) {
    if (t_focusEvents) t_focusEvents->push_back(hWnd);
}

// The bar's value and the label can be read at any moment; when the batch
// ends in the active dialog, the focus goes to Done, which a screen reader
// speaks with the label: "Done, button, Conversion complete".
TEST_F(AccessibilityTest, ProgressIsReadableAndTheEndIsAnnounced) {
    CQuilletDlg main;
    ASSERT_TRUE(main.Create(IDD_QUILLET_DIALOG));
    auto* progress = new ProgressDialog(&main);
    ASSERT_TRUE(progress->Create());
    HWND hProgress = progress->m_hWnd;
    progress->ShowWindow(SW_SHOW);
    ASSERT_TRUE(BringToFront(hProgress));

    HWND bar = GetDlgItem(hProgress, IDC_PROGRESS_BAR);
    HWND label = GetDlgItem(hProgress, IDC_FILE_LABEL);
    HWND done = GetDlgItem(hProgress, IDC_DONE);
    const struct {
        uint64_t total;
        uint64_t done;
        const char* value;
    } steps[] = {{4, 1, "25%"}, {3, 2, "66%"}};
    for (const auto& s : steps) {
        progress->UpdateProgress(L"memo01.dss", s.total, s.done);
        const AccessibleElement readBar = ScreenReader::ReadWindow(bar);
        EXPECT_EQ(s.value, Utf8(readBar.value)) << Describe(readBar);
        EXPECT_EQ("Converting: memo01.dss", Utf8(readBar.name)) << Describe(readBar);
        EXPECT_EQ("Converting: memo01.dss", Utf8(ScreenReader::ReadWindow(label).name));
    }

    std::vector<HWND> events;
    t_focusEvents = &events;
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &RecordFocusEvent,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(nullptr, hook);
    progress->UpdateProgress(L"", 1, 1);
    PumpMessagesFor(200);
    UnhookWinEvent(hook);
    t_focusEvents = nullptr;

    EXPECT_EQ(done, GetFocus());
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), done)) << "no focus event for Done";
    const AccessibleElement readDone = ScreenReader::ReadWindow(done);
    EXPECT_EQ("Done", Utf8(readDone.name)) << Describe(readDone);
    EXPECT_EQ("Conversion complete", Utf8(readDone.description)) << Describe(readDone);
    EXPECT_EQ(StateText(kFocusable | STATE_SYSTEM_FOCUSED),
              StateText(readDone.state & (kFocusable | STATE_SYSTEM_FOCUSED | kUnavailable)))
        << Describe(readDone);
    EXPECT_EQ("100%", Utf8(ScreenReader::ReadWindow(bar).value));
    EXPECT_EQ("Conversion complete", Utf8(ScreenReader::ReadWindow(hProgress).name));
    DestroyWindow(hProgress);
    main.DestroyWindow();
}

// A user who went back to the main window keeps the focus there.
TEST_F(AccessibilityTest, TheEndOfABatchLeavesTheFocusInAnotherWindow) {
    CQuilletDlg main;
    ASSERT_TRUE(main.Create(IDD_QUILLET_DIALOG));
    auto* progress = new ProgressDialog(&main);
    ASSERT_TRUE(progress->Create());
    HWND hProgress = progress->m_hWnd;
    progress->ShowWindow(SW_SHOW);
    ASSERT_TRUE(BringToFront(main.m_hWnd));
    SetFocus(main.m_openButton.m_hWnd);
    PumpMessagesFor(50);
    ASSERT_EQ(main.m_openButton.m_hWnd, GetFocus());

    progress->UpdateProgress(L"", 1, 1);
    PumpMessagesFor(100);
    EXPECT_EQ(main.m_openButton.m_hWnd, GetFocus());
    EXPECT_EQ(main.m_hWnd, GetForegroundWindow());

    // Back in the progress dialog, what has the focus there reads the end.
    ASSERT_TRUE(BringToFront(hProgress));
    ASSERT_EQ(hProgress, GetAncestor(GetFocus(), GA_ROOT));
    const AccessibleElement focused = ScreenReader::ReadWindow(GetFocus());
    EXPECT_TRUE(focused.name == L"Conversion complete" || focused.description == L"Conversion complete")
        << Describe(focused);
    DestroyWindow(hProgress);
    main.DestroyWindow();
}

// Message boxes are the system's own windows: their text and buttons are
// read from the standard objects.
TEST_F(AccessibilityTest, MessageBoxesReadTheirTextAndButtons) {
    const wchar_t kText[] = L"Maximum 75 files can be added at one time.";
    std::thread box([&] { AfxMessageBox(kText, MB_OK); });
    HWND hBox = nullptr;
    for (int i = 0; i < 100 && !hBox; ++i) {
        for (HWND w : testing_support::VisibleTopLevelWindows(GetCurrentProcessId())) {
            wchar_t className[16] = {};
            GetClassNameW(w, className, 16);
            if (lstrcmpW(className, L"#32770") == 0) hBox = w;
        }
        if (!hBox) Sleep(100);
    }
    ASSERT_NE(nullptr, hBox);
    bool sawText = false;
    bool sawOk = false;
    std::string read;
    for (HWND child : ChildWindows(hBox)) {
        const AccessibleElement element = ScreenReader::ReadWindow(child);
        read += Describe(element) + "\n";
        sawText = sawText || element.name == kText;
        sawOk = sawOk || element.name == L"OK";
    }
    EXPECT_TRUE(sawText) << read;
    EXPECT_TRUE(sawOk) << read;
    PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    box.join();
}

}  // namespace

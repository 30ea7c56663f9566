// What the dialog layer tells a screen reader about the standard controls:
// roles by class and style, names as the controls show them, captions and
// descriptions taken from other controls, a list view's rows, a push
// button's default action, and an object that outlives its window.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include "dlgkit/Accessible.h"
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"
#include "tests/dlgkit/dlgkit_test_resources.h"
#include "tests/harness/ScreenReader.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"

using testing_support::AccessibleElement;
using testing_support::Describe;
using testing_support::RoleText;
using testing_support::ScreenReader;
using testing_support::StateText;
using testing_support::Utf8;

namespace {

class AccessibleDialog : public CDialog {
public:
    AccessibleDialog() : CDialog(IDD_TEST_ACCESSIBLE) {}
    int presses = 0;

protected:
    void OnPress() { ++presses; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AccessibleDialog, CDialog)
    ON_BN_CLICKED(IDC_ACC_PRESS, OnPress)
END_MESSAGE_MAP()

VARIANT Self() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

class AccessibleWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create(IDD_TEST_ACCESSIBLE)); }
    void TearDown() override { dialog.DestroyWindow(); }
    AccessibleElement Read(int id) { return ScreenReader::ReadWindow(dialog.GetDlgItem(id)); }

    ScreenReader reader;
    AccessibleDialog dialog;
};

TEST(AccessibleText, MnemonicAmpersandsAreNotRead) {
    const struct {
        const wchar_t* shown;
        const char* read;
    } cases[] = {{L"&Open", "Open"},       {L"Save && close", "Save & close"}, {L"a&&&b", "a&b"},
                 {L"trailing&", "trailing"}, {L"", ""},                      {L"plain", "plain"}};
    for (const auto& c : cases) EXPECT_EQ(c.read, Utf8(dlgkit::WithoutMnemonic(c.shown))) << Utf8(c.shown);
}

TEST_F(AccessibleWindowTest, StandardControlsReadTheirKindAndCaption) {
    const struct {
        int id;
        const char* name;
        long role;
        long present;
        long absent;
        const char* action;
    } cases[] = {
        {IDC_ACC_GROUP, "Options", ROLE_SYSTEM_GROUPING, 0, STATE_SYSTEM_FOCUSABLE, ""},
        {IDC_ACC_CHECK, "Loud", ROLE_SYSTEM_CHECKBUTTON, 0, STATE_SYSTEM_UNAVAILABLE, nullptr},
        {IDC_ACC_RADIO, "Quiet", ROLE_SYSTEM_RADIOBUTTON, 0, STATE_SYSTEM_UNAVAILABLE, nullptr},
        {IDC_ACC_EDIT_LABEL, "Name:", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, STATE_SYSTEM_FOCUSABLE, ""},
        {IDC_ACC_ESCAPED, "Save & close", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, 0, ""},
        {IDC_ACC_NOPREFIX, "A&B", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, 0, ""},
        {IDC_ACC_LIST, nullptr, ROLE_SYSTEM_LIST, STATE_SYSTEM_FOCUSABLE, 0, ""},
        {IDC_ACC_PRESS, "Press", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE,
         STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_DEFAULT, "Press"},
        {IDC_ACC_DISABLED, "Off", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_UNAVAILABLE, STATE_SYSTEM_FOCUSABLE, "Press"},
    };
    for (const auto& c : cases) {
        const AccessibleElement read = Read(c.id);
        const std::string where = "control " + std::to_string(c.id) + ": " + Describe(read);
        if (c.name) {
            EXPECT_EQ(c.name, Utf8(read.name)) << where;
        }
        EXPECT_EQ(RoleText(c.role), RoleText(read.role)) << where;
        EXPECT_EQ(StateText(c.present), StateText(read.state & c.present)) << where;
        EXPECT_EQ(StateText(0), StateText(read.state & c.absent)) << where;
        if (c.action) {
            EXPECT_EQ(c.action, Utf8(read.defaultAction)) << where;
        }
    }
    // A caption is the window's text as it stands: no mnemonics there.
    const AccessibleElement window = ScreenReader::ReadWindow(dialog.m_hWnd);
    EXPECT_EQ("Accessible && test", Utf8(window.name)) << Describe(window);
    EXPECT_EQ(RoleText(ROLE_SYSTEM_DIALOG), RoleText(window.role)) << Describe(window);
}

// A caption placed after its control names it; another control's text
// describes it; both follow the text as it changes.
TEST_F(AccessibleWindowTest, NamesAndDescriptionsComeFromOtherControls) {
    HWND edit = dialog.GetDlgItem(IDC_ACC_EDIT);
    HWND label = dialog.GetDlgItem(IDC_ACC_EDIT_LABEL);
    HWND press = dialog.GetDlgItem(IDC_ACC_PRESS);
    dlgkit::SetAccessibleLabel(edit, label);
    dlgkit::SetAccessibleDescription(press, dialog.GetDlgItem(IDC_ACC_ESCAPED));
    AccessibleElement read = ScreenReader::ReadWindow(edit);
    EXPECT_EQ("Name:", Utf8(read.name)) << Describe(read);
    EXPECT_EQ(RoleText(ROLE_SYSTEM_TEXT), RoleText(read.role)) << Describe(read);
    EXPECT_EQ("Save & close", Utf8(ScreenReader::ReadWindow(press).description));

    SetWindowTextW(label, L"&Full name:");
    read = ScreenReader::ReadWindow(edit);
    EXPECT_EQ("Full name:", Utf8(read.name)) << Describe(read);
}

// Each row is an item named by its first column and described by the others.
TEST_F(AccessibleWindowTest, ListViewRowsAreItems) {
    CListCtrl list;
    ASSERT_TRUE(list.Attach(dialog.GetDlgItem(IDC_ACC_LIST)));
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 60);
    list.InsertColumn(1, L"Kind", LVCFMT_LEFT, 40);
    list.InsertColumn(2, L"Size", LVCFMT_LEFT, 40);
    const int first = list.InsertItem(0, L"one.dss");
    list.SetItemText(first, 1, L"DSS");
    list.SetItemText(first, 2, L"1.50");
    list.InsertItem(1, L"two.ds2");
    const wchar_t* rows[][2] = {{L"one.dss", L"Kind: DSS, Size: 1.50"}, {L"two.ds2", L"Kind: , Size: "}};

    const comkit::ComPtr<IAccessible> object = ScreenReader::ObjectOf(list.m_hWnd);
    const auto children = ScreenReader::Children(object.get());
    ASSERT_EQ(2u, children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const AccessibleElement row = ScreenReader::Read(children[i]);
        EXPECT_EQ(Utf8(rows[i][0]), Utf8(row.name)) << Describe(row);
        EXPECT_EQ(Utf8(rows[i][1]), Utf8(row.description)) << Describe(row);
        EXPECT_EQ(RoleText(ROLE_SYSTEM_LISTITEM), RoleText(row.role)) << Describe(row);
    }

    // Selecting and focusing the second row shows in its state once the
    // list has the focus.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    list.SendMessage(LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    SetFocus(list.m_hWnd);
    const AccessibleElement second = ScreenReader::Read(children[1]);
    EXPECT_EQ(StateText(STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED),
              StateText(second.state & (STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED)))
        << Describe(second);
    VARIANT focus;
    VariantInit(&focus);
    ASSERT_EQ(S_OK, object->get_accFocus(&focus));
    EXPECT_EQ(VT_I4, focus.vt);
    EXPECT_EQ(2, focus.lVal);
    list.Detach();
}

// The default action of a push button presses it once; a disabled one is
// not pressed.
TEST_F(AccessibleWindowTest, DefaultActionPressesAnEnabledButtonOnce) {
    const comkit::ComPtr<IAccessible> press = ScreenReader::ObjectOf(dialog.GetDlgItem(IDC_ACC_PRESS));
    ASSERT_TRUE(press);
    EXPECT_EQ(S_OK, press->accDoDefaultAction(Self()));
    testing_support::PumpMessagesFor(100);
    EXPECT_EQ(1, dialog.presses);

    const comkit::ComPtr<IAccessible> off = ScreenReader::ObjectOf(dialog.GetDlgItem(IDC_ACC_DISABLED));
    ASSERT_TRUE(off);
    EXPECT_TRUE(FAILED(off->accDoDefaultAction(Self())));
    testing_support::PumpMessagesFor(100);
    EXPECT_EQ(1, dialog.presses);
}

// A control is described before the dialog's objects bind it (its answer
// then sits behind theirs) or after (in front of them); the answer holds
// either way, also once the object lets go of the control, and a control
// destroyed in front of or behind an object leaves the others answering.
TEST_F(AccessibleWindowTest, AnswersHoldWhicheverSubclassComesFirst) {
    HWND label = dialog.GetDlgItem(IDC_ACC_EDIT_LABEL);
    auto expectCaption = [](HWND control, const char* name, const char* when) {
        const AccessibleElement read = ScreenReader::ReadWindow(control);
        EXPECT_EQ(name, Utf8(read.name)) << when << ": " << Describe(read);
        EXPECT_EQ(RoleText(ROLE_SYSTEM_STATICTEXT), RoleText(read.role)) << when << ": " << Describe(read);
    };

    CStatic boundAfter;
    ASSERT_TRUE(boundAfter.SubclassWindow(label));
    expectCaption(label, "Name:", "bound after it was described");
    boundAfter.UnsubclassWindow();
    expectCaption(label, "Name:", "let go again");

    HWND later = CreateWindowExW(0, L"Static", L"Later", WS_CHILD | WS_VISIBLE, 5, 125, 60, 10, dialog.m_hWnd,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(later);
    CStatic boundBefore;
    ASSERT_TRUE(boundBefore.SubclassWindow(later));
    dlgkit::SetAccessibleLabel(later, label);
    expectCaption(later, "Name:", "described after it was bound");
    ASSERT_TRUE(DestroyWindow(later));
    EXPECT_EQ(nullptr, boundBefore.m_hWnd);

    ASSERT_TRUE(boundAfter.SubclassWindow(label));
    ASSERT_TRUE(boundAfter.DestroyWindow());
    expectCaption(dialog.GetDlgItem(IDC_ACC_ESCAPED), "Save & close", "after both were destroyed");
}

// A screen reader may hold an object after its window is gone: asking it
// anything then fails or reads nothing, and crashes nothing.
TEST_F(AccessibleWindowTest, AnObjectOutlivesItsWindow) {
    const comkit::ComPtr<IAccessible> list = ScreenReader::ObjectOf(dialog.GetDlgItem(IDC_ACC_LIST));
    const comkit::ComPtr<IAccessible> press = ScreenReader::ObjectOf(dialog.GetDlgItem(IDC_ACC_PRESS));
    ASSERT_TRUE(list && press);
    dialog.DestroyWindow();
    for (IAccessible* object : {list.get(), press.get()}) {
        const AccessibleElement read = ScreenReader::Read(object);
        EXPECT_EQ("", Utf8(read.name)) << Describe(read);
        long count = -1;
        object->get_accChildCount(&count);
        EXPECT_LE(count, 0) << Describe(read);
        EXPECT_TRUE(FAILED(object->accDoDefaultAction(Self()))) << Describe(read);
    }
}

}  // namespace

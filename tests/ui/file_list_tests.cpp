// The source list of the main window: drops, the Open dialog and Clear, all
// driven through the real window as the shell and a person would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "res/resource.h"
#include "tests/harness/DropFiles.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/WindowCapture.h"
#include "ui/QuilletDlg.h"

using testing_support::MessageBoxWatcher;
using testing_support::PumpMessagesFor;
using testing_support::ScratchDir;
using testing_support::SendDrop;
using testing_support::Utf8;

namespace {

std::string Join(const std::vector<std::wstring>& items) {
    std::string text;
    for (const std::wstring& item : items) text += (text.empty() ? "" : " | ") + Utf8(item);
    return "[" + text + "]";
}

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        PumpMessagesFor(50);
    }
    void TearDown() override { dialog.DestroyWindow(); }

    std::vector<std::wstring> ListedPaths() const {
        std::vector<std::wstring> paths;
        for (const auto& source : dialog.m_sourceFiles) paths.push_back(source->m_strPath);
        return paths;
    }
    std::vector<std::wstring> Rows(const CListCtrl& list) const {
        std::vector<std::wstring> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(list.GetItemText(i, 0) + L" " + list.GetItemText(i, 1));
        return rows;
    }
    bool StartEnabled() const { return IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)) != FALSE; }
    void Drop(const std::vector<std::wstring>& names) { SendDrop(dialog.m_sourceList.m_hWnd, names); }

    ScratchDir dir{L"file_lists"};
    CQuilletDlg dialog;
};

struct DropCase {
    const char* what;
    std::vector<std::wstring> dropped;  // relative to the scratch folder
    std::vector<std::wstring> listed;   // in admission order
};

TEST_F(FileListTest, ADropListsTheRecordingsItCarries) {
    CreateDirectoryW((dir / L"folder.dss.d").c_str(), nullptr);
    const std::wstring longName = std::wstring(290, L'n') + L".dss";
    const std::vector<DropCase> cases = {
        {"endings", {L"a.dss", L"b.DSS", L"c.DS2", L"d.ds2", L"e.Dss", L"f.dS2", L"g.wav", L"folder.dss.d", L"h.dss.wav"},
         {L"a.dss", L"b.DSS", L"c.DS2", L"d.ds2"}},
        {"the same name twice", {L"x.dss", L"x.dss"}, {L"x.dss"}},
        {"names differing in case only", {L"memo.dss", L"MEMO.dss"}, {L"memo.dss", L"MEMO.dss"}},
        {"a name longer than 259 characters", {longName}, {longName}},
        {"nothing admitted", {L"only.wav"}, {}},
    };
    for (const DropCase& c : cases) {
        std::vector<std::wstring> dropped, expected;
        for (const std::wstring& name : c.dropped) dropped.push_back(dir / name);
        for (const std::wstring& name : c.listed) expected.push_back(dir / name);
        Drop(dropped);
        EXPECT_EQ(Join(expected), Join(ListedPaths())) << c.what;
        EXPECT_EQ(static_cast<int>(expected.size()), dialog.m_sourceList.GetItemCount()) << c.what;
        EXPECT_EQ(!expected.empty(), StartEnabled()) << c.what;
    }
}

TEST_F(FileListTest, SeventyFiveFilesAreTakenSeventySixRefused) {
    MessageBoxWatcher watcher(IDOK);
    std::vector<std::wstring> names;
    for (int i = 0; i < 76; ++i) names.push_back(dir / (L"memo" + std::to_wstring(100 + i) + L".dss"));
    const std::vector<std::wstring> seventyFive(names.begin(), names.begin() + 75);

    Drop(seventyFive);
    EXPECT_EQ(75u, dialog.m_sourceFiles.size());
    EXPECT_EQ(75, dialog.m_sourceList.GetItemCount());
    EXPECT_EQ(0u, watcher.Count());

    Drop({dir / L"kept.dss"});
    Drop(names);
    ASSERT_EQ(1u, watcher.Count());
    EXPECT_EQ("Maximum 75 files can be added at one time.", Utf8(watcher.Boxes()[0].text));
    EXPECT_EQ(Join({dir / L"kept.dss"}), Join(ListedPaths()));
    EXPECT_EQ(1, dialog.m_sourceList.GetItemCount());
}

TEST_F(FileListTest, RowsShowNameAndSizeInNameOrder) {
    testing_support::WriteFileBytes(dir / L"b.dss", std::string(1572864, 'x'));
    testing_support::WriteFileBytes(dir / L"a.dss", std::string(1048575, 'x'));
    testing_support::WriteFileBytes(dir / L"c.dss", std::string(1023, 'x'));
    Drop({dir / L"b.dss", dir / L"a.dss", dir / L"c.dss", dir / L"missing.dss"});
    EXPECT_EQ(Join({dir / L"b.dss", dir / L"a.dss", dir / L"c.dss", dir / L"missing.dss"}), Join(ListedPaths()));
    EXPECT_EQ(Join({L"a.dss 1.00", L"b.dss 1.50", L"c.dss 0.00", L"missing.dss 0.00"}),
              Join(Rows(dialog.m_sourceList)));
}

// Drives the Open dialog from a second thread while this one runs it.
class OpenDialogDriver {
public:
    // typed: what goes into the file-name field; empty presses Cancel.
    explicit OpenDialogDriver(std::wstring typed) : m_typed(std::move(typed)) {
        m_thread = std::thread([this] { Drive(); });
    }
    ~OpenDialogDriver() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool finished() const { return m_finished; }
    std::string problem() const { return m_problem; }

private:
    static HWND FileNameField(HWND dialog) { return testing_support::FirstVisibleChild(dialog, L"Edit"); }
    void Drive() {
        HWND open = testing_support::WaitForWindow(GetCurrentProcessId(), L"Open", 15000);
        if (!open) {
            m_problem = "no Open dialog appeared";
        } else if (m_typed.empty()) {
            testing_support::PressButton(open, IDCANCEL);
        } else if (HWND field = FileNameField(open)) {
            SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_typed.c_str()));
            testing_support::PressButton(open, IDOK);
        } else {
            m_problem = "the Open dialog has no file-name field";
        }
        if (open && !testing_support::WaitUntilGone(open, 10000)) m_problem = "the Open dialog stayed";
        m_finished = true;
    }

    std::wstring m_typed;
    std::atomic<bool> m_finished{false};
    std::string m_problem;
    std::thread m_thread;
};

TEST_F(FileListTest, OpenAddsATypedRecordingOnceAndAfterADropReplacesIt) {
    for (const wchar_t* name : {L"first.dss", L"second.DS2", L"notes.wav", L"dropped.dss"})
        testing_support::WriteFileBytes(dir / name, "recording");
    struct OpenCase {
        const char* what;
        std::wstring typed;  // empty: Cancel
        std::vector<std::wstring> listed;
    };
    const std::vector<OpenCase> cases = {
        {"a recording", dir / L"first.dss", {dir / L"first.dss"}},
        {"the same recording again", dir / L"first.dss", {dir / L"first.dss"}},
        {"another ending", dir / L"notes.wav", {dir / L"first.dss"}},
        {"cancel", L"", {dir / L"first.dss"}},
        {"a second recording adds to the list", dir / L"second.DS2", {dir / L"first.dss", dir / L"second.DS2"}},
    };
    for (const OpenCase& c : cases) {
        OpenDialogDriver driver(c.typed);
        testing_support::PressButton(dialog.m_hWnd, IDC_OPEN);
        for (int i = 0; i < 2000 && !driver.finished(); ++i) PumpMessagesFor(10);
        PumpMessagesFor(100);
        ASSERT_TRUE(driver.finished()) << c.what;
        EXPECT_EQ("", driver.problem()) << c.what;
        EXPECT_EQ(Join(c.listed), Join(ListedPaths())) << c.what;
        EXPECT_EQ(static_cast<int>(c.listed.size()), dialog.m_sourceList.GetItemCount()) << c.what;
        EXPECT_TRUE(StartEnabled()) << c.what;
    }

    Drop({dir / L"dropped.dss"});
    EXPECT_EQ(Join({dir / L"dropped.dss"}), Join(ListedPaths()));
    EXPECT_EQ(Join({L"dropped.dss 0.00"}), Join(Rows(dialog.m_sourceList)));
}

TEST_F(FileListTest, ClearEmptiesBothListsAndDisablesStart) {
    Drop({dir / L"a.dss", dir / L"b.dss"});
    dialog.m_outputFiles.push_back(std::make_unique<OutputFile>(dir / L"a.dss.wav"));
    dialog.m_outputList.InsertItem(0, L"a.dss.wav");
    ASSERT_TRUE(StartEnabled());

    testing_support::PressButton(dialog.m_hWnd, IDC_CLEAR);
    PumpMessagesFor(200);
    EXPECT_TRUE(dialog.m_sourceFiles.empty());
    EXPECT_TRUE(dialog.m_outputFiles.empty());
    EXPECT_EQ(0, dialog.m_sourceList.GetItemCount());
    EXPECT_EQ(0, dialog.m_outputList.GetItemCount());
    EXPECT_FALSE(StartEnabled());
}

}  // namespace

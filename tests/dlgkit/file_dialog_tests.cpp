// The file-open dialog, driven as a person would: type a name, press Open
// or Cancel.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "dlgkit/FileDialog.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ScratchDir;
using testing_support::Utf8;

namespace {

constexpr wchar_t kRecordingsFilter[] = L"DS2/DSS Files (*.ds2;*.dss)|*.ds2;*.dss||";

// Runs the dialog while another thread answers it: types name (unless
// null) into the file-name field and presses the button.
INT_PTR RunAnswered(CFileDialog& dialog, const wchar_t* name, int button, bool* sawDialog) {
    std::thread answerer([=] {
        HWND window = testing_support::WaitForWindow(GetCurrentProcessId(), L"Open", 15000);
        *sawDialog = window != nullptr;
        if (!window) return;
        Sleep(300);
        if (name) {
            HWND edit = testing_support::FirstVisibleChild(window, L"Edit");
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
        }
        PostMessageW(window, WM_COMMAND, button, 0);
    });
    const INT_PTR result = dialog.DoModal();
    answerer.join();
    return result;
}

TEST(FileDialog, FilterTextBecomesNamePatternPairs) {
    using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
    const struct {
        const wchar_t* filter;
        Pairs expected;
    } cases[] = {
        {nullptr, {}},
        {L"", {}},
        {kRecordingsFilter, {{L"DS2/DSS Files (*.ds2;*.dss)", L"*.ds2;*.dss"}}},
        {L"A|*.a|B|*.b;*.c||", {{L"A", L"*.a"}, {L"B", L"*.b;*.c"}}},
        {L"A|*.a", {{L"A", L"*.a"}}},
        {L"Name only|", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CFileDialog::ParseFilter(c.filter)) << Utf8(c.filter ? c.filter : L"(null)");
}

TEST(FileDialog, OpenReturnsTheChosenPathAndCancelNothing) {
    ScratchDir scratch(L"file-dialog");
    const std::wstring recording = scratch / L"memo01.dss";
    testing_support::WriteFileBytes(recording, "dss");
    testing_support::WriteFileBytes(scratch / L"memo02.ds2", "ds2");

    const struct {
        const char* what;
        std::wstring typed;
        int button;
        INT_PTR result;
        std::wstring path;
    } cases[] = {
        {"full path", recording, IDOK, IDOK, recording},
        {"default extension", scratch / L"memo02", IDOK, IDOK, scratch / L"memo02.ds2"},
        {"cancel", recording, IDCANCEL, IDCANCEL, L""},
    };
    for (const auto& c : cases) {
        CFileDialog dialog(TRUE, L"ds2", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kRecordingsFilter);
        bool sawDialog = false;
        EXPECT_EQ(c.result, RunAnswered(dialog, c.typed.c_str(), c.button, &sawDialog)) << c.what;
        EXPECT_TRUE(sawDialog) << c.what;
        EXPECT_EQ(Utf8(c.path), Utf8(dialog.GetPathName())) << c.what;
    }
}

}  // namespace

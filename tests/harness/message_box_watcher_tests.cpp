// The message-box watcher that other tests rely on to answer boxes: it must
// read every box, in this process and in a child, and press the chosen button.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"

using testing_support::BoxIcon;
using testing_support::BoxIconName;
using testing_support::MessageBoxWatcher;
using testing_support::SeenMessageBox;
using testing_support::Utf8;

namespace {

// One row drives a whole round trip: type opens the box, answer is what the watcher is told to
// press, and the remaining fields are what the watcher must have read and pressed. Result is kept
// apart from answer because they differ when the box has no such button.
struct BoxCase {
    UINT type;
    int answer;
    BoxIcon icon;
    std::vector<int> buttons;
    int result;  // what MessageBox returns
};

const BoxCase kBoxCases[] = {
    {MB_OK | MB_ICONEXCLAMATION, IDOK, BoxIcon::Warning, {IDOK}, IDOK},
    {MB_YESNO | MB_ICONQUESTION, IDYES, BoxIcon::Question, {IDYES, IDNO}, IDYES},
    {MB_YESNO | MB_ICONQUESTION, IDNO, BoxIcon::Question, {IDYES, IDNO}, IDNO},
    {MB_OKCANCEL | MB_ICONERROR, IDCANCEL, BoxIcon::Error, {IDOK, IDCANCEL}, IDCANCEL},
    {MB_OK | MB_ICONINFORMATION, IDOK, BoxIcon::Information, {IDOK}, IDOK},
    {MB_OK, IDOK, BoxIcon::None, {IDOK}, IDOK},
    // A button the box lacks: the watcher falls back to one it has.
    {MB_YESNO | MB_ICONQUESTION, IDOK, BoxIcon::Question, {IDYES, IDNO}, IDNO},
};

std::string Describe(const BoxCase& c) {
    return "type 0x" + std::to_string(c.type) + " answer " + std::to_string(c.answer);
}

// Buttons are compared as a vector, so their order counts too: a yes/no box must be read as IDYES,
// then IDNO. Icons go through their names so that a failure prints a word.
void ExpectBox(const BoxCase& c, const SeenMessageBox& box, const std::wstring& caption,
               const std::wstring& text) {
    EXPECT_EQ(Utf8(caption), Utf8(box.caption)) << Describe(c);
    EXPECT_EQ(Utf8(text), Utf8(box.text)) << Describe(c);
    EXPECT_STREQ(BoxIconName(c.icon), BoxIconName(box.icon)) << Describe(c);
    EXPECT_EQ(c.buttons, box.buttons) << Describe(c);
    EXPECT_EQ(c.result, box.pressed) << Describe(c);
}

TEST(MessageBoxWatcher, ReadsAndAnswersBoxesOfThisProcess) {
    // The leading space, the double space and the line break must come back unchanged, since
    // ExpectBox compares the text exactly.
    const std::wstring text = L" File format is invalid!  \nsecond line";
    for (const BoxCase& c : kBoxCases) {
        MessageBoxWatcher watcher(c.answer);
        // This call blocks until the box closes, so the watcher has to answer while this thread is
        // still inside it.
        const int result = MessageBoxW(nullptr, text.c_str(), L"Quillet", c.type);
        EXPECT_EQ(c.result, result) << Describe(c);
        ASSERT_EQ(1u, watcher.Count()) << Describe(c);
        ExpectBox(c, watcher.Boxes()[0], L"Quillet", text);
    }
}

TEST(MessageBoxWatcher, AnswersBoxesOfAnotherThreadInTurn) {
    MessageBoxWatcher watcher(IDOK);
    // The answerer overrides the IDOK given above: with IDOK the first box would end in IDNO, as
    // the table's last row shows. For "third" it returns IDYES, which an MB_OK box lacks, so IDOK
    // is expected.
    watcher.SetAnswerer([](const SeenMessageBox& box) {
        return box.text == L"second" ? IDNO : IDYES;
    });
    std::vector<int> results;
    std::thread shower([&] {
        results.push_back(MessageBoxW(nullptr, L"first", L"T", MB_YESNO));
        results.push_back(MessageBoxW(nullptr, L"second", L"T", MB_YESNO));
        results.push_back(MessageBoxW(nullptr, L"third", L"T", MB_OK));
    });
    ASSERT_TRUE(watcher.WaitForBoxes(3, 20000)) << "boxes seen: " << watcher.Count();
    // The third box can be seen before its MessageBoxW has returned; joining makes results
    // complete before it is read here.
    shower.join();
    EXPECT_EQ((std::vector<int>{IDYES, IDNO, IDOK}), results);
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ("first", Utf8(boxes[0].text));
    EXPECT_EQ("second", Utf8(boxes[1].text));
    EXPECT_EQ("third", Utf8(boxes[2].text));
    EXPECT_FALSE(watcher.WaitForBoxes(4, 200));
}

TEST(MessageBoxWatcher, IgnoresOtherProcessesAndReadsAChildWhenAsked) {
    for (const BoxCase& c : kBoxCases) {
        MessageBoxWatcher watcher(c.answer);  // this process only, at first
        wchar_t typeText[16];
        // The child parses its first argument as hex: MB_YESNO | MB_ICONQUESTION is 0x24, passed
        // as "24".
        swprintf(typeText, 16, L"%x", c.type);
        testing_support::ChildProcess child(testing_support::BinDir() + L"\\msgbox_child.exe",
                                            std::wstring(typeText) + L" \"from the child\"");
        ASSERT_TRUE(child.started());
        EXPECT_FALSE(watcher.WaitForBoxes(1, 300)) << "a box of another process was answered";
        // The child's box may already be open by now, so the watcher must also find boxes shown
        // before this call.
        watcher.WatchProcess(child.id());
        EXPECT_TRUE(watcher.WaitForBoxes(1, 20000)) << Describe(c);
        EXPECT_TRUE(child.Wait(20000)) << Describe(c);
        // The child returns MessageBoxW's result as its exit code, so this checks the button as
        // the child saw it.
        EXPECT_EQ(static_cast<DWORD>(c.result), child.ExitCode()) << Describe(c);
        ASSERT_EQ(1u, watcher.Count()) << Describe(c);
        ExpectBox(c, watcher.Boxes()[0], L"Child box", L"from the child");
        EXPECT_EQ(child.id(), watcher.Boxes()[0].processId);
    }
}

}  // namespace

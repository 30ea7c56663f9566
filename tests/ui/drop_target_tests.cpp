// The main window's drop target driven through its interface, as OLE drives
// it: what the cursor shows while a data object is dragged over the window,
// and what a drop lists, writes into the received folder and says.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"
#include "res/resource.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"
#include "tests/ui/DataObjectFixture.h"
#include "tests/ui/TestReceivedFolder.h"
#include "ui/QuilletDlg.h"
#include "ui/ReceivedFiles.h"

using testing_support::MessageBoxWatcher;
using testing_support::PumpMessagesFor;
using testing_support::ScratchDir;
using testing_support::Utf8;
using ui_testing::Offer;
using ui_testing::OfferedFile;
using ui_testing::Storage;

namespace {

// The literal is split because a hex escape takes every hex digit that follows: in one piece the d
// of dss would join the 02. The two recordings, 304 and 70004 bytes, differ in their first four
// bytes and in length, so Summary tells them apart; the second is also larger than 64 KB.
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x11');
const std::string kOtherRecording = std::string("\x03" "ds2", 4) + std::string(70000, '\x22');

// Lists are compared as one string so that a failure prints both whole. An empty list gives "[]",
// the value the tests expect when nothing was received.
std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " | ") + item;
    return "[" + text + "]";
}

// Every file of folder and below, as "relative\name=bytes" (bytes cut to 8),
// in name order.
void ListTree(const std::wstring& folder, const std::wstring& prefix, std::vector<std::string>* out) {
    // Each entry is built from the size and the first four bytes: a memo.dss that holds "earlier"
    // becomes "memo.dss=7:earl". A folder that does not exist adds nothing, so a received folder
    // never created and an empty one look alike.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListTree(folder + L"\\" + name, prefix + name + L"\\", out);
            continue;
        }
        const std::string bytes = testing_support::ReadFileBytes(folder + L"\\" + name);
        out->push_back(Utf8(prefix + name) + "=" + std::to_string(bytes.size()) + ":" + bytes.substr(0, 4));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The order is that of the bytes, not Explorer's: "memo (2).dss" comes before "memo.dss"
    // because a space sorts before a dot. The expected lists have to be written in this order.
    // Inner calls sort too, but the outermost sort runs last and decides.
    std::sort(out->begin(), out->end());
}

// Has to give the same text as ListTree puts after the equals sign, or no expected list matches.
std::string Summary(const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes.substr(0, 4); }

OfferedFile Virtual(const std::wstring& name, const std::string& bytes, Storage storage = Storage::Stream) {
    OfferedFile file;
    file.name = name;
    file.bytes = bytes;
    file.storage = storage;
    return file;
}

// The fixture gives each test a fresh window, its drop target and a received folder below a
// scratch folder. A test builds a data object, passes it to DragAndDrop, which calls the target in
// OLE's order, and then reads the outcome from both sides: Listed for the window's files, Received
// for the disk. target is a plain pointer that is not released here, so it is of use only while
// the dialog's window exists.
class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(IDD_QUILLET_DIALOG));
        PumpMessagesFor(50);
        // The received folder is redirected before any drop, so that the tests write below the
        // scratch folder.
        ui_testing::SetReceivedFolder(received);
        target = dialog.m_dropTarget.target();
        ASSERT_NE(nullptr, target) << "the window registered no drop target";
    }
    void TearDown() override {
        dialog.DestroyWindow();
        // SetReceivedFolder names no dialog: what it sets is not part of this fixture and could
        // still point to the scratch folder in the next test.
        ui_testing::SetReceivedFolder(L"");
    }

    std::vector<std::string> Listed() const {
        std::vector<std::string> paths;
        for (const auto& source : dialog.m_sourceFiles) {
            std::wstring path = source->m_strPath;
            // Shorter to read: the scratch folder as "~".
            if (path.compare(0, dir.path().size(), dir.path()) == 0) path = L"~" + path.substr(dir.path().size());
            paths.push_back(Utf8(path));
        }
        return paths;
    }
    std::vector<std::string> Received() const {
        std::vector<std::string> files;
        ListTree(received, L"", &files);
        return files;
    }
    // Drags data over the window and drops it when the cursor says copy, as
    // OLE does; returns the effect DragEnter gave.
    DWORD DragAndDrop(IDataObject* data) {
        const POINTL point{10, 10};
        // The effect goes both ways: in, it is what the source allows; out, what the target chose.
        // It is therefore filled anew before each call; otherwise DragOver would be offered only
        // what DragEnter left.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        EXPECT_EQ(S_OK, target->DragEnter(data, MK_LBUTTON, point, &effect));
        const DWORD entered = effect;
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        EXPECT_EQ(S_OK, target->DragOver(MK_LBUTTON, point, &effect));
        EXPECT_EQ(entered, effect) << "DragOver differs from DragEnter";
        // A drag ends in either DragLeave or Drop, never both. With no effect OLE does not drop,
        // so the target gets the leave, its chance to let go of the data object.
        if (entered == DROPEFFECT_NONE) {
            EXPECT_EQ(S_OK, target->DragLeave());
            return entered;
        }
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        EXPECT_EQ(S_OK, target->Drop(data, 0, point, &effect));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect) << "the drop's effect";
        PumpMessagesFor(20);
        return entered;
    }

    // dir has to be declared before received, which is built from it: members are initialised in
    // the order of declaration.
    ScratchDir dir{L"drop_target"};
    const std::wstring received = dir / L"Documents\\Quillet\\Received";
    CQuilletDlg dialog;
    IDropTarget* target = nullptr;
};

// offer is a function and not a ready Offer because disk files need the scratch folder's path,
// which the loop passes in. A row with DROPEFFECT_NONE expects kept.dss in listed: the list put
// there before the drag must stay, while an accepted drop replaces it.
struct DropCase {
    const char* what;
    std::function<Offer(const ScratchDir&)> offer;
    DWORD effect;
    std::vector<std::string> listed;    // admission order; "~" is the scratch folder
    std::vector<std::string> received;  // the received folder afterwards
    std::vector<std::string> messages;  // the start of each message's text
};

// length counts the ending too, so Long(259) is 255 letters and .dss. It must be at least 4, or
// the subtraction wraps round.
std::wstring Long(size_t length) { return std::wstring(length - 4, L'n') + L".dss"; }

TEST_F(DropTargetTest, EachKindOfDataIsListedAsADropOfItsFiles) {
    // On disk: recordings, a folder with recordings (and a subfolder that
    // is not looked into), a folder without any.
    const std::wstring folder = dir / L"Dictation";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
    CreateDirectoryW((dir / L"empty").c_str(), nullptr);
    // The names are chosen for the rules: M.ds2 between a and z shows that the order ignores case,
    // b.dss.wav that only the last ending counts, and sub\deep.dss that subfolders are left out.
    for (const wchar_t* name : {L"z.dss", L"a.dss", L"M.ds2", L"notes.txt", L"b.dss.wav", L"sub\\deep.dss"})
        testing_support::WriteFileBytes(folder + L"\\" + name, kRecording);
    for (const wchar_t* name : {L"x.dss", L"y.wav"}) testing_support::WriteFileBytes(dir / name, kRecording);
    const std::string longName = Utf8(std::wstring(MAX_PATH, L'n'));

    auto files = [](std::vector<std::wstring> names) {
        return [names](const ScratchDir& d) {
            Offer offer;
            offer.hasDrop = true;
            for (const std::wstring& name : names) offer.dropNames.push_back(d / name);
            return offer;
        };
    };
    auto virtualFiles = [](std::vector<OfferedFile> entries) {
        return [entries](const ScratchDir&) {
            Offer offer;
            offer.hasVirtualFiles = true;
            offer.files = entries;
            return offer;
        };
    };
    OfferedFile unsized = Virtual(L"unsized.dss", kRecording);
    unsized.sizeGiven = false;
    OfferedFile unsizedGlobal = Virtual(L"unsized.ds2", kRecording, Storage::Global);
    unsizedGlobal.sizeGiven = false;
    // A failure midway must leave no file behind: the case that uses this one expects only
    // good.dss in the folder.
    OfferedFile broken = Virtual(L"broken.dss", kOtherRecording);
    broken.failsMidway = true;
    OfferedFile shortOfSize = Virtual(L"short.dss", kRecording);
    shortOfSize.sizeBeyond = 1000;
    OfferedFile virtualFolder = Virtual(L"Attachments", "");
    virtualFolder.folder = true;
    const std::string kMax = "Maximum 75 files can be added at one time.";
    const std::string kUnusable = Utf8(kUnusableNamesMessage);
    const std::string kNotSaved = Utf8(kNotSavedMessage);
    const std::string rec = Summary(kRecording);
    const std::string other = Summary(kOtherRecording);

    // Of the twelve hostile names five are received, reduced to their last part, with dots.dss
    // losing its trailing dots. The other seven are device names, names with refused characters or
    // names that are too long, and they share one message.
    const std::vector<DropCase> cases = {
        {"files", files({L"x.dss", L"y.wav"}), DROPEFFECT_COPY, {"~\\x.dss"}, {}, {}},
        {"a folder: its recordings in name order, not its subfolders", files({L"Dictation"}), DROPEFFECT_COPY,
         {"~\\Dictation\\a.dss", "~\\Dictation\\M.ds2", "~\\Dictation\\z.dss"}, {}, {}},
        {"a mix of files and folders", files({L"y.wav", L"Dictation", L"empty", L"x.dss"}), DROPEFFECT_COPY,
         {"~\\Dictation\\a.dss", "~\\Dictation\\M.ds2", "~\\Dictation\\z.dss", "~\\x.dss"}, {}, {}},
        {"nothing admissible: no recording, an empty folder", files({L"y.wav", L"empty"}), DROPEFFECT_NONE,
         {"~\\kept.dss"}, {}, {}},
        {"nothing admissible: no format of ours", [](const ScratchDir&) { return Offer{}; }, DROPEFFECT_NONE,
         {"~\\kept.dss"}, {}, {}},
        {"virtual files in a stream and in global memory",
         virtualFiles({Virtual(L"memo.dss", kRecording), Virtual(L"memo2.DS2", kOtherRecording, Storage::Global)}),
         DROPEFFECT_COPY, {"~\\Documents\\Quillet\\Received\\memo.dss", "~\\Documents\\Quillet\\Received\\memo2.DS2"},
         {"memo.dss=" + rec, "memo2.DS2=" + other}, {}},
        {"virtual files without a size", virtualFiles({unsized, unsizedGlobal}), DROPEFFECT_COPY,
         {"~\\Documents\\Quillet\\Received\\unsized.dss", "~\\Documents\\Quillet\\Received\\unsized.ds2"},
         {"unsized.ds2=" + rec, "unsized.dss=" + rec}, {}},
        {"the same name twice: Explorer's numbered copy",
         virtualFiles({Virtual(L"memo.dss", kRecording), Virtual(L"memo.dss", kOtherRecording)}), DROPEFFECT_COPY,
         {"~\\Documents\\Quillet\\Received\\memo.dss", "~\\Documents\\Quillet\\Received\\memo (2).dss"},
         {"memo (2).dss=" + other, "memo.dss=" + rec}, {}},
        {"other files and folders of the descriptor are not received",
         virtualFiles({virtualFolder, Virtual(L"report.pdf", "%PDF"), Virtual(L"Attachments\\memo.dss", kRecording)}),
         DROPEFFECT_COPY, {"~\\Documents\\Quillet\\Received\\memo.dss"}, {"memo.dss=" + rec}, {}},
        {"only other files", virtualFiles({Virtual(L"report.pdf", "%PDF")}), DROPEFFECT_NONE, {"~\\kept.dss"}, {},
         {}},
        {"hostile names",
         virtualFiles({Virtual(L"..\\x.dss", kRecording), Virtual(L"..\\..\\..\\up.dss", kRecording),
                       Virtual(L"C:\\Windows\\abs.dss", kRecording), Virtual(L"a/b/slash.dss", kRecording),
                       Virtual(L"CON.dss", kRecording), Virtual(L"lpt1.ds2", kRecording),
                       Virtual(L"nul .txt.dss", kRecording), Virtual(L"a<b>.dss", kRecording),
                       Virtual(L"bell\a.dss", kRecording), Virtual(L"dots.dss...", kRecording),
                       Virtual(Long(259), kRecording), Virtual(Long(300), kRecording)}),
         DROPEFFECT_COPY,
         {"~\\Documents\\Quillet\\Received\\x.dss", "~\\Documents\\Quillet\\Received\\up.dss",
          "~\\Documents\\Quillet\\Received\\abs.dss", "~\\Documents\\Quillet\\Received\\slash.dss",
          "~\\Documents\\Quillet\\Received\\dots.dss"},
         {"abs.dss=" + rec, "dots.dss=" + rec, "slash.dss=" + rec, "up.dss=" + rec, "x.dss=" + rec},
         {kUnusable}},
        {"a stream that fails midway, one that ends before its size",
         virtualFiles({Virtual(L"good.dss", kRecording), broken, shortOfSize}), DROPEFFECT_COPY,
         {"~\\Documents\\Quillet\\Received\\good.dss"}, {"good.dss=" + rec}, {kNotSaved}},
    };

    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxWatcher watcher(IDOK);
        // A known entry replaces whatever the case before left in the list, so a row's expectation
        // does not depend on the order of the rows.
        dialog.AdmitDroppedNames({dir / L"kept.dss"});
        std::vector<std::string> unexpected;
        comkit::ComPtr<IDataObject> data;
        *data.Receive() = ui_testing::MakeDataObject(c.offer(dir), &unexpected);

        EXPECT_EQ(c.effect, DragAndDrop(data.get()));
        EXPECT_EQ(Join(c.listed), Join(Listed()));
        EXPECT_EQ(static_cast<int>(c.listed.size()), dialog.m_sourceList.GetItemCount());
        EXPECT_EQ(Join(c.received), Join(Received())) << "the received folder";
        std::vector<std::string> seen;
        for (const auto& box : watcher.Boxes()) seen.push_back(Utf8(box.text));
        ASSERT_EQ(c.messages.size(), seen.size()) << Join(seen);
        // Found at position 0 means that the box begins with the expected text; the file names
        // after it are left to the next test.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(0u, seen[i].find(c.messages[i])) << seen[i];
        EXPECT_EQ("[]", Join(unexpected)) << "calls the data object did not expect";
        // Otherwise a memo.dss from one case would make the next one's come out as memo (2).dss.
        testing_support::RemoveTree(received);
    }
    // Nothing ever escaped the received folder.
    EXPECT_FALSE(testing_support::FileExists(dir / L"Documents\\Quillet\\x.dss"));
    EXPECT_FALSE(testing_support::FileExists(dir / L"up.dss"));
}

TEST_F(DropTargetTest, MessagesNameTheRefusedAndUnsavedFiles) {
    MessageBoxWatcher watcher(IDOK);
    OfferedFile broken = Virtual(L"broken.dss", kOtherRecording);
    broken.failsMidway = true;
    Offer offer;
    offer.hasVirtualFiles = true;
    // A descriptor holds 260 characters at most: 300 lose their ending.
    offer.files = {Virtual(L"CON.dss", kRecording), Virtual(Long(259), kRecording), Virtual(Long(300), kRecording),
                   broken};
    std::vector<std::string> unexpected;
    comkit::ComPtr<IDataObject> data;
    *data.Receive() = ui_testing::MakeDataObject(offer, &unexpected);
    DragAndDrop(data.get());
    ASSERT_EQ(2u, watcher.Count());
    const std::string unusable = Utf8(watcher.Boxes()[0].text);
    EXPECT_NE(std::string::npos, unusable.find("\nCON.dss")) << unusable;
    EXPECT_NE(std::string::npos, unusable.find("\n" + std::string(80, 'n') + "...")) << unusable;
    const std::string unsaved = Utf8(watcher.Boxes()[1].text);
    // Compared whole: the folder is named and broken.dss is the only file listed, so the refused
    // ones do not appear a second time.
    EXPECT_EQ(Utf8(kNotSavedMessage) + Utf8(received) + ":\n\nbroken.dss", unsaved);
    EXPECT_EQ("[]", Join(Received())) << "nothing of a failed file stays behind";
}

TEST_F(DropTargetTest, AFileInTheReceivedFolderIsNeverReplaced) {
    SHCreateDirectoryExW(nullptr, received.c_str(), nullptr);
    testing_support::WriteFileBytes(received + L"\\memo.dss", "earlier");
    testing_support::WriteFileBytes(received + L"\\memo (2).dss", "earlier 2");
    Offer offer;
    offer.hasVirtualFiles = true;
    offer.files = {Virtual(L"memo.dss", kRecording)};
    std::vector<std::string> unexpected;
    comkit::ComPtr<IDataObject> data;
    *data.Receive() = ui_testing::MakeDataObject(offer, &unexpected);
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), DragAndDrop(data.get()));
    // Both earlier files keep their bytes (9 for "earlier 2", 7 for "earlier"), and the number
    // goes up until a name is free: 2 is taken, so 3.
    EXPECT_EQ(Join({"memo (2).dss=9:earl", "memo (3).dss=" + Summary(kRecording), "memo.dss=7:earl"}),
              Join(Received()));
    EXPECT_EQ(Join({"~\\Documents\\Quillet\\Received\\memo (3).dss"}), Join(Listed()));
}

TEST_F(DropTargetTest, TheLimitOfADropCountsWhatItResolvesTo) {
    MessageBoxWatcher watcher(IDOK);
    const std::wstring big = dir / L"Big";
    CreateDirectoryW(big.c_str(), nullptr);
    for (int i = 0; i < 76; ++i) testing_support::WriteFileBytes(big + L"\\m" + std::to_wstring(100 + i) + L".dss", "");
    // 76 recordings of a folder; 76 virtual files, of which none is written.
    Offer folderOffer;
    folderOffer.hasDrop = true;
    folderOffer.dropNames = {big};
    Offer virtualOffer;
    virtualOffer.hasVirtualFiles = true;
    for (int i = 0; i < 76; ++i) virtualOffer.files.push_back(Virtual(L"v" + std::to_wstring(i) + L".dss", kRecording));
    for (const Offer& offer : {folderOffer, virtualOffer}) {
        dialog.AdmitDroppedNames({dir / L"kept.dss"});
        // The watcher is shared by both passes, so the first pass's box must not count in the
        // second.
        watcher.Clear();
        std::vector<std::string> unexpected;
        comkit::ComPtr<IDataObject> data;
        *data.Receive() = ui_testing::MakeDataObject(offer, &unexpected);
        DragAndDrop(data.get());
        ASSERT_EQ(1u, watcher.Count());
        EXPECT_EQ("Maximum 75 files can be added at one time.", Utf8(watcher.Boxes()[0].text));
        // The drop is refused whole: the first 75 are not taken and the old list stays.
        EXPECT_EQ(Join({"~\\kept.dss"}), Join(Listed()));
        EXPECT_EQ("[]", Join(Received()));
    }
    // A folder's other files do not count: 75 recordings and their WAVs.
    DeleteFileW((big + L"\\m175.dss").c_str());
    // With m175.dss gone, m100 to m174 remain: 75 recordings, exactly the limit, in a folder that
    // now gets 150 files. The added names end in .wav and must not be counted.
    for (int i = 0; i < 75; ++i) testing_support::WriteFileBytes(big + L"\\m" + std::to_wstring(100 + i) + L".dss.wav", "");
    watcher.Clear();
    std::vector<std::string> unexpected;
    comkit::ComPtr<IDataObject> data;
    *data.Receive() = ui_testing::MakeDataObject(folderOffer, &unexpected);
    DragAndDrop(data.get());
    EXPECT_EQ(0u, watcher.Count());
    EXPECT_EQ(75u, dialog.m_sourceFiles.size());
}

TEST_F(DropTargetTest, ContentsServedOnlyWithoutAnIndexAreAskedForAgain) {
    // The dialog is shared by both passes. The second expects 0 although the first left one file
    // in the list: an accepted drop replaces the list even when nothing could be received, and one
    // message covers both files.
    for (const size_t count : {1, 2}) {
        Offer offer;
        offer.hasVirtualFiles = true;
        offer.contentsWithoutIndexOnly = true;
        for (size_t i = 0; i < count; ++i) offer.files.push_back(Virtual(L"m" + std::to_wstring(i) + L".dss", kRecording));
        MessageBoxWatcher watcher(IDOK);
        std::vector<std::string> unexpected;
        comkit::ComPtr<IDataObject> data;
        *data.Receive() = ui_testing::MakeDataObject(offer, &unexpected);
        DragAndDrop(data.get());
        // With two files -1 does not say which: nothing is guessed.
        EXPECT_EQ(count == 1 ? 1u : 0u, dialog.m_sourceFiles.size()) << count << " files";
        EXPECT_EQ(count == 1 ? 0u : 1u, watcher.Count()) << count << " files";
        testing_support::RemoveTree(received);
    }
}

struct NameCase {
    const wchar_t* name;
    bool safe;
};

TEST(ReceivedNames, DeviceNamesAndRefusedCharactersAreUnsafe) {
    // The names lie close to the rule's edges. A device name counts with any ending and with a
    // space before the dot, but only as a whole: CONSOLE, COM10 and LPT without a digit are
    // ordinary names.
    const NameCase cases[] = {
        {L"memo.dss", true},         {L"CON.dss", false},       {L"con", false},          {L"Con.txt.dss", false},
        {L"AUX .dss", false},        {L"COM1.ds2", false},      {L"LPT9.dss", false},     {L"CONIN$.dss", false},
        {L"CONSOLE.dss", true},      {L"COM10.dss", true},      {L"LPT.dss", true},       {L"a\"b.dss", false},
        {L"a|b.dss", false},         {L"a?b.dss", false},       {L"a*b.dss", false},      {L"tab\t.dss", false},
        {L"", false},                {L"memo.dss.", false},     {L"memo (2).dss", true},  {L"\x00e9t\x00e9.dss", true},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.safe, IsSafeReceivedName(c.name)) << Utf8(c.name);
    EXPECT_TRUE(IsSafeReceivedName(Long(kMaxReceivedNameLength)));
    EXPECT_FALSE(IsSafeReceivedName(Long(kMaxReceivedNameLength + 1)));
    // The number goes before the last ending only, so a.b.ds2 becomes a.b (3).ds2 and keeps the
    // ending of a recording.
    EXPECT_EQ(L"memo (2).dss", NumberedName(L"memo.dss", 2));
    EXPECT_EQ(L"a.b (3).ds2", NumberedName(L"a.b.ds2", 3));
}

}  // namespace

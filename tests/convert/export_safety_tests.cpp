// What a conversion leaves behind for a run that ends in the middle of an
// export: the SDK writes under a name of the run's own, a record names the
// recording while the SDK holds it, and a later conversion cleans up only
// what no running export can still be using.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "convert/ConvertFile.h"
#include "convert/ExportRecord.h"
#include "tests/harness/ExportRecords.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"

using testing_support::BoxIcon;
using testing_support::BoxIconName;
using testing_support::MessageBoxWatcher;
using testing_support::SdkStandIn;
using testing_support::Utf8;

namespace {

const std::string kRecording = std::string("\x02" "dss", 4) + std::string(400, '\x11');
constexpr size_t kWholeWave = 44 + 16000;

// A file opened as a running export or a running conversion holds it.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path)
        : m_file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0,
                             nullptr)) {}
    ~HeldFile() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    HANDLE m_file;
};

std::wstring RecordPath(const std::wstring& id) { return ExportRecordsFolder() + L"\\" + id + L".export"; }

void WriteRecord(const std::wstring& id, const std::wstring& recordingPath) {
    CreateDirectoryW(ExportRecordsFolder().substr(0, ExportRecordsFolder().rfind(L'\\')).c_str(), nullptr);
    CreateDirectoryW(ExportRecordsFolder().c_str(), nullptr);
    testing_support::WriteFileBytes(
        RecordPath(id), std::string(reinterpret_cast<const char*>(recordingPath.data()),
                                    recordingPath.size() * sizeof(wchar_t)));
}

TEST(ExportSafety, ALaterConversionRemovesOnlyLeftoversThatNoRunningExportCanUse) {
    SdkStandIn standIn(L"export-leftovers");
    testing_support::RemoveExportRecords();
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    const std::wstring output = input + L".wav";
    testing_support::WriteFileBytes(input, kRecording);
    enum class Holder { None, File, Record, RecordLeft };
    const struct {
        const char* label;
        const wchar_t* name;
        Holder holder;
        bool removed;
    } cases[] = {
        {"an ended run's", L"memo.dss.wav.~0000ABC1.partial.wav", Holder::None, true},
        {"a run the SDK stopped", L"memo.dss.wav.~0000ABC2.partial.wav", Holder::RecordLeft, true},
        {"an export still writing", L"memo.dss.wav.~0000ABC3.partial.wav", Holder::File, false},
        {"a run between export and rename", L"memo.dss.wav.~0000ABC4.partial.wav", Holder::Record, false},
        {"another recording's", L"memo2.dss.wav.~0000ABC5.partial.wav", Holder::None, false},
        {"not an id", L"memo.dss.wav.~0000ABCG.partial.wav", Holder::None, false},
        {"a short id", L"memo.dss.wav.~000ABC7.partial.wav", Holder::None, false},
        {"no id", L"memo.dss.wav.partial.wav", Holder::None, false},
        {"another ending", L"memo.dss.wav.~0000ABC8.partial.wav.txt", Holder::None, false},
    };
    std::vector<std::unique_ptr<HeldFile>> holders;
    for (const auto& c : cases) {
        const std::wstring path = standIn.dir() + L"\\" + c.name;
        testing_support::WriteFileBytes(path, "RIFF, cut short");
        const std::wstring name = c.name;
        const std::wstring id = name.substr(name.find(L".~") + 2, 8);
        if (c.holder == Holder::File) holders.push_back(std::make_unique<HeldFile>(path));
        if (c.holder == Holder::Record || c.holder == Holder::RecordLeft) WriteRecord(id, input);
        if (c.holder == Holder::Record) holders.push_back(std::make_unique<HeldFile>(RecordPath(id)));
    }

    SourceFile source(input);
    OutputFile target(output);
    MessageBoxWatcher watcher(IDOK);
    EXPECT_TRUE(ConvertFile(source, target)) << standIn.LogText();
    EXPECT_EQ(0u, watcher.Count());
    EXPECT_EQ(kWholeWave, testing_support::ReadFileBytes(output).size());
    for (const auto& c : cases)
        EXPECT_EQ(!c.removed, testing_support::FileExists(standIn.dir() + L"\\" + c.name)) << c.label;
    // A record is the user's to be told of, whatever became of its file.
    EXPECT_TRUE(testing_support::FileExists(RecordPath(L"0000ABC2")));
    holders.clear();
    testing_support::RemoveExportRecords();
}

TEST(ExportSafety, TheRunsRecordNamesTheRecordingOnlyWhileTheSdkHoldsIt) {
    SdkStandIn standIn(L"export-record");
    testing_support::RemoveExportRecords();
    standIn.SetScript("export_hold_ms = 1500\n");
    const std::wstring input = standIn.dir() + L"\\memo.dss";
    const std::wstring output = standIn.dir() + L"\\memo.wav";
    testing_support::WriteFileBytes(input, kRecording);
    SourceFile source(input);
    OutputFile target(output);
    MessageBoxWatcher watcher(IDOK);
    auto conversion = std::async(std::launch::async, [&] { return ConvertFile(source, target); });

    std::vector<std::wstring> records, partials;
    for (int i = 0; i < 500 && (records.empty() || partials.empty()); ++i) {
        Sleep(10);
        records = testing_support::RecordsNamingRecordings();
        partials = testing_support::PartialExportsIn(standIn.dir());
    }
    ASSERT_EQ(1u, records.size());
    ASSERT_EQ(1u, partials.size());
    const std::wstring& id = ThisRunsExportId();
    EXPECT_EQ(Utf8(RecordPath(id)), Utf8(records[0]));
    EXPECT_EQ(Utf8(input), Utf8(testing_support::ReadExportRecord(records[0])));
    EXPECT_TRUE(IsExportRecordHeld(id));
    EXPECT_EQ("memo.wav.~" + Utf8(id) + ".partial.wav", Utf8(partials[0]));
    EXPECT_FALSE(testing_support::FileExists(output)) << "a WAV file at the output while it is written";

    EXPECT_TRUE(conversion.get());
    EXPECT_EQ(0u, watcher.Count());
    // The record stays, naming nothing, for as long as this process runs.
    EXPECT_TRUE(testing_support::RecordsNamingRecordings().empty());
    EXPECT_EQ("", Utf8(testing_support::ReadExportRecord(RecordPath(id))));
    EXPECT_TRUE(IsExportRecordHeld(id));
    EXPECT_TRUE(testing_support::PartialExportsIn(standIn.dir()).empty());
    EXPECT_EQ(kWholeWave, testing_support::ReadFileBytes(output).size());
}

TEST(ExportSafety, EachInterruptedExportIsToldOnceAndARunningOneNever) {
    testing_support::RemoveExportRecords();
    WriteRecord(L"0000AAA1", L"C:\\Dictation\\memo02.dss");
    WriteRecord(L"0000AAA2", L"C:\\Dictation\\memo03.dss");
    auto running = std::make_unique<HeldFile>(RecordPath(L"0000AAA2"));
    // A record rewritten for a shorter name: it ends at the null character.
    WriteRecord(L"0000AAA5", std::wstring(L"D:\\memo04.dss") + L'\0' + L"ictation\\memo05.dss");
    WriteRecord(L"0000AAA6", std::wstring(1, L'\0') + L"ictation\\memo05.dss");  // names nothing now
    testing_support::WriteFileBytes(RecordPath(L"0000AAA3"), "odd");    // not a path
    testing_support::WriteFileBytes(RecordPath(L"0000AAA4"), "");       // empty
    testing_support::WriteFileBytes(RecordPath(L"notes"), "a user's");  // not a record's name

    {
        MessageBoxWatcher watcher(IDOK);
        TellAboutInterruptedExports();
        std::vector<std::string> texts;
        for (const auto& box : watcher.Boxes()) {
            texts.push_back(Utf8(box.text));
            EXPECT_STREQ(BoxIconName(BoxIcon::Warning), BoxIconName(box.icon));
        }
        std::sort(texts.begin(), texts.end());
        ASSERT_EQ(2u, texts.size());
        EXPECT_EQ("Quillet stopped while it was converting the recording \"memo02.dss\" in the folder\n\nC:\\Dictation\n\nNo "
                  "WAV file was written for it; converting it again will write one.",
                  texts[0]);
        EXPECT_EQ("Quillet stopped while it was converting the recording \"memo04.dss\" in the folder\n\nD:\n\nNo "
                  "WAV file was written for it; converting it again will write one.",
                  texts[1]);
    }
    const struct {
        const wchar_t* id;
        bool stays;
    } after[] = {{L"0000AAA1", false}, {L"0000AAA2", true},  {L"0000AAA3", false}, {L"0000AAA4", false},
                 {L"0000AAA5", false}, {L"0000AAA6", false}, {L"notes", true}};
    for (const auto& a : after) EXPECT_EQ(a.stays, testing_support::FileExists(RecordPath(a.id))) << Utf8(a.id);
    {
        MessageBoxWatcher watcher(IDOK);
        TellAboutInterruptedExports();
        EXPECT_EQ(0u, watcher.Count()) << Utf8(watcher.Boxes()[0].text);
    }
    running.reset();
    DeleteFileW(RecordPath(L"notes").c_str());
    testing_support::RemoveExportRecords();
}

}  // namespace

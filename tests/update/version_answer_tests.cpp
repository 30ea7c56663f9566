// How the version service's answer is read: which answers are notices, and
// how their line breaks are written.
#include <gtest/gtest.h>

#include "tests/harness/TestPaths.h"
#include "update/VersionCheck.h"

using testing_support::Utf8;

namespace {

const char* Name(VersionAnswer kind) {
    switch (kind) {
    case VersionAnswer::Current: return "Current";
    case VersionAnswer::Failed: return "Failed";
    case VersionAnswer::UpdateNotice: return "UpdateNotice";
    }
    return "?";
}

TEST(VersionAnswer, ClassifiesCaseSensitivelyWithCurrentVersionFirst) {
    const struct {
        const wchar_t* answer;
        VersionAnswer expected;
    } cases[] = {
        {L"Current Version", VersionAnswer::Current},
        {L"You have the Current Version 1.1.", VersionAnswer::Current},
        {L"Error: Current Version unknown", VersionAnswer::Current},
        {L"Error", VersionAnswer::Failed},
        {L"Error 12029 has occurred.\n", VersionAnswer::Failed},
        {L"Error 10054 in WinHttpQueryDataAvailable.\n", VersionAnswer::Failed},
        {L"An Error in the service", VersionAnswer::Failed},
        {L"current version", VersionAnswer::UpdateNotice},
        {L"error", VersionAnswer::UpdateNotice},
        {L"CURRENT VERSION ERROR", VersionAnswer::UpdateNotice},
        {L"Current  Version", VersionAnswer::UpdateNotice},
        {L"Version 1.2 is out.\\nDownload it now.", VersionAnswer::UpdateNotice},
        {L"Out of memory\n", VersionAnswer::UpdateNotice},
        {L"", VersionAnswer::UpdateNotice},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Name(c.expected), Name(ClassifyVersionAnswer(c.answer))) << Utf8(c.answer);
    }
}

TEST(VersionAnswer, TurnsBackslashNIntoLineBreaks) {
    const struct {
        const wchar_t* notice;
        const wchar_t* expected;
    } cases[] = {
        {L"One\\nTwo\\nThree", L"One\r\nTwo\r\nThree"},
        {L"\\n", L"\r\n"},
        {L"\\n\\n", L"\r\n\r\n"},
        {L"ends with a backslash\\", L"ends with a backslash\\"},
        {L"\\\\n", L"\\\r\n"},
        {L"C:\\new\\Quillet", L"C:\r\new\\Quillet"},
        {L"tab\\t and \\N stay", L"tab\\t and \\N stay"},
        {L"real\nline feed", L"real\nline feed"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(c.expected), Utf8(ExpandLineBreaks(c.notice))) << Utf8(c.notice);
}

}  // namespace

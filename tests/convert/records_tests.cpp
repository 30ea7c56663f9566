// File records, their size functions and the accepted recording endings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "convert/ConvertFile.h"
#include "convert/FileRecords.h"
#include "tests/harness/TestPaths.h"

using testing_support::ScratchDir;
using testing_support::Utf8;

namespace {

TEST(ToMegabytes, WholeKilobytesTimesOneOver1024) {
    struct Case {
        int64_t bytes;
        double mb;
        const char* shown;
    };
    const Case cases[] = {
        {-1, 0.0, "0.00"},          {0, 0.0, "0.00"},
        {1023, 0.0, "0.00"},        {1024, 0.0009765625, "0.00"},
        {1048575, 0.9990234375, "1.00"}, {1048576, 1.0, "1.00"},
        {1049599, 1.0, "1.00"}, {1049600, 1.0009765625, "1.00"}, {1572864, 1.5, "1.50"},
        {5368709120LL, 5120.0, "5120.00"},
    };
    for (const Case& c : cases) {
        const double mb = ToMegabytes(c.bytes);
        EXPECT_EQ(c.mb, mb) << c.bytes << " bytes";
        char shown[32];
        snprintf(shown, sizeof shown, "%.2f", mb);
        EXPECT_STREQ(c.shown, shown) << c.bytes << " bytes";
    }
}

TEST(Records, NameAndExtensionComeFromThePathAlone) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* extension;
    };
    const Case cases[] = {
        {L"C:\\Dictation\\memo01.dss", L"memo01.dss", L".dss"},
        {L"C:\\Dictation\\memo01.dss.wav", L"memo01.dss.wav", L".wav"},
        {L"C:\\Dictation\\memo", L"memo", L""},
        {L"C:/Dictation/memo.DS2", L"memo.DS2", L".DS2"},
        {L"memo.dss", L"memo.dss", L".dss"},
        {L"C:memo.dss", L"memo.dss", L".dss"},
        {L"C:\\\u0394\u03b9\u03ac\u03bb\u03bf\u03b3\u03bf\u03c2\\\u30e1\u30e2.dss", L"\u30e1\u30e2.dss",
         L".dss"},
    };
    for (const Case& c : cases) {
        SourceFile source(c.path);
        OutputFile output(c.path);
        for (const BaseFile* record : {static_cast<const BaseFile*>(&source),
                                       static_cast<const BaseFile*>(&output)}) {
            EXPECT_EQ(Utf8(c.path), Utf8(record->m_strPath));
            EXPECT_EQ(Utf8(c.name), Utf8(record->m_strName)) << Utf8(c.path);
            EXPECT_EQ(Utf8(c.extension), Utf8(record->m_strExtension)) << Utf8(c.path);
        }
    }
}

TEST(Records, SizesOfExistingAndMissingFiles) {
    ScratchDir scratch(L"records");
    const std::wstring missing = scratch / L"missing.dss";
    SourceFile absent(missing);
    EXPECT_EQ(-1, absent.m_sizeBytes);
    EXPECT_EQ(0.0, absent.m_sizeMB);

    // A Japanese name, to show the size is read through the wide path.
    const std::wstring present = scratch / L"\u30e1\u30e2.dss";
    testing_support::WriteFileBytes(present, std::string(1572864, 'x'));
    SourceFile source(present);
    EXPECT_EQ(1572864, source.m_sizeBytes);
    EXPECT_EQ(1.5, source.m_sizeMB);
    EXPECT_EQ(1572864, QueryFileSize(present));

    // An output record starts at 0.0 even when its file exists.
    OutputFile output(present);
    EXPECT_EQ(0.0, output.m_sizeMB);

    EXPECT_EQ(-1, QueryFileSize(L""));
    EXPECT_EQ(-1, QueryFileSize(L"\\\\?\\invalid|path"));
}

TEST(IsConvertibleName, OnlyTheFourExactEndings) {
    struct Case {
        const wchar_t* path;
        bool accepted;
    };
    const Case cases[] = {
        {L"memo.dss", true},   {L"memo.DSS", true},  {L"memo.DS2", true},
        {L"memo.ds2", true},   {L"memo.Dss", false}, {L"memo.dS2", false},
        {L"memo.dSS", false},  {L"memo.Ds2", false}, {L"memo.wav", false},
        {L"memo.dss.wav", false}, {L"memo.dss ", false}, {L"memo.dss2", false},
        {L".dss", true},       {L"dss", false},      {L"ss", false},
        {L"", false},          {L"C:\\Dictation\\folder.dss\\x", false},
        {L"C:\\\u30e1\u30e2.DS2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, IsConvertibleName(c.path)) << "path: \"" << Utf8(c.path) << "\"";
}

}  // namespace

// Texts for the SDK's result codes.
#include <gtest/gtest.h>

#include <iterator>

#include "convert/SdkResultMessage.h"
#include "tests/harness/TestPaths.h"

using testing_support::Utf8;

namespace {

struct Case {
    unsigned long code;
    const wchar_t* text;
};

void ExpectTexts(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(Utf8(c->text), Utf8(SdkResultMessage(static_cast<HRESULT>(c->code))))
            << std::hex << "code 0x" << c->code;
}

TEST(SdkResultMessage, EveryListedCode) {
    const Case cases[] = {
        {0x80004002, L" No Interface!  "},
        {0x80004005, L" Abnormal Terminate!  "},
        {0x80040300, L" FileDownloader is not initialized!  "},
        {0x80040301, L" File is not selected!  "},
        {0x80040302, L" Not a folder in device!  "},
        {0x80040303, L" File does not exist!  "},
        {0x80040304, L" Fail to open file!  "},
        {0x80040305, L" File format is invalid!  "},
        {0x80040306, L" Invalid file handle is assigned!  "},
        {0x80040307, L" File already exists!  "},
        {0x80040308, L" Error reading file!  "},
        {0x80040309, L" Error writing to file!  "},
        {0x8004030A, L" There is no DSS header!  "},
        {0x8004030B, L" There is no optional header!  "},
        {0x8004030C, L" Value in Header item is invalid!  "},
        {0x8004030D, L" Fail to access to the requested path!  "},
        {0x8004030E, L" Password for encrypting file is invalid!  "},
        {0x8004030F, L" Format conversion is failed!  "},
        {0x80040311, L" DSS file LicenseID is not for Veltrane!  "},
        {0x80040312, L" The operation has been cancelled!  "},
        {0x80040313, L" Windows system exception error occurred!  "},
        {0x80050008, L" There is no device!  "},
        {0x00000000, L" Processing success.  "},
        {0x00000001, L" Processing success.  "},
        {0x7FFFFFFF, L" Processing success.  "},
    };
    ExpectTexts(std::begin(cases), std::end(cases));
    EXPECT_EQ(26u, SdkResultMessage(static_cast<HRESULT>(0x80040305)).size());
}

TEST(SdkResultMessage, UnlistedFailuresNameTheirCodeAndNeverReadAsSuccess) {
    const Case cases[] = {
        {0x80040310, L" Unknown error 0x80040310!  "},
        {0x8007000E, L" Unknown error 0x8007000E!  "},
        {0x800706BA, L" Unknown error 0x800706BA!  "},
        {0x80000000, L" Unknown error 0x80000000!  "},
        {0xFFFFFFFF, L" Unknown error 0xFFFFFFFF!  "},
    };
    ExpectTexts(std::begin(cases), std::end(cases));
}

}  // namespace

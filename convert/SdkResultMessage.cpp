#include "convert/SdkResultMessage.h"

#include <cstdio>

namespace {
struct ResultText {
    HRESULT code;
    const wchar_t* text;
};

constexpr ResultText kResultTexts[] = {
    {static_cast<HRESULT>(0x80004002), L" No Interface!  "},
    {static_cast<HRESULT>(0x80004005), L" Abnormal Terminate!  "},
    {static_cast<HRESULT>(0x80040300), L" FileDownloader is not initialized!  "},
    {static_cast<HRESULT>(0x80040301), L" File is not selected!  "},
    {static_cast<HRESULT>(0x80040302), L" Not a folder in device!  "},
    {static_cast<HRESULT>(0x80040303), L" File does not exist!  "},
    {static_cast<HRESULT>(0x80040304), L" Fail to open file!  "},
    {static_cast<HRESULT>(0x80040305), L" File format is invalid!  "},
    {static_cast<HRESULT>(0x80040306), L" Invalid file handle is assigned!  "},
    {static_cast<HRESULT>(0x80040307), L" File already exists!  "},
    {static_cast<HRESULT>(0x80040308), L" Error reading file!  "},
    {static_cast<HRESULT>(0x80040309), L" Error writing to file!  "},
    {static_cast<HRESULT>(0x8004030A), L" There is no DSS header!  "},
    {static_cast<HRESULT>(0x8004030B), L" There is no optional header!  "},
    {static_cast<HRESULT>(0x8004030C), L" Value in Header item is invalid!  "},
    {static_cast<HRESULT>(0x8004030D), L" Fail to access to the requested path!  "},
    {static_cast<HRESULT>(0x8004030E), L" Password for encrypting file is invalid!  "},
    {static_cast<HRESULT>(0x8004030F), L" Format conversion is failed!  "},
    {static_cast<HRESULT>(0x80040311), L" DSS file LicenseID is not for Veltrane!  "},
    {static_cast<HRESULT>(0x80040312), L" The operation has been cancelled!  "},
    {static_cast<HRESULT>(0x80040313), L" Windows system exception error occurred!  "},
    {static_cast<HRESULT>(0x80050008), L" There is no device!  "},
};
}  // namespace

std::wstring SdkResultMessage(HRESULT code) {
    for (const ResultText& entry : kResultTexts)
        if (entry.code == code) return entry.text;
    if (code >= 0) return L" Processing success.  ";
    // An unlisted failure must never read as success.
    wchar_t text[64];
    swprintf(text, 64, L" Unknown error 0x%08lX!  ", static_cast<unsigned long>(code));
    return text;
}

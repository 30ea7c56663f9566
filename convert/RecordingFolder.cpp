/*
 * Lists a folder's recordings and checks or joins the parts of a path. ListRecordingsIn collects
 * bare names, sorts them and only then makes full paths of them with InFolder, which relies on
 * EndsInSeparator as WithoutTrailingSeparator does. Apart from that one search, the code works on
 * the text alone and keeps no state between calls.
 */
#include "convert/RecordingFolder.h"

#include <windows.h>

#include <algorithm>

#include "convert/ConvertFile.h"

namespace {

// Names the system keeps for devices, whatever ending follows them.
constexpr const wchar_t* kDeviceNames[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3",
                                           L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1",
                                           L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8",
                                           L"LPT9", L"CONIN$", L"CONOUT$"};

bool NameOrderLess(const std::wstring& a, const std::wstring& b) {
    // Names equal but for letter case fall through to the exact comparison, so that their order
    // does not hang on the order of the search.
    const int folded = ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
    if (folded != CSTR_EQUAL) return folded == CSTR_LESS_THAN;
    return a < b;
}

}  // namespace

bool ListRecordingsIn(const std::wstring& folder, std::vector<std::wstring>* paths) {
    paths->clear();
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    // The root of an empty drive has no "." entry to find, so this error means no recordings, not
    // an unreadable folder.
    if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (IsConvertibleName(found.cFileName)) names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end(), NameOrderLess);
    for (const std::wstring& name : names) paths->push_back(InFolder(folder, name));
    return true;
}

bool EndsInSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && EndsInSeparator(path)) path.pop_back();
    return path;
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
    return folder + (EndsInSeparator(folder) ? L"" : L"\\") + name;
}

bool IsDeviceName(const std::wstring& name) {
    // "CON.dss" and "con .txt.dss" name the device too.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    // The whole stem must match: "console.dss" is no device, and ".dss" leaves an empty stem that
    // matches nothing.
    for (const wchar_t* device : kDeviceNames)
        if (::CompareStringOrdinal(stem.c_str(), -1, device, -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

#include "tests/harness/ExportRecords.h"

#include <windows.h>

#include <algorithm>

#include "convert/ExportRecord.h"
#include "tests/harness/TestPaths.h"

namespace testing_support {

std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> PartialExportsIn(const std::wstring& folder) {
    const std::wstring ending = L".partial.wav";
    std::vector<std::wstring> partials;
    for (const std::wstring& name : FileNamesIn(folder))
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            partials.push_back(name);
    return partials;
}

namespace {
std::vector<std::wstring> AllRecords() {
    std::vector<std::wstring> paths;
    for (const std::wstring& name : FileNamesIn(ExportRecordsFolder()))
        paths.push_back(ExportRecordsFolder() + L"\\" + name);
    return paths;
}
}  // namespace

std::vector<std::wstring> RecordsNamingRecordings() {
    std::vector<std::wstring> paths;
    for (const std::wstring& path : AllRecords())
        if (!ReadExportRecord(path).empty()) paths.push_back(path);
    return paths;
}

std::wstring ReadExportRecord(const std::wstring& recordPath) {
    // Shared every way: the run that wrote it may still hold it.
    const HANDLE file = CreateFileW(recordPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    wchar_t text[4096] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(file);
    const std::wstring record(text, read / sizeof(wchar_t));
    return record.substr(0, record.find(L'\0'));
}

void RemoveExportRecords() {
    for (const std::wstring& path : AllRecords()) DeleteFileW(path.c_str());
}

}  // namespace testing_support

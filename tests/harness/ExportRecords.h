#pragma once
// The records that name a recording while the SDK holds it, as a test reads
// and clears them, and the files a conversion leaves in a folder.
#include <string>
#include <vector>

namespace testing_support {

// The records in the user's records folder, by full path.
std::vector<std::wstring> ExportRecordPaths();
// The recording path a record names.
std::wstring ReadExportRecord(const std::wstring& recordPath);
// Leaves no record for a later start of Quillet with a window to tell of.
void RemoveExportRecords();
// The names of the files directly in folder, in name order.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);
// Those that end in ".partial.wav".
std::vector<std::wstring> PartialExportsIn(const std::wstring& folder);

}  // namespace testing_support

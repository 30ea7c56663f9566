#pragma once
// The records that name a recording while the SDK holds it, as a test reads
// and clears them, and the files a conversion leaves in a folder.
#include <string>
#include <vector>

namespace testing_support {

// The records in the user's records folder that name a recording, by full
// path: those of exports in progress and of runs the SDK stopped. A running
// Quillet's record names nothing between its exports.
std::vector<std::wstring> RecordsNamingRecordings();
// The recording path a record names; empty when it names none.
std::wstring ReadExportRecord(const std::wstring& recordPath);
// Leaves no record for a later start of Quillet with a window to tell of
// (those that running Quillets hold stay).
void RemoveExportRecords();
// The names of the files directly in folder, in name order.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);
// Those that end in ".partial.wav".
std::vector<std::wstring> PartialExportsIn(const std::wstring& folder);

}  // namespace testing_support

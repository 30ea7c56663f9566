#pragma once
// The recordings of a folder and the names a path must not carry, as every
// way in takes them: a drop, a paste and a folder run.
#include <string>
#include <vector>

// The recordings (IsConvertibleName) directly inside folder, not in its
// subfolders, as full paths in name order (letter case folded). False when
// the folder cannot be read; a folder without recordings is no failure.
bool ListRecordingsIn(const std::wstring& folder, std::vector<std::wstring>* paths);

// True when name (one part of a path) names a device of the system, such as
// CON, NUL or COM1, with or without an ending.
bool IsDeviceName(const std::wstring& name);

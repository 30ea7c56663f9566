#pragma once
// The recordings of a folder and the names a path must not carry, as every
// way in takes them: a drop, a paste and a folder run.
#include <string>
#include <vector>

// The recordings (IsConvertibleName) directly inside folder, not in its
// subfolders, as full paths in name order (letter case folded). False when
// the folder cannot be read; a folder without recordings is no failure.
bool ListRecordingsIn(const std::wstring& folder, std::vector<std::wstring>* paths);

// True when path ends in a separator, "\\" or "/".
bool EndsInSeparator(const std::wstring& path);
// The path without separators at its end; a drive's root ("D:\\") keeps its
// one.
std::wstring WithoutTrailingSeparator(std::wstring path);
// name inside folder, with one separator between them.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);

// True when name (one part of a path) names a device of the system, such as
// CON, NUL or COM1, with or without an ending.
bool IsDeviceName(const std::wstring& name);

#pragma once
// Recordings that arrive as contents without a file of their own (an e-mail
// attachment, a file inside a zip folder) are written into the received
// folder before they are admitted: under their own name, never over a file
// that is there, and completely or not at all.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The longest file name the received folder takes (a name part of NTFS).
constexpr size_t kMaxReceivedNameLength = 255;
// How far "memo (2).dss", "memo (3).dss", ... go before giving up.
constexpr unsigned kMaxNumberedName = 9999;

// A name from outside cut to its last part: whatever follows its last \, /
// or :, without the trailing dots and spaces that Windows drops anyway.
// "..\x.dss" gives "x.dss".
std::wstring LastNamePart(const std::wstring& name);

// True when name (a LastNamePart) can be used as it is for a file of the
// received folder: not empty, not too long, no character Windows refuses,
// and not a device name (CON, NUL, COM1, ... with or without an ending).
bool IsSafeReceivedName(const std::wstring& name);

// The name Explorer gives the number-th copy: "memo.dss", "memo (2).dss".
std::wstring NumberedName(const std::wstring& name, unsigned number);

// Reads the next part of the contents into buffer; *read 0 means the end.
using ContentReader = std::function<HRESULT(BYTE* buffer, ULONG capacity, ULONG* read)>;

// Writes the contents into folder (made when missing) as name, or as the
// first free numbered name, and sets *path to the file. When size is given,
// the contents must have exactly that many bytes. Nothing is left in the
// folder when this fails.
HRESULT WriteReceivedFile(const std::wstring& folder, const std::wstring& name, const ContentReader& read,
                          std::optional<uint64_t> size, std::wstring* path);

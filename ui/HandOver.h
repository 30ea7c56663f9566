#pragma once
// One start of "Quillet -convert <recording>" hands its recording to the
// window of the start before it: a WM_COPYDATA whose data is the path in
// UTF-16, ended by one null character. Any program can send the window such
// a message, so what arrives is read as a path and nothing else, and checked
// as a drop is.
#include <windows.h>

#include <optional>
#include <string>

// dwData of a hand-over ("QHO1"); other messages are not read at all.
constexpr ULONG_PTR kHandOverKind = 0x51484F31;
// The longest path Windows can name, with its terminator. Anything larger
// is refused before it is looked at.
constexpr DWORD kMaxHandOverBytes = (32767 + 1) * sizeof(wchar_t);

// The message that hands path over; it points into path, which must outlive
// the send.
COPYDATASTRUCT HandOverMessage(const std::wstring& path);

// The path a hand-over carries: exactly one null-terminated UTF-16 string
// filling the data. Nothing for another kind, no data, an odd or too large
// size, a missing terminator or a null inside.
std::optional<std::wstring> ReadHandOver(const COPYDATASTRUCT& data);

// True when path is a full path of the usual kind (C:\... or
// \\server\share\...; no device or \\?\ path, no "." or ".." parts, no
// character or name Windows refuses for a file, no stream after a colon),
// ends as a recording does, and names a file that exists (not a folder).
bool IsHandedOverRecording(const std::wstring& path);

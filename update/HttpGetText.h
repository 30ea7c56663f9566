#pragma once
#include <windows.h>
#include <winhttp.h>

#include <string>

inline constexpr wchar_t kUserAgent[] = L"Pellam/2.0";

// One plain-HTTP GET of path (absolute path with query, sent unchanged) on the
// maker's version service. Returns the body as UTF-16, whatever the status;
// a failure comes back as text beginning with "Error", or "Out of memory\n".
std::wstring HttpGetText(const std::wstring& path);

// The same exchange with a server of the caller's choice.
std::wstring HttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path);

#pragma once
#include <windows.h>
#include <winhttp.h>

#include <string>

inline constexpr wchar_t kUserAgent[] = L"Pellam/2.0";

// How much one exchange may take in: a version notice is a few lines, so an
// answer longer than maxAnswerBytes, or an exchange that is not over after
// deadlineMs (name look-up, connection, head and body together), counts as
// a failed exchange.
struct ExchangeBounds {
    DWORD maxAnswerBytes;
    DWORD deadlineMs;
};
// Far above any real notice; the deadline is the HTTP layer's own default
// receive time-out, which a service that answers at all never comes near.
inline constexpr ExchangeBounds kVersionCheckBounds{64 * 1024, 30000};

// One plain-HTTP GET of path (absolute path with query, sent unchanged) on the
// maker's version service. Returns the body as UTF-16, whatever the status;
// a failure comes back as text beginning with "Error", or "Out of memory\n".
std::wstring HttpGetText(const std::wstring& path);

// The same exchange with a server and bounds of the caller's choice.
std::wstring HttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                             ExchangeBounds bounds = kVersionCheckBounds);

#pragma once
#include <windows.h>
#include <winhttp.h>

#include <memory>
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

// An exchange under way on a thread of its own (see HttpGetTextFrom), so
// that its caller can do other work meanwhile and take the answer later.
class PendingText {
public:
    PendingText(PendingText&&) noexcept = default;
    PendingText& operator=(PendingText&&) noexcept = default;
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
    ~PendingText();

    // Signalled once the answer is in; null when the exchange never started.
    HANDLE Ready() const;
    // What is left of the exchange's deadline, 0 once it has passed.
    DWORD MsLeft() const;
    // The answer, as HttpGetTextFrom returns it; waits for it, but never past
    // the deadline. Once only: the object then lets go of the exchange.
    std::wstring Take();

    struct Shared;

private:
    friend PendingText StartHttpGetTextFrom(const std::wstring&, INTERNET_PORT, const std::wstring&,
                                            ExchangeBounds);
    PendingText(std::shared_ptr<Shared> shared, ULONGLONG deadline, std::wstring failure);

    std::shared_ptr<Shared> m_shared;
    ULONGLONG m_deadline;
    std::wstring m_failure;  // the exchange could not be started
};

// One plain-HTTP GET of path (absolute path with query, sent unchanged) on the
// maker's version service. Returns the body as UTF-16, whatever the status;
// a failure comes back as text beginning with "Error", or "Out of memory\n".
std::wstring HttpGetText(const std::wstring& path);

// The same exchange with a server and bounds of the caller's choice.
std::wstring HttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                             ExchangeBounds bounds = kVersionCheckBounds);

// The two exchanges above, started without waiting for the answer.
PendingText StartHttpGetText(const std::wstring& path);
PendingText StartHttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                                 ExchangeBounds bounds = kVersionCheckBounds);

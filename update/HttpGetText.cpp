#include "update/HttpGetText.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "update/UpdateServer.h"

namespace {

// Owns one WinHTTP handle (session, connection or request).
class WinHttpHandle {
public:
    explicit WinHttpHandle(HINTERNET handle) : m_handle(handle) {}
    ~WinHttpHandle() {
        if (m_handle) WinHttpCloseHandle(m_handle);
    }
    WinHttpHandle(WinHttpHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    WinHttpHandle(const WinHttpHandle&) = delete;
    WinHttpHandle& operator=(const WinHttpHandle&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    HINTERNET get() const { return m_handle; }

private:
    HINTERNET m_handle;
};

class Deadline {
public:
    explicit Deadline(DWORD ms) : m_end(GetTickCount64() + ms) {}
    bool Passed() const { return GetTickCount64() >= m_end; }
    ULONGLONG End() const { return m_end; }

private:
    ULONGLONG m_end;
};

// Owns one manual-reset event.
class Event {
public:
    Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (m_handle) CloseHandle(m_handle);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Error codes fill "%d" as signed and "%u" as unsigned decimals.
template <typename Code>
std::wstring FormatError(const wchar_t* format, Code code) {
    wchar_t text[80];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), format, code);
    return text;
}

std::wstring ExchangeFailed(DWORD code) { return FormatError(L"Error %d has occurred.\n", static_cast<int>(code)); }

std::wstring ExchangeFailed() { return ExchangeFailed(GetLastError()); }

std::wstring ReadFailed(const wchar_t* format) {
    return FormatError(format, static_cast<unsigned>(GetLastError()));
}

// The body as it came, chunk by chunk, each chunk cut at its first zero byte
// and not yet converted; or the text of a failure.
struct RawAnswer {
    std::string bytes;
    std::vector<size_t> chunkEnds;
    std::wstring failure;
};

RawAnswer Failed(std::wstring text) { return {{}, {}, std::move(text)}; }

// Turns one chunk, in the thread's ANSI code page, into UTF-16.
void AppendChunk(const char* chunk, size_t length, std::wstring& text) {
    if (length == 0) return;
    const int wideLength = MultiByteToWideChar(CP_THREAD_ACP, 0, chunk, static_cast<int>(length), nullptr, 0);
    if (wideLength <= 0) return;
    const size_t start = text.size();
    text.resize(start + wideLength);
    MultiByteToWideChar(CP_THREAD_ACP, 0, chunk, static_cast<int>(length), &text[start], wideLength);
}

// Each chunk is converted by itself, in the caller's code page.
std::wstring ToText(const RawAnswer& answer) {
    if (!answer.failure.empty()) return answer.failure;
    std::wstring text;
    size_t start = 0;
    for (const size_t end : answer.chunkEnds) {
        AppendChunk(answer.bytes.data() + start, end - start, text);
        start = end;
    }
    return text;
}

// Reads the body chunk by chunk, each chunk as much as is available now, but
// never more than one byte past the limit: the available count comes from
// the server's side and is not trusted for a buffer's size.
RawAnswer ReadBody(HINTERNET request, DWORD maxAnswerBytes, const Deadline& deadline) {
    RawAnswer answer;
    DWORD total = 0;
    DWORD available = 0;
    do {
        if (deadline.Passed()) return Failed(ExchangeFailed(ERROR_WINHTTP_TIMEOUT));
        available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return Failed(ReadFailed(L"Error %u in WinHttpQueryDataAvailable.\n"));
        const DWORD room = maxAnswerBytes - total;
        const DWORD wanted = available <= room ? available : room + 1;
        // A count that leaves no room for the terminating zero is treated
        // like a failed allocation.
        if (wanted == std::numeric_limits<DWORD>::max()) return Failed(L"Out of memory\n");
        std::unique_ptr<char[]> chunk(new (std::nothrow) char[size_t{wanted} + 1]());
        if (!chunk) return Failed(L"Out of memory\n");
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk.get(), wanted, &read))
            return Failed(ReadFailed(L"Error %u in WinHttpReadData.\n"));
        if (read > room) return Failed(ExchangeFailed(ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW));
        total += read;
        answer.bytes.append(chunk.get(), std::strlen(chunk.get()));
        answer.chunkEnds.push_back(answer.bytes.size());
    } while (available > 0);
    return answer;
}

// The wait for the response head, unlimited by default under Wine, ends at
// the deadline too, so that a silent service lets go of the exchange's
// thread; the HTTP layer's other time-outs stay as they are (its connect
// time-out is shorter than the deadline under Wine). The HTTP layer is told
// the size limit for the head as well, which Wine accepts but does not apply.
void ApplyBounds(HINTERNET request, ExchangeBounds bounds) {
    DWORD headTimeout = bounds.deadlineMs;
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout, sizeof(headTimeout));
    DWORD maxBytes = bounds.maxAnswerBytes;
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &maxBytes, sizeof(maxBytes));
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_DRAIN_SIZE, &maxBytes, sizeof(maxBytes));
}

// The HTTP layer keeps the response head whole before handing any of it
// out, so its size can only be checked once it is in (under Wine, which does
// not apply the head's size limit itself).
bool HeadWithinLimit(HINTERNET request, DWORD maxAnswerBytes) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    return bytes / sizeof(wchar_t) <= maxAnswerBytes;
}

RawAnswer Exchange(const std::wstring& host, INTERNET_PORT port, const std::wstring& path, ExchangeBounds bounds,
                   const Deadline& deadline) {
    const WinHttpHandle session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Failed(ExchangeFailed());
    const WinHttpHandle connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
    if (!connection) return Failed(ExchangeFailed());
    const WinHttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   WINHTTP_FLAG_BYPASS_PROXY_CACHE));
    if (!request) return Failed(ExchangeFailed());
    ApplyBounds(request.get(), bounds);
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0))
        return Failed(ExchangeFailed());
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return Failed(ExchangeFailed());
    if (!HeadWithinLimit(request.get(), bounds.maxAnswerBytes))
        return Failed(ExchangeFailed(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW));
    return ReadBody(request.get(), bounds.maxAnswerBytes, deadline);
}

}  // namespace

// What the exchange's thread hands over; it outlives a caller that stopped
// waiting at the deadline.
struct PendingText::Shared {
    Event ready;
    RawAnswer answer;  // written before ready is set
};

PendingText::PendingText(std::shared_ptr<Shared> shared, ULONGLONG deadline, std::wstring failure)
    : m_shared(std::move(shared)), m_deadline(deadline), m_failure(std::move(failure)) {}

PendingText::~PendingText() = default;

HANDLE PendingText::Ready() const { return m_shared ? m_shared->ready.get() : nullptr; }

DWORD PendingText::MsLeft() const {
    const ULONGLONG now = GetTickCount64();
    return now >= m_deadline ? 0 : static_cast<DWORD>(m_deadline - now);
}

std::wstring PendingText::Take() {
    if (!m_shared) return m_failure;
    // Whatever comes of it, this object lets go of the exchange (and its
    // event); a thread left behind keeps the rest until it ends.
    const std::shared_ptr<Shared> shared = std::move(m_shared);
    m_failure = ExchangeFailed(ERROR_WINHTTP_TIMEOUT);
    if (WaitForSingleObject(shared->ready.get(), MsLeft()) != WAIT_OBJECT_0) return m_failure;
    return ToText(shared->answer);
}

// A blocked call of the HTTP layer cannot be cut short from outside (under
// Wine, closing its request handle from another thread does not end it), so
// the exchange runs on a thread of its own and the caller stops waiting for
// it at the deadline. Left behind, that thread ends by itself: it reads no
// further body after the deadline, and a silence in any step ends it within
// the HTTP layer's time-outs. Only a service that goes on sending its head a
// little at a time keeps it, for as long as it sends.
PendingText StartHttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                                 ExchangeBounds bounds) {
    const Deadline deadline(bounds.deadlineMs);
    auto shared = std::make_shared<PendingText::Shared>();
    if (!shared->ready.get()) return PendingText(nullptr, deadline.End(), ExchangeFailed());
    try {
        std::thread([host, port, path, bounds, deadline, shared] {
            shared->answer = Exchange(host, port, path, bounds, deadline);
            SetEvent(shared->ready.get());
        }).detach();
    } catch (const std::system_error& error) {
        return PendingText(nullptr, deadline.End(), ExchangeFailed(static_cast<DWORD>(error.code().value())));
    }
    return PendingText(std::move(shared), deadline.End(), {});
}

std::wstring HttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                             ExchangeBounds bounds) {
    return StartHttpGetTextFrom(host, port, path, bounds).Take();
}

PendingText StartHttpGetText(const std::wstring& path) {
    const UpdateServerAddress server = UpdateServer();
    return StartHttpGetTextFrom(server.host, server.port, path, UpdateExchangeBounds());
}

std::wstring HttpGetText(const std::wstring& path) { return StartHttpGetText(path).Take(); }

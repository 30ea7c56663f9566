#include "update/HttpGetText.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "update/UpdateServer.h"

namespace {

// A server that takes the connection and then stays silent would otherwise
// hold up start-up for good where the HTTP layer's default wait for the
// response head is unlimited (as under Wine); this is its default receive
// time-out.
constexpr DWORD kResponseHeadTimeoutMs = 30000;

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

// Error codes fill "%d" as signed and "%u" as unsigned decimals.
template <typename Code>
std::wstring FormatError(const wchar_t* format, Code code) {
    wchar_t text[80];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), format, code);
    return text;
}

std::wstring ExchangeFailed() {
    return FormatError(L"Error %d has occurred.\n", static_cast<int>(GetLastError()));
}

std::wstring ReadFailed(const wchar_t* format) {
    return FormatError(format, static_cast<unsigned>(GetLastError()));
}

// Turns one chunk, read as a zero-terminated string in the thread's ANSI
// code page, into UTF-16.
void AppendChunk(const char* chunk, std::wstring& text) {
    const int length = static_cast<int>(std::strlen(chunk));
    if (length == 0) return;
    const int wideLength = MultiByteToWideChar(CP_THREAD_ACP, 0, chunk, length, nullptr, 0);
    if (wideLength <= 0) return;
    const size_t start = text.size();
    text.resize(start + wideLength);
    MultiByteToWideChar(CP_THREAD_ACP, 0, chunk, length, &text[start], wideLength);
}

// Reads the body chunk by chunk, each chunk as much as is available now.
std::wstring ReadBody(HINTERNET request) {
    std::wstring text;
    DWORD available = 0;
    do {
        available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return ReadFailed(L"Error %u in WinHttpQueryDataAvailable.\n");
        // The count comes from the HTTP layer; a count that leaves no room
        // for the terminating zero is treated like a failed allocation.
        if (available == std::numeric_limits<DWORD>::max()) return L"Out of memory\n";
        std::unique_ptr<char[]> chunk(new (std::nothrow) char[size_t{available} + 1]());
        if (!chunk) return L"Out of memory\n";
        DWORD read = 0;
        if (!WinHttpReadData(request, chunk.get(), available, &read))
            return ReadFailed(L"Error %u in WinHttpReadData.\n");
        AppendChunk(chunk.get(), text);
    } while (available > 0);
    return text;
}

}  // namespace

std::wstring HttpGetTextFrom(const std::wstring& host, INTERNET_PORT port, const std::wstring& path) {
    const WinHttpHandle session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return ExchangeFailed();
    const WinHttpHandle connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
    if (!connection) return ExchangeFailed();
    const WinHttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   WINHTTP_FLAG_BYPASS_PROXY_CACHE));
    if (!request) return ExchangeFailed();
    DWORD responseHeadTimeout = kResponseHeadTimeoutMs;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseHeadTimeout,
                     sizeof(responseHeadTimeout));
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0))
        return ExchangeFailed();
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return ExchangeFailed();
    return ReadBody(request.get());
}

std::wstring HttpGetText(const std::wstring& path) {
    const UpdateServerAddress server = UpdateServer();
    return HttpGetTextFrom(server.host, server.port, path);
}

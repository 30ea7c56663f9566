// The HTTP text fetch against a loopback server of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/TestPaths.h"
#include "update/HttpGetText.h"

using testing_support::ChunkedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::PlainResponse;
using testing_support::ServerScript;
using testing_support::ServerStep;
using testing_support::Utf8;

namespace {

const wchar_t kPath[] = L"/png.php?cmd=checkver&ver=1.1";

std::wstring Fetch(unsigned short port) { return HttpGetTextFrom(L"127.0.0.1", port, kPath); }

// Bytes of text in the calling thread's ANSI code page.
std::string ThreadAnsiBytes(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    return bytes;
}

bool HasByteAbove7F(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c > 0x7F) return true;
    return false;
}

struct BodyCase {
    const char* name;
    ServerScript script;
    std::wstring expected;
};

TEST(HttpGetText, ReturnsTheBodyWhateverTheStatus) {
    const std::string page =
        "<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1></body></html>\n";
    const std::wstring accented = L"Gr\u00fc\u00dfe, caf\u00e9 \u2013 na\u00efve \u00a9";
    const std::string accentedBytes = ThreadAnsiBytes(accented);
    ASSERT_TRUE(HasByteAbove7F(accentedBytes)) << "code page " << GetACP();

    const BodyCase cases[] = {
        {"plain answer", PlainResponse("Current Version"), L"Current Version"},
        {"empty body", PlainResponse(""), L""},
        {"404 with a page", PlainResponse(page, "404 Not Found"),
         std::wstring(page.begin(), page.end())},
        {"body in several chunks", ChunkedResponse({"New version 1.2", " is out.", "\\nGet it now."}),
         L"New version 1.2 is out.\\nGet it now."},
        // The zero byte ends its own chunk only.
        {"zero byte inside a chunk", ChunkedResponse({"AB", std::string("CD\0EF", 5), "GH"}),
         L"ABCDGH"},
        {"real line breaks kept", PlainResponse("line 1\r\nline 2\n"), L"line 1\r\nline 2\n"},
        {"ANSI code page bytes", PlainResponse(accentedBytes), accented},
        {"body ended by closing the connection",
         {ServerStep::Send("HTTP/1.0 200 OK\r\n\r\nold "), ServerStep::Pause(100),
          ServerStep::Send("server")},
         L"old server"},
    };
    for (const BodyCase& c : cases) {
        LoopbackHttpServer server(c.script);
        EXPECT_EQ(Utf8(c.expected), Utf8(Fetch(server.port()))) << c.name;
    }
}

TEST(HttpGetText, ConvertsFromTheThreadsCodePage) {
    const LCID original = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT)));
    LoopbackHttpServer server(PlainResponse("\xcf\xf0\xe8\xe2\xe5\xf2"));  // 1251
    const std::wstring text = Fetch(server.port());
    SetThreadLocale(original);
    EXPECT_EQ(Utf8(L"\u041f\u0440\u0438\u0432\u0435\u0442"), Utf8(text));
}

TEST(HttpGetText, SendsTheRequestOfTheVersionService) {
    LoopbackHttpServer server(PlainResponse("Current Version"));
    Fetch(server.port());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    const std::string& head = requests[0];
    EXPECT_EQ(0u, head.find("GET /png.php?cmd=checkver&ver=1.1 HTTP/1.1\r\n")) << head;
    for (const char* line : {"\r\nUser-Agent: Pellam/2.0\r\n", "\r\nPragma: no-cache\r\n",
                             "\r\nCache-Control: no-cache\r\n"})
        EXPECT_NE(std::string::npos, (head + "\r\n").find(line)) << "no " << line << " in\n" << head;
    EXPECT_EQ(std::string::npos, head.find("Referer")) << head;
}

TEST(HttpGetText, ExchangeFailuresGiveTheErrorCode) {
    EXPECT_EQ(Utf8(L"Error 12029 has occurred.\n"), Utf8(Fetch(testing_support::ClosedLoopbackPort())))
        << "connection refused";
    EXPECT_EQ(Utf8(L"Error 12007 has occurred.\n"),
              Utf8(HttpGetTextFrom(L"update.quillet.invalid", 80, kPath)))
        << "host that does not resolve";
}

// Whether text is "Error <a code other than 0>" followed by rest.
bool IsErrorText(const std::wstring& text, const std::wstring& rest) {
    if (text.rfind(L"Error ", 0) != 0) return false;
    size_t end = 6;
    while (end < text.size() && iswdigit(text[end])) ++end;
    return end > 6 && text.substr(6, end - 6) != L"0" && text.substr(end) == rest;
}

// Takes the time of the HTTP layer's receive time-out (30 s).
TEST(HttpGetText, AServerThatNeverAnswersEndsInATimeOut) {
    LoopbackHttpServer silent({}, LoopbackHttpServer::Behaviour::NeverAnswer);
    const std::wstring text = Fetch(silent.port());
    EXPECT_TRUE(IsErrorText(text, L" has occurred.\n")) << Utf8(text);
}

TEST(HttpGetText, AResetMidBodyGivesOnlyTheReadError) {
    const struct {
        const char* name;
        ServerScript script;
    } cases[] = {
        {"reset inside a sized body",
         {ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nPARTIAL BODY"),
          ServerStep::Pause(300), ServerStep::Reset()}},
        {"reset between chunks",
         {ServerStep::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "c\r\nPARTIAL BODY\r\n"),
          ServerStep::Pause(300), ServerStep::Reset()}},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server(c.script);
        const std::wstring text = Fetch(server.port());
        EXPECT_TRUE(IsErrorText(text, L" in WinHttpQueryDataAvailable.\n") ||
                    IsErrorText(text, L" in WinHttpReadData.\n"))
            << c.name << ": " << Utf8(text);
    }
}

// The HTTP layer hands out the lowest free handle slot, so a handle left open
// shows as a different value for the next one.
HINTERNET NextFreeHandle() {
    const HINTERNET probe = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
    WinHttpCloseHandle(probe);
    return probe;
}

// The bounds, lowered so that each case is quick: past either, the exchange
// has failed, whatever the service sent.
// The first free slot once no exchange that an earlier case left behind at
// its deadline holds one any more.
HINTERNET SettledFreeHandle() {
    HINTERNET before = NextFreeHandle();
    for (int i = 0; i < 50; ++i) {
        Sleep(200);
        const HINTERNET now = NextFreeHandle();
        if (now == before) break;
        before = now;
    }
    return before;
}

TEST(HttpGetText, AnswersPastTheSizeLimitOrTheDeadlineFail) {
    const ExchangeBounds bounds{4096, 3000};
    const std::string atTheLimit(4096, 'u');
    const std::wstring tooLong = L"Error 12184 has occurred.\n";
    const std::wstring tooLate = L"Error 12002 has occurred.\n";
    const std::wstring headTooLong = L"Error 12182 has occurred.\n";
    const BodyCase cases[] = {
        {"body at the limit", PlainResponse(atTheLimit), std::wstring(atTheLimit.begin(), atTheLimit.end())},
        {"slow body over before the deadline", ChunkedResponse({"Quillet ", "1.2 is ", "out."}, 500),
         L"Quillet 1.2 is out."},
        {"one byte past the limit, with a length", PlainResponse(atTheLimit + "u"), tooLong},
        {"large body with a length", testing_support::LargeBody(200 * 1024 * 1024, true), tooLong},
        {"large body ended by closing", testing_support::LargeBody(200 * 1024 * 1024, false), tooLong},
        {"chunks past the limit", ChunkedResponse({atTheLimit, "u"}, 10), tooLong},
        {"head larger than the limit", testing_support::LargeHeaders(8192), headTooLong},
        {"head trickling for ever", testing_support::TricklingHead(200), tooLate},
        {"body trickling for ever", testing_support::TricklingBody(200), tooLate},
        {"head lines for ever", testing_support::LargeHeaders(0), tooLate},
    };
    const HINTERNET firstFree = SettledFreeHandle();
    for (const BodyCase& c : cases) {
        {
            LoopbackHttpServer server(c.script);
            EXPECT_EQ(Utf8(c.expected), Utf8(HttpGetTextFrom(L"127.0.0.1", server.port(), kPath, bounds)))
                << c.name;
        }
        // An exchange left behind at the deadline lets go of its handles by
        // itself once the service has gone.
        HINTERNET nowFree = NextFreeHandle();
        for (int i = 0; i < 100 && nowFree != firstFree; ++i) {
            Sleep(100);
            nowFree = NextFreeHandle();
        }
        EXPECT_EQ(firstFree, nowFree) << c.name << ": handles still open";
    }
}

TEST(HttpGetText, ClosesWhatItOpenedOnEveryWayOut) {
    LoopbackHttpServer answering(PlainResponse("Current Version"));
    LoopbackHttpServer resetting({ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nab"),
                                  ServerStep::Pause(50), ServerStep::Reset()});
    const struct {
        const char* name;
        std::wstring host;
        unsigned short port;
    } cases[] = {
        {"answer read", L"127.0.0.1", answering.port()},
        {"read failed", L"127.0.0.1", resetting.port()},
        {"connection refused", L"127.0.0.1", testing_support::ClosedLoopbackPort()},
        {"host unknown", L"update.quillet.invalid", 80},
    };
    SettledFreeHandle();
    for (const auto& c : cases) {
        const HINTERNET before = NextFreeHandle();
        const std::wstring text = HttpGetTextFrom(c.host, c.port, kPath);
        const HINTERNET after = NextFreeHandle();
        EXPECT_EQ(before, after) << c.name << " (" << Utf8(text) << ")";
    }
}

}  // namespace

// How long the start-up version check holds up start-up when the version
// service does not answer: the time from the start of the test build of
// Quillet.exe in window-less mode until it ends, with the version service
// on loopback being
//   answering       a server that answers "Current Version" (for comparison)
//   refused         nothing listens (for comparison)
//   silent server   accepts the connection, reads the request, never answers
//   full backlog    listens but accepts nothing and its queue is full, so the
//                   system drops the connection request, as for an address
//                   that does not answer at all
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRun.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/LoopbackHttpServer.h"
#include "tests/harness/TestPaths.h"

using testing_support::LoopbackHttpServer;
using testing_support::Utf8;

namespace {

// A listener whose accept queue is full: further connection requests get no
// answer at all.
class FullBacklogListener {
public:
    FullBacklogListener() {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        listen(m_listener, 0);
        m_port = ntohs(address.sin_port);
        // Fill the queue until a connection request stays unanswered.
        for (int i = 0; i < 16; ++i) {
            SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            m_fillers.push_back(s);
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval wait{1, 0};
            if (select(0, nullptr, &set, nullptr, &wait) != 1) break;
        }
    }
    ~FullBacklogListener() {
        for (SOCKET s : m_fillers) closesocket(s);
        closesocket(m_listener);
    }
    unsigned short port() const { return m_port; }

private:
    SOCKET m_listener;
    unsigned short m_port = 0;
    std::vector<SOCKET> m_fillers;
};

constexpr DWORD kLimitMs = 600000;

// Starts the test build of Quillet.exe in window-less mode against
// 127.0.0.1:port and reports when it ends, or that it was still waiting
// after kLimitMs.
std::string MeasureStartUp(const char* name, unsigned short port) {
    testing_support::ScratchDir scratch(L"update-wait-" + std::to_wstring(port));
    const auto start = std::chrono::steady_clock::now();
    testing_support::ChildProcess quillet(
        testing_support::BinDir() + L"\\loopback\\Quillet.exe",
        L"-i \"" + (scratch / L"memo.dss") + L"\" -o \"" + (scratch / L"memo.wav") + L"\"",
        {{L"QUILLET_TEST_UPDATE_HOST", L"127.0.0.1"},
         {L"QUILLET_TEST_UPDATE_PORT", std::to_wstring(port)}});
    // No audio SDK in the test prefix: the conversion ends in the codec
    // download prompt, declined here.
    testing_support::MessageBoxWatcher codecPrompt(IDNO, quillet.id());
    const bool ended = quillet.Wait(kLimitMs);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    std::snprintf(line, sizeof(line), "%-16s %s %7.1f s\n", name,
                  ended ? "start-up went on after" : "start-up still waiting after", seconds);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::IsSmokeRun(argc, argv);
    LoopbackHttpServer answering(testing_support::PlainResponse("Current Version"));
    LoopbackHttpServer silent({}, LoopbackHttpServer::Behaviour::NeverAnswer);
    FullBacklogListener fullBacklog;
    const struct {
        const char* name;
        unsigned short port;
    } services[] = {
        {"answering", answering.port()},
        {"refused", testing_support::ClosedLoopbackPort()},
        {"silent server", silent.port()},
        {"full backlog", fullBacklog.port()},
    };
    // The start-ups run side by side: each waits on a service of its own.
    const size_t count = smoke ? 1 : std::size(services);
    std::vector<std::string> lines(count);
    std::vector<std::thread> runs;
    for (size_t i = 0; i < count; ++i)
        runs.emplace_back([&, i] { lines[i] = MeasureStartUp(services[i].name, services[i].port); });
    for (std::thread& run : runs) run.join();
    std::printf("the version service and how long start-up waited on it\n");
    for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
    return 0;
}

#pragma once
// An HTTP server on 127.0.0.1 (a port the system picks) that runs on a thread
// of its own for the life of the object: it records every request head and
// answers each connection with a scripted series of sends, pauses and
// resets.
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ServerStep {
    enum class Kind { Send, Pause, Reset, Repeat, Hold };
    Kind kind;
    std::string bytes;  // Send, Repeat
    DWORD ms = 0;       // Pause; Repeat: the pause after each send
    uint64_t times = 0; // Repeat: how often, 0 for as long as the client reads

    static ServerStep Send(std::string bytes) { return {Kind::Send, std::move(bytes), 0}; }
    static ServerStep Pause(DWORD ms) { return {Kind::Pause, {}, ms}; }
    // Waits until the test releases the server (or it stops).
    static ServerStep Hold() { return {Kind::Hold, {}, 0}; }
    // Ends the connection with a TCP reset instead of an orderly close.
    static ServerStep Reset() { return {Kind::Reset, {}, 0}; }
    // Sends bytes again and again (a large or endless answer, or a trickle);
    // the script ends early when the client has gone.
    static ServerStep Repeat(std::string bytes, uint64_t times, DWORD pauseMs = 0) {
        return {Kind::Repeat, std::move(bytes), pauseMs, times};
    }
};
using ServerScript = std::vector<ServerStep>;

// A whole response with a Content-Length, sent at once.
ServerScript PlainResponse(const std::string& body, const std::string& status = "200 OK");
// A response in chunked transfer coding, one send per chunk with a pause
// before each, so that the client sees each chunk arrive on its own.
ServerScript ChunkedResponse(const std::vector<std::string>& chunks, DWORD pauseMs = 150);

// Services that misbehave. Each sends for as long as the client reads, the
// endless ones until the server stops.
// A body of bytes, announced by a Content-Length or ended by closing.
ServerScript LargeBody(uint64_t bytes, bool withLength);
// A head that arrives one byte per pause and never ends.
ServerScript TricklingHead(DWORD pauseMs);
// A head, then a body that arrives one byte per pause and never ends.
ServerScript TricklingBody(DWORD pauseMs);
// A head with about headerBytes of header lines of lineBytes each (0: lines
// for ever), then the body "Quillet 1.2 is out.".
ServerScript LargeHeaders(uint64_t headerBytes, size_t lineBytes = 22);

class LoopbackHttpServer {
public:
    enum class Behaviour {
        Answer,       // run the script on each connection
        NeverAnswer,  // accept, read the request, then stay silent until stopped
        NeverAccept,  // listen, but take no connection
    };

    explicit LoopbackHttpServer(ServerScript script = {}, Behaviour behaviour = Behaviour::Answer);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short port() const { return m_port; }
    void SetScript(ServerScript script);
    // Lets every connection go on past its Hold steps, now and later.
    void Release() { m_released = true; }
    // The request heads received so far (request line and headers).
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Handle(SOCKET client);
    // False when the client has gone or the server is stopping.
    bool SendRepeatedly(SOCKET client, const ServerStep& step);
    bool Stopping() const { return m_stop.load(); }

    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    Behaviour m_behaviour;
    mutable std::mutex m_mutex;
    ServerScript m_script;
    std::vector<std::string> m_requests;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// A loopback port that nothing listens on: connections to it are refused.
unsigned short ClosedLoopbackPort();

}  // namespace testing_support

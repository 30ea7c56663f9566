#include "tests/harness/LoopbackHttpServer.h"

#include <ws2tcpip.h>

namespace testing_support {

namespace {

class WinsockUser {
public:
    WinsockUser() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { WSACleanup(); }
};

WinsockUser& Winsock() {
    static WinsockUser user;
    return user;
}

// A socket bound to 127.0.0.1 on a port the system picks; sets port.
SOCKET BindLoopback(unsigned short& port) {
    Winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return s;
}

// Waits up to ms for s to become readable.
bool Readable(SOCKET s, long ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

bool SendAll(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool LoopbackHttpServer::SendRepeatedly(SOCKET client, const ServerStep& step) {
    for (uint64_t i = 0; step.times == 0 || i < step.times; ++i) {
        if (Stopping() || !SendAll(client, step.bytes)) return false;
        if (step.ms) Sleep(step.ms);
    }
    return true;
}

ServerScript PlainResponse(const std::string& body, const std::string& status) {
    return {ServerStep::Send("HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)};
}

ServerScript ChunkedResponse(const std::vector<std::string>& chunks, DWORD pauseMs) {
    ServerScript script{ServerStep::Send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n")};
    char size[16];
    for (const std::string& chunk : chunks) {
        snprintf(size, sizeof(size), "%zx\r\n", chunk.size());
        script.push_back(ServerStep::Pause(pauseMs));
        script.push_back(ServerStep::Send(size + chunk + "\r\n"));
    }
    script.push_back(ServerStep::Pause(pauseMs));
    script.push_back(ServerStep::Send("0\r\n\r\n"));
    return script;
}

ServerScript LargeBody(uint64_t bytes, bool withLength) {
    const std::string block(64 * 1024, 'x');
    return {ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" +
                             (withLength ? "Content-Length: " + std::to_string(bytes) + "\r\n" : std::string()) +
                             "Connection: close\r\n\r\n"),
            ServerStep::Repeat(block, bytes / block.size()), ServerStep::Send(block.substr(0, bytes % block.size()))};
}

ServerScript TricklingHead(DWORD pauseMs) {
    return {ServerStep::Send("HTTP/1.1 200 OK\r\nX-Slow: "), ServerStep::Repeat("a", 0, pauseMs)};
}

ServerScript TricklingBody(DWORD pauseMs) {
    return {ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000000000\r\n\r\n"),
            ServerStep::Repeat("a", 0, pauseMs)};
}

ServerScript LargeHeaders(uint64_t headerBytes, size_t lineBytes) {
    const std::string line = "X-Filler: " + std::string(lineBytes > 12 ? lineBytes - 12 : 0, 'f') + "\r\n";
    const std::string body = "Quillet 1.2 is out.";
    return {ServerStep::Send("HTTP/1.1 200 OK\r\n"), ServerStep::Repeat(line, headerBytes / line.size()),
            ServerStep::Send("Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body)};
}

LoopbackHttpServer::LoopbackHttpServer(ServerScript script, Behaviour behaviour)
    : m_behaviour(behaviour), m_script(std::move(script)) {
    m_listener = BindLoopback(m_port);
    if (m_listener == INVALID_SOCKET || listen(m_listener, SOMAXCONN) != 0) return;
    if (m_behaviour != Behaviour::NeverAccept) m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
}

void LoopbackHttpServer::SetScript(ServerScript script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(script);
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::Serve() {
    while (!Stopping()) {
        if (!Readable(m_listener, 50)) continue;
        const SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        Handle(client);
    }
}

void LoopbackHttpServer::Handle(SOCKET client) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && !Stopping()) {
        if (!Readable(client, 50)) continue;
        const int n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
    }
    ServerScript script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
        script = m_script;
    }
    if (m_behaviour == Behaviour::NeverAnswer) {
        while (!Stopping()) Sleep(20);
        closesocket(client);
        return;
    }
    for (const ServerStep& step : script) {
        switch (step.kind) {
        case ServerStep::Kind::Send:
            SendAll(client, step.bytes);
            break;
        case ServerStep::Kind::Repeat:
            if (!SendRepeatedly(client, step)) {
                closesocket(client);
                return;
            }
            break;
        case ServerStep::Kind::Pause:
            Sleep(step.ms);
            break;
        case ServerStep::Kind::Hold:
            while (!m_released && !Stopping()) Sleep(10);
            break;
        case ServerStep::Kind::Reset: {
            const linger abort{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                       sizeof(abort));
            closesocket(client);
            return;
        }
        }
    }
    shutdown(client, SD_SEND);
    // Let the client read everything before the socket goes.
    while (Readable(client, 2000) && recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
    closesocket(client);
}

unsigned short ClosedLoopbackPort() {
    unsigned short port = 0;
    const SOCKET s = BindLoopback(port);
    closesocket(s);
    return port;
}

}  // namespace testing_support

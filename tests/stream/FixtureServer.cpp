#include "tests/stream/FixtureServer.h"

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SockLen = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using SockLen = socklen_t;
#endif

namespace tolvane::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLifetime = std::chrono::seconds(60);

#ifdef _WIN32
using Sock = SOCKET;
void CloseSock(Sock s) {
    closesocket(s);
}
struct NetUse {
    NetUse() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~NetUse() { WSACleanup(); }
};
#else
using Sock = int;
void CloseSock(Sock s) {
    close(s);
}
struct NetUse {};
#endif

NetUse& Net() {
    static NetUse use;
    return use;
}

// A receive on a connection gives up after a while instead of blocking: under Wine a select
// that reported a connection readable was once followed by a recv that never returned, and the
// server's destructor waited for that thread for good.
void LimitReceiveWait(Sock s) {
#ifdef _WIN32
    const DWORD ms = 500;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    const timeval limit{0, 500000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
#endif
}

// Waits up to ms for the socket to become readable: 1 readable, 0 time-out, -1 error.
int WaitReadable(Sock s, int ms) {
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv);
#else
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, ms);
#endif
}

Sock Listen(uint16_t* port) {
    Net();
    Sock s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    SockLen len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

bool SendAll(Sock s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
#else
        ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
#endif
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

FixtureServer::FixtureServer(std::function<Script(int)> scripts) : scripts_(std::move(scripts)) {
    Sock s = Listen(&port_);
    listen(s, 16);
    listener_ = static_cast<uintptr_t>(s);
    acceptor_ = std::thread(&FixtureServer::AcceptLoop, this);
}

FixtureServer::FixtureServer(Script script) : FixtureServer([script](int) { return script; }) {}

uint16_t FixtureServer::RefusedPort() {
    uint16_t port = 0;
    Sock s = Listen(&port); // bound but never listening, so connections are refused
    CloseSock(s);
    return port;
}

FixtureServer::~FixtureServer() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& t : threads_) {
        t.join();
    }
    CloseSock(static_cast<Sock>(listener_));
}

void FixtureServer::AcceptLoop() {
    const Clock::time_point end = Clock::now() + kLifetime;
    Sock listener = static_cast<Sock>(listener_);
    while (!stopping_ && Clock::now() < end) {
        if (WaitReadable(listener, 20) <= 0) {
            continue;
        }
        Sock s = accept(listener, nullptr, nullptr);
#ifdef _WIN32
        if (s == INVALID_SOCKET) {
            continue;
        }
#else
        if (s < 0) {
            continue;
        }
#endif
        LimitReceiveWait(s);
        int index;
        {
            std::lock_guard<std::mutex> hold(lock_);
            index = static_cast<int>(requests_.size());
            requests_.emplace_back();
        }
        changed_.notify_all();
        threads_.emplace_back(&FixtureServer::Serve, this, static_cast<uintptr_t>(s), index);
    }
    stopping_ = true;
}

void FixtureServer::Serve(uintptr_t socket, int index) {
    const Clock::time_point end = Clock::now() + kLifetime;
    Sock s = static_cast<Sock>(socket);
    // The request, up to its empty line.
    std::string request;
    while (!stopping_ && Clock::now() < end && request.find("\r\n\r\n") == std::string::npos) {
        int r = WaitReadable(s, 20);
        if (r < 0) {
            break;
        }
        if (r == 0) {
            continue;
        }
        char buf[512];
        int n = static_cast<int>(recv(s, buf, sizeof buf, 0));
        if (n <= 0) {
            break;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_[static_cast<size_t>(index)] = request;
    }
    changed_.notify_all();
    bool open = true;
    for (const ScriptStep& step : scripts_(index)) {
        if (!open || stopping_) {
            break;
        }
        if (step.kind == ScriptStep::Send) {
            for (int i = 0; i < step.repeat && open && !stopping_; ++i) {
                open = SendAll(s, step.bytes);
            }
        } else if (step.kind == ScriptStep::Wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        } else if (step.kind == ScriptStep::Stall) {
            // Until the client goes away or the server stops.
            while (!stopping_ && Clock::now() < end) {
                int r = WaitReadable(s, 20);
                if (r < 0) {
                    break;
                }
                if (r > 0) {
                    char buf[512];
                    if (recv(s, buf, sizeof buf, 0) <= 0) {
                        break;
                    }
                }
            }
            open = false;
        } else {
            break;
        }
    }
    CloseSock(s);
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++closed_;
    }
    changed_.notify_all();
}

int FixtureServer::Connections() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(requests_.size());
}

int FixtureServer::ClosedConnections() const {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

std::string FixtureServer::Request(int connection) const {
    std::lock_guard<std::mutex> hold(lock_);
    return connection < static_cast<int>(requests_.size())
               ? requests_[static_cast<size_t>(connection)]
               : std::string();
}

bool FixtureServer::WaitForConnections(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return static_cast<int>(requests_.size()) >= n; });
}

bool FixtureServer::WaitForClosed(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return closed_ >= n; });
}

} // namespace tolvane::test

/*
 * Runs real TCP listeners on loopback addresses, which tests script or keep unresponsive on
 * purpose. One thread accepts connections, gives each the next index and starts a thread that
 * reads the request, plays the steps chosen for that index and closes the socket. These threads
 * record requests, accept times and the closed count under one lock, and signal the condition
 * variable on which the waiting calls sleep. Destruction sets a stop flag that the polling loops
 * check about every 20 ms, then joins the threads before it closes the listener. A second kind of
 * listener fills its own queue so that further attempts go unanswered.
 */
#include "tests/stream/FixtureServer.h"

#include <algorithm>
#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SockLen = int;
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using SockLen = socklen_t;
#endif

namespace tolvane::test {

namespace {

using Clock = std::chrono::steady_clock;
// The accept loop and each connection's thread measure this from their own start, so a hanging
// test can't keep their polling loops running for good.
constexpr auto kLifetime = std::chrono::seconds(60);

#ifdef _WIN32
using Sock = SOCKET;
void CloseSock(Sock s) {
    closesocket(s);
}
// Winsock has to be started before the first socket call of the process, and each successful start
// is paired with one cleanup.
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
// Empty, so that Bind can call Net() on every platform without a condition.
struct NetUse {};
#endif

// A function-local static is initialised once, even when several threads arrive together, and
// lives until the process ends.
NetUse& Net() {
    static NetUse use;
    return use;
}

// A receive on a connection gives up after a while instead of blocking: under Wine a select
// that reported a connection readable was once followed by a recv that never returned, and the
// server's destructor waited for that thread for good.
void LimitReceiveWait(Sock s) {
#ifdef _WIN32
    // Windows takes this option as a count of milliseconds, POSIX as a timeval; both branches set
    // half a second.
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
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. Winsock
    // ignores select's first argument, hence the 0 below.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv);
#else
    pollfd p{s, POLLIN, 0};
    // A hang-up or socket error also makes poll return 1, so a caller learns from the following
    // recv whether there is data.
    return poll(&p, 1, ms);
#endif
}

bool IsBad(Sock s) {
#ifdef _WIN32
    // SOCKET is unsigned, so a test for a negative value would never be true here.
    return s == INVALID_SOCKET;
#else
    return s < 0;
#endif
}

// The socket address of a literal IPv4 or IPv6 address; its length, or 0.
SockLen MakeAddress(const char* address, uint16_t port, sockaddr_storage* out) {
    *out = sockaddr_storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    // inet_pton returns 1 only for text of the family asked for: "::1" fails here and is then read
    // as IPv6. The family is filled in only after a successful parse.
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// A socket bound to address:port (port 0: the system picks; *port tells which), not yet
// listening; a bad socket when that failed.
Sock Bind(const char* address, uint16_t* port) {
    Net();
    sockaddr_storage a;
    SockLen len = MakeAddress(address, *port, &a);
    Sock s = socket(a.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (IsBad(s)) {
        return s;
    }
    // An address that could not be parsed takes the same way out as a failed bind, so the socket
    // is closed in both cases.
    if (len == 0 || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        CloseSock(s);
#ifdef _WIN32
        return INVALID_SOCKET;
#else
        return -1;
#endif
    }
    // getsockname takes the buffer's capacity in len and overwrites it with the length used, so
    // len must be set to the full size first. For port 0 this call is what reveals the port
    // picked.
    len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return s;
}

// Binds without listening. The constructor calls listen itself, and RefusedPort depends on that
// step being left out.
Sock Listen(uint16_t* port) {
    *port = 0;
    return Bind("127.0.0.1", port);
}

// send may take only part of the bytes, so this goes on from where it stopped. False means that
// the connection can't be written to any more.
bool SendAll(Sock s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
#else
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and by default end the test process.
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
    // Listening starts before the constructor returns, so a client may connect at once, even if
    // the accept thread has not run yet.
    listen(s, 16);
    listener_ = static_cast<uintptr_t>(s);
    // Started last, because the thread reads listener_ as soon as it runs.
    acceptor_ = std::thread(&FixtureServer::AcceptLoop, this);
}

FixtureServer::FixtureServer(Script script) : FixtureServer([script](int) { return script; }) {}

FixtureServer::FixtureServer(std::function<Script(int)> scripts, const char* address, uint16_t port)
    : scripts_(std::move(scripts)) {
    port_ = port;
    Sock s = Bind(address, &port_);
    if (IsBad(s)) {
        port_ = 0;
        // No thread was started and listener_ is still 0; the destructor checks for both.
        return; // Port() 0: the test cannot use it
    }
    listen(s, 16);
    listener_ = static_cast<uintptr_t>(s);
    acceptor_ = std::thread(&FixtureServer::AcceptLoop, this);
}

bool FixtureServer::CanListenOn(const char* address) {
    uint16_t port = 0;
    Sock s = Bind(address, &port);
    if (IsBad(s)) {
        return false;
    }
    CloseSock(s);
    return true;
}

uint16_t FixtureServer::RefusedPort() {
    uint16_t port = 0;
    Sock s = Listen(&port); // bound but never listening, so connections are refused
    CloseSock(s);
    return port;
}

// The accept thread is joined first because it is the one that appends to threads_. After that the
// list can't grow and is walked without the lock.
FixtureServer::~FixtureServer() {
    stopping_ = true;
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& t : threads_) {
        t.join();
    }
    if (listener_) {
        CloseSock(static_cast<Sock>(listener_));
    }
}

void FixtureServer::AcceptLoop() {
    const Clock::time_point end = Clock::now() + kLifetime;
    Sock listener = static_cast<Sock>(listener_);
    while (!stopping_ && Clock::now() < end) {
        // The short wait bounds how long a stop goes unnoticed; a blocking accept would hold up
        // the destructor until another client came.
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
            // The index is taken and both lists are extended under one lock, so it is the
            // connection's position in each: the first gets 0. The request stays empty until Serve
            // has read it.
            index = static_cast<int>(requests_.size());
            requests_.emplace_back();
            accepted_.push_back(Clock::now());
        }
        changed_.notify_all();
        threads_.emplace_back(&FixtureServer::Serve, this, static_cast<uintptr_t>(s), index);
    }
    // Running out of time also sets the flag, which ends the scripts still being played.
    stopping_ = true;
}

void FixtureServer::Serve(uintptr_t socket, int index) {
    const Clock::time_point end = Clock::now() + kLifetime;
    Sock s = static_cast<Sock>(socket);
    // The request, up to its empty line.
    std::string request;
    // A request may arrive in pieces, so the search covers everything received so far and finds an
    // empty line split between two reads.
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
        // Zero means the client closed its side; a negative result is an error or the receive
        // limit. Whatever arrived before is kept.
        if (n <= 0) {
            break;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Reached by index under the lock, because the accept thread may extend the vector and
        // move its elements meanwhile. An unfinished or empty request is stored too, and
        // Requests() leaves out the empty ones.
        requests_[static_cast<size_t>(index)] = request;
    }
    changed_.notify_all();
    bool open = true;
    // The callback runs on this connection's thread, so calls for different connections may
    // overlap. It is also asked for a script when the client sent no request.
    for (const ScriptStep& step : scripts_(index)) {
        if (!open || stopping_) {
            break;
        }
        if (step.kind == ScriptStep::Send) {
            // Repeating one block lets a script send a long body without holding it in memory:
            // 1,000 times 1 KB needs just the 1 KB. A failed send or a stop ends the repeats
            // early.
            for (int i = 0; i < step.repeat && open && !stopping_; ++i) {
                open = SendAll(s, step.bytes);
            }
        } else if (step.kind == ScriptStep::Wait) {
            // This sleep does not look at the stop flag, so the destructor waits for the rest of
            // it.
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
                    // Bytes that arrive during a stall are read and dropped. Left in place they
                    // would keep the socket readable and hide the client's close, which shows as a
                    // result of 0.
                    if (recv(s, buf, sizeof buf, 0) <= 0) {
                        break;
                    }
                }
            }
            // A stall is final: steps after it are not played.
            open = false;
        } else {
            break;
        }
    }
    CloseSock(s);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Counted after the socket is closed, so a test woken by WaitForClosed knows that the
        // server's end is gone.
        ++closed_;
    }
    changed_.notify_all();
}

int FixtureServer::Connections() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(requests_.size());
}

int FixtureServer::Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [](const std::string& r) { return !r.empty(); }));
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

std::vector<Clock::time_point> FixtureServer::AcceptTimes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
}

bool FixtureServer::WaitForConnections(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked before sleeping, so connections accepted before the call count. The
    // result is false if the time runs out first.
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return static_cast<int>(requests_.size()) >= n; });
}

bool FixtureServer::WaitForClosed(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return closed_ >= n; });
}

SilentListener::SilentListener(const char* address, uint16_t port) {
    Sock s = Bind(address, &port);
    if (IsBad(s)) {
        return;
    }
    listener_ = static_cast<uintptr_t>(s);
    // A backlog of 0 asks for the shortest queue, but systems differ in how many connections they
    // still take, so the loop below finds the limit by trying.
    listen(s, 0);
    // Connections of our own fill the queue; once one is not answered within a moment, the
    // queue is full and the listener silent.
    sockaddr_storage a;
    const SockLen len = MakeAddress(address, port, &a);
    for (int i = 0; i < 8 && !silent_; ++i) {
        Sock c = socket(a.ss_family, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
        u_long on = 1;
        ioctlsocket(c, FIONBIO, &on);
#else
        // Without non-blocking mode, connect would hang on the full queue for the system's own
        // time-out.
        fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
#endif
        connect(c, reinterpret_cast<sockaddr*>(&a), len);
        // Kept open until destruction, so that these connections go on holding their places in the
        // queue.
        fillers_.push_back(static_cast<uintptr_t>(c));
#ifdef _WIN32
        fd_set w;
        FD_ZERO(&w);
        FD_SET(c, &w);
        timeval tv{0, 300000};
        silent_ = select(0, nullptr, &w, nullptr, &tv) == 0;
#else
        pollfd p{c, POLLOUT, 0};
        // A time-out after 300 ms means that the attempt got no answer, which ends the loop. If
        // all eight attempts are answered, Silent() stays false.
        silent_ = poll(&p, 1, 300) == 0;
#endif
    }
}

SilentListener::~SilentListener() {
    stopping_ = true;
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (uintptr_t c : fillers_) {
        CloseSock(static_cast<Sock>(c));
    }
    if (listener_) {
        CloseSock(static_cast<Sock>(listener_));
    }
}

void SilentListener::Open() {
    // Does nothing if the address could not be bound or the accept thread was already started.
    if (!listener_ || acceptor_.joinable()) {
        return;
    }
    // The fillers that were taken into the queue are accepted here and not counted.
    acceptor_ = std::thread([this] {
        const Clock::time_point end = Clock::now() + kLifetime;
        Sock listener = static_cast<Sock>(listener_);
        const size_t queued = fillers_.size() - 1; // the last one was left unanswered
        size_t accepted = 0;
        while (!stopping_ && Clock::now() < end) {
            if (WaitReadable(listener, 20) <= 0) {
                continue;
            }
            Sock s = accept(listener, nullptr, nullptr);
            if (IsBad(s)) {
                continue;
            }
            CloseSock(s);
            // The filler left unanswered may still get in when its request is sent again, so it is
            // allowed for as well. With three fillers, two were queued, up to three accepts are
            // our own, and the fourth is the first one counted as late.
            if (++accepted > queued + 1) {
                ++late_;
            }
        }
    });
}

int SilentListener::LateConnections() const {
    return late_.load();
}

} // namespace tolvane::test

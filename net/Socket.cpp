/*
 * Keeps a TCP connection, optionally under TLS, on top of a process-wide count that starts the
 * socket library for the first socket and cleans it up after the last. A client takes a socket at
 * construction, and Connect resolves the name, gets a connected handle and, if secure, runs the
 * handshake on it. Sends and receives then go through the session or straight to the handle, each
 * bounded by the earlier of the per-call limit and the exchange deadline. Their results pass
 * through one place that records whether a failure was a timeout.
 */
#include "net/Socket.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "net/Connect.h"

namespace tolvane {

namespace {

std::mutex g_socketCountLock;
int32_t g_socketCount = 0;

void StopWinsock() {
    std::lock_guard<std::mutex> hold(g_socketCountLock);
    // Cleanup runs under the same lock as startup, so a socket being made on another thread cannot
    // start the library between the count reaching 0 and the cleanup.
    if (--g_socketCount == 0) {
        NetCleanup();
    }
}

} // namespace

int32_t SocketCount() {
    std::lock_guard<std::mutex> hold(g_socketCountLock);
    return g_socketCount;
}

void StartWinsock() {
    std::lock_guard<std::mutex> hold(g_socketCountLock);
    // The count rises only after a successful start, so a throw here leaves nothing to give back.
    if (g_socketCount == 0 && NetStartup() != 0) {
        throw SocketError("Could not start WSA");
    }
    ++g_socketCount;
}

Socket::Socket() {
    StartWinsock();
    // A failed construction gives its count back, so the library does not stay started.
    SocketHandle h = NetOpenTcp();
    if (h == kInvalidSocketHandle) {
        StopWinsock();
        throw SocketError("INVALID_SOCKET");
    }
    // The destructor does not run for an object whose constructor throws, so the handle and the
    // count are released by hand.
    try {
        RefCount = new int32_t(1);
    } catch (...) {
        NetClose(h);
        StopWinsock();
        throw;
    }
    Handle = h;
}

Socket::~Socket() {
    if (--*RefCount == 0) {
        Close();
        delete RefCount;
    }
    // Comes after Close, because the handle has to be closed while the library is still started.
    StopWinsock();
}

void Socket::Close() {
    if (IsOpen()) {
        NetClose(Handle);
        Handle = kInvalidSocketHandle;
    }
}

SocketClient::SocketClient(std::string host, int32_t port, bool secure)
    : HostName(std::move(host)), PortNumber(port), Secure(secure) {}

SocketClient::~SocketClient() {
    // Socket::Close is not virtual, so the base destructor would close the handle without ending
    // the TLS session.
    Close();
}

void SocketClient::Close() {
    if (tls_) {
        if (IsOpen()) {
            // Needs the handle still open, hence before Socket::Close.
            tls_->Shutdown(Waker);
        }
        tls_.reset();
    }
    Socket::Close();
}

NetDeadline SocketClient::WaitDeadline() const {
    // With a limit of 5000 ms and an exchange deadline 2 s away, the wait ends after 2 s.
    return timeLimitMs_ > 0 ? std::min(NetDeadlineIn(timeLimitMs_), exchangeDeadline_)
                            : exchangeDeadline_;
}

int SocketClient::Note(int result) {
    // A positive count leaves the flag alone; 0 or any other failure clears an earlier timeout.
    if (result <= 0) {
        timedOut_ = result == kNetTimedOut;
    }
    return result;
}

int SocketClient::Connect() {
    tlsFailure_ = TlsFailure::None;
    timedOut_ = false;
    // An exchange deadline does not outlive a reconnect, so it has to be set after Connect.
    exchangeDeadline_ = kNoDeadline;
    sent_ = 0;
    received_ = 0;
    // A TCP socket connects once; a new attempt gets the socket of whichever address answers.
    // The one made with the client, never connected, goes to the first attempt instead.
    OwnedSocket made(neverConnected_ && IsOpen() ? std::exchange(Handle, kInvalidSocketHandle)
                                                 : kInvalidSocketHandle);
    neverConnected_ = false;
    // By now an unused first socket has been moved out of Handle, so this closes only a connection
    // from an earlier attempt.
    Close();
    const NetDeadline deadline = timeLimitMs_ > 0 ? NetDeadlineIn(timeLimitMs_) : kNoDeadline;
    // 65616 becomes port 80.
    uint16_t port = static_cast<uint16_t>(static_cast<uint32_t>(PortNumber) & 0xFFFFu);
    SocketHandle connected = kInvalidSocketHandle;
    try {
        std::vector<NetAddress> addresses;
        // The lookup comes first: if it fails, Release is not reached and the unused socket stays
        // with its owner here.
        if (Note(NetResolve(HostName, &addresses, Waker, deadline)) != 0 ||
            Note(ConnectFirst(addresses, port, Waker, deadline, &connected, made.Release())) != 0) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    Handle = connected;
    if (!Secure) {
        return 0;
    }
    try {
        tls_.reset(new TlsSession);
    } catch (...) {
        Close();
        return -1;
    }
    const NetDeadline handshake = timeLimitMs_ > 0 ? NetDeadlineIn(timeLimitMs_) : kNoDeadline;
    int started = Note(tls_->Start(Handle, HostName, Waker, handshake));
    if (started != 0) {
        // Cancellation and timeout leave the reason at None. It is read before the session that
        // holds it is destroyed.
        if (started == kNetFailed) {
            tlsFailure_ = tls_->Failure();
        }
        tls_.reset(); // nothing more goes to a server that failed the check, not even an alert
        Close();
        return -1;
    }
    return 0;
}

int SocketClient::Send(const char* bytes, int count) {
    if (!IsOpen()) {
        return kNetFailed;
    }
    if (Secure && !tls_) {
        return kNetFailed;
    }
    const int n = Note(Secure ? tls_->Send(bytes, count, Waker, WaitDeadline())
                              : NetSend(Handle, bytes, count, Waker, WaitDeadline()));
    if (n > 0) {
        sent_ += static_cast<uint64_t>(n);
    }
    return n;
}

int SocketClient::Receive(char* buffer, int capacity, int* error) {
    return ReceiveSplit(buffer, capacity, nullptr, 0, error);
}

int SocketClient::ReceiveSplit(char* buffer, int capacity, char* more, int moreCapacity,
                               int* error) {
    if (!IsOpen() || (Secure && !tls_)) {
        *error = 0;
        return kNetFailed;
    }
    const int n = Note(Secure ? tls_->Receive(buffer, capacity, Waker, error, WaitDeadline())
                              : NetReceiveSplit(Handle, buffer, capacity, more, moreCapacity, Waker,
                                                error, WaitDeadline()));
    if (n > 0) {
        received_ += static_cast<uint64_t>(n);
    }
    return n;
}

bool SocketClient::StillIdle() {
    if (!IsOpen() || (Secure && !tls_) || sent_ > 0 || received_ > 0) {
        return false;
    }
    // A receive that gives up at once: anything read, the end or an error means it is done.
    char byte = 0;
    int error = 0;
    const NetDeadline now = NetClock::now();
    // Bypasses Note and passes no waker, so the probe changes neither the timeout flag nor the
    // byte counts. A byte it reads is dropped, so after false the stream may no longer be whole.
    const int n = Secure ? tls_->Receive(&byte, 1, nullptr, &error, now)
                         : NetReceive(Handle, &byte, 1, nullptr, &error, now);
    return n == kNetTimedOut;
}

int SendText(const std::string& text, Socket& socket, const NetWaker* waker) {
    if (!socket.IsOpen()) {
        return kNetFailed;
    }
    // Goes straight to the handle, so a client's byte count and time limits do not apply.
    return NetSend(socket.Handle, text.data(), static_cast<int>(text.size()), waker);
}

} // namespace tolvane

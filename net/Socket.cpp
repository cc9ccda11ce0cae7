#include "net/Socket.h"

#include <mutex>
#include <new>

namespace tolvane {

namespace {

std::mutex g_socketCountLock;
int32_t g_socketCount = 0;

void StopWinsock() {
    std::lock_guard<std::mutex> hold(g_socketCountLock);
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
    StopWinsock();
}

void Socket::Close() {
    if (IsOpen()) {
        NetClose(Handle);
        Handle = kInvalidSocketHandle;
    }
}

SocketClient::SocketClient(std::string host, int32_t port)
    : HostName(std::move(host)), PortNumber(port) {}

SocketClient::~SocketClient() = default;

int SocketClient::Connect() {
    if (used_ || !IsOpen()) {
        // A TCP socket connects once; a new attempt needs a new socket.
        Close();
        SocketHandle h = NetOpenTcp();
        if (h == kInvalidSocketHandle) {
            return -1;
        }
        Handle = h;
    }
    used_ = true;
    uint32_t address = 0;
    if (NetResolveIPv4(HostName, &address, Waker) != 0) {
        return -1;
    }
    uint16_t port = static_cast<uint16_t>(static_cast<uint32_t>(PortNumber) & 0xFFFFu);
    return NetConnect(Handle, address, port, Waker) == 0 ? 0 : -1;
}

int SendText(const std::string& text, Socket& socket, const NetWaker* waker) {
    if (!socket.IsOpen()) {
        return kNetFailed;
    }
    return NetSend(socket.Handle, text.data(), static_cast<int>(text.size()), waker);
}

} // namespace tolvane

// WinSock side of the socket seam (Windows build). A socket used with a waker has its network
// events selected into the waker's socket event (which also makes it non-blocking); every wait is
// then one WaitForMultipleObjects on that event and the wake event.
#include "net/NetApi.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <new>

#include "framework/ModuleThread.h"

namespace tolvane {

namespace {

HANDLE AsHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

SOCKET AsSocket(SocketHandle h) {
    return static_cast<SOCKET>(h);
}

} // namespace

NetWaker::NetWaker() {
    framework::UniqueHandle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    framework::UniqueHandle sock(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!wake || !sock) {
        throw std::bad_alloc();
    }
    wake_ = reinterpret_cast<uintptr_t>(wake.Release());
    socketEvent_ = reinterpret_cast<uintptr_t>(sock.Release());
}

NetWaker::~NetWaker() {
    CloseHandle(AsHandle(wake_));
    CloseHandle(AsHandle(socketEvent_));
}

void NetWaker::Signal() {
    SetEvent(AsHandle(wake_));
}

void NetWaker::Reset() {
    ResetEvent(AsHandle(wake_));
}

bool NetWaker::IsSignaled() const {
    return Wait(0);
}

bool NetWaker::Wait(int32_t timeoutMs) const {
    return WaitForSingleObject(AsHandle(wake_), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

int NetStartup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data);
}

void NetCleanup() {
    WSACleanup();
}

SocketHandle NetOpenTcp() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kInvalidSocketHandle : static_cast<SocketHandle>(s);
}

void NetClose(SocketHandle handle) {
    closesocket(AsSocket(handle));
}

namespace {

// Waits for one of `events` on a socket whose events go to the waker's socket event.
// Returns 0 when one of them came (its error code in *socketError), or a failure code.
int WaitSocketEvents(SocketHandle handle, long events, const NetWaker* waker, int* socketError) {
    for (;;) {
        HANDLE handles[2] = {AsHandle(waker->WakeHandle()), AsHandle(waker->SocketEventHandle())};
        DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) {
            return kNetCancelled;
        }
        if (r != WAIT_OBJECT_0 + 1) {
            return kNetFailed;
        }
        WSANETWORKEVENTS ne{};
        if (WSAEnumNetworkEvents(AsSocket(handle), handles[1], &ne) != 0) {
            *socketError = WSAGetLastError();
            return kNetFailed;
        }
        if (ne.lNetworkEvents & events) {
            *socketError = 0;
            if ((events & FD_CONNECT) && (ne.lNetworkEvents & FD_CONNECT)) {
                *socketError = ne.iErrorCode[FD_CONNECT_BIT];
            }
            return 0;
        }
        // A close while waiting to send or receive: the next call reports it.
        if (ne.lNetworkEvents & FD_CLOSE) {
            *socketError = 0;
            return 0;
        }
    }
}

// Waits for a blocking-mode socket that still said WSAEWOULDBLOCK (no waker given).
int SelectSocket(SocketHandle handle, bool forWrite) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(AsSocket(handle), &set);
    int r = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, nullptr);
    return r > 0 ? 0 : kNetFailed;
}

} // namespace

bool NetStartThread(std::function<void()> body) {
    // A thread that ends late (a slow lookup) may outlive the control: it keeps the module's code
    // loaded.
    try {
        return static_cast<bool>(framework::StartModuleThread([body = std::move(body)] {
            body();
            return 0u;
        }));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int NetConnect(SocketHandle handle, uint32_t address, uint16_t port, const NetWaker* waker) {
    if (waker && WSAEventSelect(AsSocket(handle), AsHandle(waker->SocketEventHandle()),
                                FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        return kNetFailed;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (connect(AsSocket(handle), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        return 0;
    }
    if (!waker || WSAGetLastError() != WSAEWOULDBLOCK) {
        return kNetFailed;
    }
    int socketError = 0;
    int w = WaitSocketEvents(handle, FD_CONNECT, waker, &socketError);
    if (w != 0) {
        return w;
    }
    return socketError == 0 ? 0 : kNetFailed;
}

int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker) {
    int sent = 0;
    while (sent < count) {
        int n = send(AsSocket(handle), bytes + sent, count - sent, 0);
        if (n != SOCKET_ERROR) {
            sent += n;
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return kNetFailed;
        }
        int socketError = 0;
        int w = waker ? WaitSocketEvents(handle, FD_WRITE, waker, &socketError)
                      : SelectSocket(handle, true);
        if (w != 0) {
            return w;
        }
    }
    return sent;
}

int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error) {
    for (;;) {
        int n = recv(AsSocket(handle), buffer, capacity, 0);
        if (n != SOCKET_ERROR) {
            return n;
        }
        int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            *error = code;
            return kNetFailed;
        }
        int socketError = 0;
        int w = waker ? WaitSocketEvents(handle, FD_READ | FD_CLOSE, waker, &socketError)
                      : SelectSocket(handle, false);
        if (w == kNetFailed) {
            *error = socketError ? socketError : WSAGetLastError();
        }
        if (w != 0) {
            return w;
        }
    }
}

} // namespace tolvane

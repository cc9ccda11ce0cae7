// WinSock side of the socket seam (Windows build). A socket used with a waker has its network
// events selected into the waker's socket event (which also makes it non-blocking); every wait is
// then one WaitForMultipleObjects on that event and the wake event.
#include "net/NetApi.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "framework/ModuleThread.h"
#include "net/NetSockaddr.h"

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

// The flag is raised before the event and lowered after it, so a reader of the flag alone never
// misses a raised event.
void NetWaker::Signal() {
    PSRWLOCK guard = reinterpret_cast<PSRWLOCK>(&guard_);
    AcquireSRWLockExclusive(guard);
    raised_.store(true, std::memory_order_release);
    SetEvent(AsHandle(wake_));
    ReleaseSRWLockExclusive(guard);
}

void NetWaker::Reset() {
    PSRWLOCK guard = reinterpret_cast<PSRWLOCK>(&guard_);
    AcquireSRWLockExclusive(guard);
    ResetEvent(AsHandle(wake_));
    raised_.store(false, std::memory_order_release);
    ReleaseSRWLockExclusive(guard);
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

SocketHandle NetOpenTcp(int family) {
    SOCKET s = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kInvalidSocketHandle : static_cast<SocketHandle>(s);
}

void NetClose(SocketHandle handle) {
    closesocket(AsSocket(handle));
}

namespace {

DWORD WaitMs(NetDeadline deadline) {
    const int32_t ms = NetMsUntil(deadline);
    return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
}

// Waits for one of `events` on a socket whose events go to the waker's socket event.
// Returns 0 when one of them came (its error code in *socketError), or a failure code.
int WaitSocketEvents(SocketHandle handle, long events, const NetWaker* waker, int* socketError,
                     NetDeadline deadline) {
    for (;;) {
        HANDLE handles[2] = {AsHandle(waker->WakeHandle()), AsHandle(waker->SocketEventHandle())};
        DWORD r = WaitForMultipleObjects(2, handles, FALSE, WaitMs(deadline));
        if (r == WAIT_OBJECT_0) {
            return kNetCancelled;
        }
        if (r == WAIT_TIMEOUT) {
            if (NetClock::now() < deadline) {
                continue; // woke a little early
            }
            return kNetTimedOut;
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

// Waits for a socket without a waker that said WSAEWOULDBLOCK.
int SelectSocket(SocketHandle handle, bool forWrite, NetDeadline deadline) {
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(AsSocket(handle), &set);
        const int32_t ms = NetMsUntil(deadline);
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        int r = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr,
                       ms < 0 ? nullptr : &limit);
        if (r == 0 && NetClock::now() < deadline) {
            continue;
        }
        return r > 0 ? 0 : r == 0 ? kNetTimedOut : kNetFailed;
    }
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

// Each attempt's connect event goes to an event of its own, so one wait sees them all; the socket
// that connects is handed over with its events selected into the waker's socket event, as the
// sends and receives expect (or, without a waker, back in blocking mode). One attempt at a time
// selects into the waker's socket event from the start, so the usual single attempt makes, moves
// and closes no event (three server round trips under Wine).
struct NetConnectSet::Attempts {
    struct Attempt {
        SOCKET socket;
        HANDLE event;
        bool shared; // the event is the waker's socket event, not the attempt's own
    };
    std::vector<Attempt> list;

    bool SharedInUse() const {
        return std::any_of(list.begin(), list.end(), [](const Attempt& a) { return a.shared; });
    }
    static void Close(const Attempt& a) {
        closesocket(a.socket);
        if (a.event && !a.shared) {
            CloseHandle(a.event);
        }
    }
    void Drop(size_t i) {
        Close(list[i]);
        list.erase(list.begin() + static_cast<long>(i));
    }
};

// The events a connected socket's waits take.
constexpr long kConnectedEvents = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;

// The waits take the wake event and one event per attempt.
constexpr size_t kMostAttempts = MAXIMUM_WAIT_OBJECTS - 1;

NetConnectSet::NetConnectSet(const NetWaker* waker) : attempts_(new Attempts), waker_(waker) {}

NetConnectSet::~NetConnectSet() {
    while (!attempts_->list.empty()) {
        attempts_->Drop(attempts_->list.size() - 1);
    }
}

int NetConnectSet::InFlight() const {
    return static_cast<int>(attempts_->list.size());
}

bool NetConnectSet::Start(const NetAddress& address, uint16_t port, SocketHandle made) {
    sockaddr_storage to{};
    const int length = FillSockaddr(address, port, &to, sizeof to);
    if (length <= 0 || attempts_->list.size() >= kMostAttempts) {
        if (made != kInvalidSocketHandle) {
            NetClose(made);
        }
        return false;
    }
    SocketHandle handle = made != kInvalidSocketHandle ? made : NetOpenTcp(address.family);
    if (handle == kInvalidSocketHandle) {
        return false;
    }
    const bool shared = waker_ && !attempts_->SharedInUse();
    Attempts::Attempt attempt{AsSocket(handle),
                              shared ? AsHandle(waker_->SocketEventHandle())
                                     : CreateEventW(nullptr, TRUE, FALSE, nullptr),
                              shared};
    if (!attempt.event ||
        WSAEventSelect(attempt.socket, attempt.event, shared ? kConnectedEvents : FD_CONNECT) !=
            0 ||
        (connect(attempt.socket, reinterpret_cast<sockaddr*>(&to), length) != 0 &&
         WSAGetLastError() != WSAEWOULDBLOCK)) {
        Attempts::Close(attempt);
        return false;
    }
    try {
        attempts_->list.push_back(attempt);
    } catch (const std::bad_alloc&) {
        Attempts::Close(attempt);
        return false;
    }
    return true;
}

int NetConnectSet::Wait(NetDeadline until, SocketHandle* connected) {
    auto& list = attempts_->list;
    if (list.empty()) {
        return kNetFailed;
    }
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    if (waker_) {
        handles[count++] = AsHandle(waker_->WakeHandle());
    }
    const DWORD first = count;
    for (const auto& a : list) {
        handles[count++] = a.event;
    }
    for (;;) {
        DWORD r = WaitForMultipleObjects(count, handles, FALSE, WaitMs(until));
        if (waker_ && r == WAIT_OBJECT_0) {
            return kNetCancelled;
        }
        if (r == WAIT_TIMEOUT) {
            if (NetClock::now() < until) {
                continue;
            }
            return kNetTimedOut;
        }
        if (r < WAIT_OBJECT_0 + first || r >= WAIT_OBJECT_0 + count) {
            return kNetFailed;
        }
        const size_t i = r - WAIT_OBJECT_0 - first;
        WSANETWORKEVENTS ne{};
        if (WSAEnumNetworkEvents(list[i].socket, list[i].event, &ne) != 0) {
            attempts_->Drop(i);
            return kNetFailed;
        }
        if (!(ne.lNetworkEvents & FD_CONNECT)) {
            continue;
        }
        if (ne.iErrorCode[FD_CONNECT_BIT] != 0) {
            attempts_->Drop(i);
            return kNetFailed;
        }
        const SOCKET s = list[i].socket;
        u_long blocking = 0;
        if (!list[i].shared &&
            (waker_
                 ? WSAEventSelect(s, AsHandle(waker_->SocketEventHandle()), kConnectedEvents) != 0
                 : WSAEventSelect(s, nullptr, 0) != 0 || ioctlsocket(s, FIONBIO, &blocking) != 0)) {
            attempts_->Drop(i);
            return kNetFailed;
        }
        if (!list[i].shared) {
            CloseHandle(list[i].event);
        }
        list.erase(list.begin() + static_cast<long>(i));
        *connected = static_cast<SocketHandle>(s);
        return 0;
    }
}

int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker,
            NetDeadline deadline) {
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
        int w = waker ? WaitSocketEvents(handle, FD_WRITE, waker, &socketError, deadline)
                      : SelectSocket(handle, true, deadline);
        if (w != 0) {
            return w;
        }
    }
    return sent;
}

int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error,
               NetDeadline deadline) {
    return NetReceiveSplit(handle, buffer, capacity, nullptr, 0, waker, error, deadline);
}

int NetReceiveSplit(SocketHandle handle, char* buffer, int capacity, char* more, int moreCapacity,
                    const NetWaker* waker, int* error, NetDeadline deadline) {
    WSABUF buffers[2] = {{static_cast<u_long>(capacity), buffer},
                         {static_cast<u_long>(moreCapacity), more}};
    const DWORD count = more && moreCapacity > 0 ? 2 : 1;
    for (;;) {
        DWORD received = 0;
        DWORD flags = 0;
        if (WSARecv(AsSocket(handle), buffers, count, &received, &flags, nullptr, nullptr) == 0) {
            return static_cast<int>(received);
        }
        int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            *error = code;
            return kNetFailed;
        }
        int socketError = 0;
        int w = waker ? WaitSocketEvents(handle, FD_READ | FD_CLOSE, waker, &socketError, deadline)
                      : SelectSocket(handle, false, deadline);
        if (w == kNetFailed) {
            *error = socketError ? socketError : WSAGetLastError();
        }
        if (w != 0) {
            return w;
        }
    }
}

} // namespace tolvane

// The one seam between the socket layer and the operating system's sockets: WinSock in the
// Windows build, POSIX sockets in the native build. Portable: no Windows headers.
//
// Every wait of these calls (connect, send, receive, a name lookup) can be ended at once by a
// NetWaker, so a worker blocked on a stalled server still obeys its commands, and gives up at
// its deadline, so a silent server is not waited for for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocketHandle = ~SocketHandle(0);

// A manual-reset signal that one thread raises to end another thread's network waits.
//
// Beside the system object it keeps a flag in memory, so IsSignaled costs no system call: the
// worker asks before every receive, and under Wine each ask of the object was a round trip to the
// Wine server. Signal and Reset change the two together under a lock, so the flag never says "not
// raised" while the object is raised, nor the other way round once either call has returned.
class NetWaker {
public:
    NetWaker(); // throws std::bad_alloc when the system objects cannot be made
    ~NetWaker();
    NetWaker(const NetWaker&) = delete;
    NetWaker& operator=(const NetWaker&) = delete;

    void Signal();
    void Reset();
    bool IsSignaled() const { return raised_.load(std::memory_order_acquire); }
    // Waits up to timeoutMs for the signal; true when it is raised.
    bool Wait(int32_t timeoutMs) const;

    // Platform objects, for the socket calls only: the wake handle, and on Windows the event that
    // the socket's network events are selected into.
    uintptr_t WakeHandle() const { return wake_; }
    uintptr_t SocketEventHandle() const { return socketEvent_; }

    // Unique in the process and never given again, unlike the object's address, which a later
    // waker may get while a lookup this one asked for still runs.
    uint64_t Id() const { return id_; }

private:
    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }

    uintptr_t wake_ = 0;
    uintptr_t socketEvent_ = 0;
    std::atomic<bool> raised_{false};
    // Held by Signal and Reset: on Windows the system's slim lock (SRWLOCK_INIT is null), which
    // costs no system call while nobody else holds it; natively a mutex of the waker's own.
    void* guard_ = nullptr;
    const uint64_t id_ = NextId();
};

// Result codes of the calls below.
constexpr int kNetFailed = -1;    // the system reported an error (its code in *error)
constexpr int kNetCancelled = -2; // the waker was raised
constexpr int kNetTimedOut = -3;  // the wait's deadline passed

// When a wait gives up: a point of the steady clock, or kNoDeadline for never.
using NetClock = std::chrono::steady_clock;
using NetDeadline = NetClock::time_point;
constexpr NetDeadline kNoDeadline = NetDeadline::max();
inline NetDeadline NetDeadlineIn(int32_t ms) {
    return NetClock::now() + std::chrono::milliseconds(ms);
}
// Milliseconds left until the deadline, rounded up (-1 for never, 0 once it has passed).
int32_t NetMsUntil(NetDeadline deadline);

// One address of a host, IPv4 or IPv6, its bytes in network order.
struct NetAddress {
    int family = 4; // 4 or 6
    uint8_t bytes[16] = {};
    uint32_t scope = 0; // IPv6 scope id (a link-local address's interface)
};
// The IPv4 address held as a number in network order (0x0100007F: 127.0.0.1).
NetAddress NetIPv4(uint32_t networkOrder);

// Starts and ends the module's use of the socket library (WSAStartup version 2.0 / WSACleanup);
// on POSIX nothing is needed. NetStartup returns 0 on success.
int NetStartup();
void NetCleanup();

// A new TCP socket of the family (4 or 6), or kInvalidSocketHandle.
SocketHandle NetOpenTcp(int family = 4);
void NetClose(SocketHandle handle);

// A socket held until it is handed on (Release), closed if it never is.
class OwnedSocket {
public:
    explicit OwnedSocket(SocketHandle handle = kInvalidSocketHandle) : handle_(handle) {}
    ~OwnedSocket() {
        if (handle_ != kInvalidSocketHandle) {
            NetClose(handle_);
        }
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    SocketHandle Release() {
        const SocketHandle handle = handle_;
        handle_ = kInvalidSocketHandle;
        return handle;
    }

private:
    SocketHandle handle_;
};

// Resolves a host name or a literal address (dotted IPv4, or IPv6) to its addresses, in the order
// the system gives them. Returns 0 (at least one address), kNetFailed, kNetCancelled or
// kNetTimedOut. A literal address never waits; a name goes through the bounded lookups of
// net/NameLookup.h.
int NetResolve(const std::string& host, std::vector<NetAddress>* addresses, const NetWaker* waker,
               NetDeadline deadline = kNoDeadline);

// What the lookups need of the system. True with *address when host is a literal address.
bool NetParseAddress(const std::string& host, NetAddress* address);
// The system resolver's TCP addresses of host (IPv4 and IPv6, in its order), blocking: 0 with at
// least one address, or kNetFailed.
int NetLookupAddresses(const std::string& host, std::vector<NetAddress>* addresses);
// Starts body on a thread of its own (a name lookup, a frame decoder), which keeps the module's
// code loaded while it runs; false when no thread could be made.
bool NetStartThread(std::function<void()> body);

// Connection attempts in flight side by side, each on a socket of its own (net/Connect.h races a
// name's addresses with it). The waker ends a wait; the set closes every socket it still holds.
class NetConnectSet {
public:
    explicit NetConnectSet(const NetWaker* waker);
    ~NetConnectSet();
    NetConnectSet(const NetConnectSet&) = delete;
    NetConnectSet& operator=(const NetConnectSet&) = delete;

    // Starts connecting to address:port: false when that failed at once (nothing stays in flight).
    // `made`, when valid, is a socket of the address's family from NetOpenTcp that was never
    // connected, used instead of a new one; it is the set's from the call on, failed or not.
    bool Start(const NetAddress& address, uint16_t port, SocketHandle made = kInvalidSocketHandle);
    // Attempts started and not yet finished.
    int InFlight() const;
    // Waits until an attempt finishes, the waker is raised or until passes: 0 when one connected
    // (*connected: its socket, now the caller's, ready for NetSend and NetReceive with the same
    // waker), kNetFailed when one failed (it is closed), kNetCancelled or kNetTimedOut.
    int Wait(NetDeadline until, SocketHandle* connected);

private:
    struct Attempts;
    std::unique_ptr<Attempts> attempts_;
    const NetWaker* waker_;
};

// Sends all bytes unless the connection fails. Returns the count sent, kNetFailed, kNetCancelled
// or kNetTimedOut (no room to send until the deadline).
int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker,
            NetDeadline deadline = kNoDeadline);

// One receive of at most capacity bytes: the count received, 0 when the peer closed the
// connection, kNetFailed (system error code in *error), kNetCancelled, or kNetTimedOut when no
// byte came before the deadline.
int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error,
               NetDeadline deadline = kNoDeadline);
// The same receive, its bytes beyond `capacity` going on into `more` (up to moreCapacity of
// them): the count over both. One system call takes a body's last bytes and what follows them.
int NetReceiveSplit(SocketHandle handle, char* buffer, int capacity, char* more, int moreCapacity,
                    const NetWaker* waker, int* error, NetDeadline deadline = kNoDeadline);

} // namespace tolvane

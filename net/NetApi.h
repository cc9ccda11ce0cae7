// The one seam between the socket layer and the operating system's sockets: WinSock in the
// Windows build, POSIX sockets in the native build. Portable: no Windows headers.
//
// Every wait of these calls (connect, send, receive, a name lookup) can be ended at once by a
// NetWaker, so a worker blocked on a stalled server still obeys its commands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocketHandle = ~SocketHandle(0);

// A manual-reset signal that one thread raises to end another thread's network waits.
class NetWaker {
public:
    NetWaker(); // throws std::bad_alloc when the system objects cannot be made
    ~NetWaker();
    NetWaker(const NetWaker&) = delete;
    NetWaker& operator=(const NetWaker&) = delete;

    void Signal();
    void Reset();
    bool IsSignaled() const;
    // Waits up to timeoutMs for the signal; true when it is raised.
    bool Wait(int32_t timeoutMs) const;

    // Platform objects, for the socket calls only: the wake handle, and on Windows the event that
    // the socket's network events are selected into.
    uintptr_t WakeHandle() const { return wake_; }
    uintptr_t SocketEventHandle() const { return socketEvent_; }

private:
    uintptr_t wake_ = 0;
    uintptr_t socketEvent_ = 0;
};

// Result codes of the calls below.
constexpr int kNetFailed = -1;    // the system reported an error (its code in *error)
constexpr int kNetCancelled = -2; // the waker was raised

// Starts and ends the module's use of the socket library (WSAStartup version 2.0 / WSACleanup);
// on POSIX nothing is needed. NetStartup returns 0 on success.
int NetStartup();
void NetCleanup();

// A new TCP socket, or kInvalidSocketHandle.
SocketHandle NetOpenTcp();
void NetClose(SocketHandle handle);

// Resolves a host name or dotted IPv4 address to its first IPv4 address (network byte order).
// Returns 0, kNetFailed, or kNetCancelled. A literal address never waits; a name goes through the
// bounded lookups of net/NameLookup.h.
int NetResolveIPv4(const std::string& host, uint32_t* address, const NetWaker* waker);

// What the lookups need of the system. True with *address when host is a dotted IPv4 address.
bool NetParseIPv4(const std::string& host, uint32_t* address);
// The system resolver's first IPv4 address of host, blocking: 0 or kNetFailed.
int NetLookupIPv4(const std::string& host, uint32_t* address);
// Starts body on a thread of its own (a name lookup, a frame decoder), which keeps the module's
// code loaded while it runs; false when no thread could be made.
bool NetStartThread(std::function<void()> body);

// Connects to address:port. Returns 0, kNetFailed or kNetCancelled.
int NetConnect(SocketHandle handle, uint32_t address, uint16_t port, const NetWaker* waker);

// Sends all bytes unless the connection fails. Returns the count sent, kNetFailed or kNetCancelled.
int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker);

// One receive of at most capacity bytes: the count received, 0 when the peer closed the
// connection, kNetFailed (system error code in *error) or kNetCancelled.
int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error);

} // namespace tolvane

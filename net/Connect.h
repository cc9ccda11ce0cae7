// Connecting to a name with several addresses, as RFC 8305 does: the addresses are tried in the
// order the system gives them, the next one started when the one before has not connected within
// kNextAddressDelayMs (at once when it failed), the attempts running side by side; the first to
// connect is used and the others are closed. When every address has been started and none has
// connected for kNextRoundMs, they are started again on fresh sockets beside the first ones, so a
// link that comes back is found within a second rather than at the system's next retransmission
// (after 1, 3, 7 s). Portable: the sockets are in the seam's connect set.
#pragma once

#include <cstdint>
#include <vector>

#include "net/NetApi.h"

namespace tolvane {

constexpr int32_t kNextAddressDelayMs = 250;
constexpr int32_t kNextRoundMs = 1000;
// Attempts in flight at most (the Windows wait takes 63 events beside the waker).
constexpr int kMostConnectAttempts = 24;

// Returns 0 with the connected socket in *connected (the caller's), kNetFailed when every
// address failed, kNetCancelled when the waker was raised, or kNetTimedOut when none connected
// before the deadline. `made`, when valid, is an IPv4 socket from NetOpenTcp that was never
// connected: the first IPv4 attempt uses it (a socket less to make, which under Wine costs about
// as much as the connect's wait on loopback); it is closed if no attempt does.
int ConnectFirst(const std::vector<NetAddress>& addresses, uint16_t port, const NetWaker* waker,
                 NetDeadline deadline, SocketHandle* connected,
                 SocketHandle made = kInvalidSocketHandle);

} // namespace tolvane

// Connecting to a name with several addresses, as RFC 8305 does: the addresses are tried in the
// order the system gives them, the next one started when the one before has not connected within
// kNextAddressDelayMs (at once when it failed), the attempts running side by side; the first to
// connect is used and the others are closed. Portable: the sockets are in the seam's connect set.
#pragma once

#include <cstdint>
#include <vector>

#include "net/NetApi.h"

namespace tolvane {

constexpr int32_t kNextAddressDelayMs = 250;

// Returns 0 with the connected socket in *connected (the caller's), kNetFailed when every
// address failed, kNetCancelled when the waker was raised, or kNetTimedOut when none connected
// before the deadline.
int ConnectFirst(const std::vector<NetAddress>& addresses, uint16_t port, const NetWaker* waker,
                 NetDeadline deadline, SocketHandle* connected);

} // namespace tolvane

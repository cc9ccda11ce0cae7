#include "net/Connect.h"

#include <algorithm>

namespace tolvane {

int ConnectFirst(const std::vector<NetAddress>& addresses, uint16_t port, const NetWaker* waker,
                 NetDeadline deadline, SocketHandle* connected) {
    NetConnectSet attempts(waker);
    size_t next = 0;
    NetDeadline nextStart = NetClock::now();
    for (;;) {
        if (waker && waker->IsSignaled()) {
            return kNetCancelled;
        }
        const NetDeadline now = NetClock::now();
        if (now >= deadline) {
            return kNetTimedOut;
        }
        if (next < addresses.size() && (attempts.InFlight() == 0 || now >= nextStart)) {
            // One that fails at once hands over to the next at once.
            nextStart = attempts.Start(addresses[next++], port)
                            ? now + std::chrono::milliseconds(kNextAddressDelayMs)
                            : now;
            continue;
        }
        if (attempts.InFlight() == 0) {
            return kNetFailed;
        }
        const NetDeadline until =
            next < addresses.size() ? std::min(nextStart, deadline) : deadline;
        const int inFlight = attempts.InFlight();
        const int r = attempts.Wait(until, connected);
        if (r == 0 || r == kNetCancelled) {
            return r;
        }
        if (r == kNetFailed) {
            if (attempts.InFlight() == inFlight) {
                return kNetFailed; // the wait itself failed
            }
            nextStart = NetClock::now();
        }
    }
}

} // namespace tolvane

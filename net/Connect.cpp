#include "net/Connect.h"

#include <algorithm>

namespace tolvane {

int ConnectFirst(const std::vector<NetAddress>& addresses, uint16_t port, const NetWaker* waker,
                 NetDeadline deadline, SocketHandle* connected, SocketHandle made) {
    // Closed on every return that did not hand it to an attempt.
    OwnedSocket unused(made);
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
        const bool roomForRound =
            attempts.InFlight() + static_cast<int>(addresses.size()) <= kMostConnectAttempts;
        if (next == addresses.size() && attempts.InFlight() > 0 && now >= nextStart &&
            roomForRound) {
            next = 0; // another round beside the attempts still in flight
        }
        if (next < addresses.size() && (attempts.InFlight() == 0 || now >= nextStart)) {
            // One that fails at once hands over to the next at once.
            const NetAddress& address = addresses[next++];
            const bool started = attempts.Start(
                address, port, address.family == 4 ? unused.Release() : kInvalidSocketHandle);
            const int32_t wait = next == addresses.size() ? kNextRoundMs : kNextAddressDelayMs;
            nextStart = started ? now + std::chrono::milliseconds(wait) : now;
            continue;
        }
        if (attempts.InFlight() == 0) {
            return kNetFailed;
        }
        const NetDeadline until =
            next < addresses.size() || roomForRound ? std::min(nextStart, deadline) : deadline;
        const int inFlight = attempts.InFlight();
        const int r = attempts.Wait(until, connected);
        if (r == 0 || r == kNetCancelled) {
            return r;
        }
        if (r == kNetFailed) {
            if (attempts.InFlight() == inFlight) {
                return kNetFailed; // the wait itself failed
            }
            if (next < addresses.size()) {
                nextStart = NetClock::now(); // the next address at once; a new round waits
            }
        }
    }
}

} // namespace tolvane

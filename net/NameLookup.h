// Name lookups of the socket layer, bounded. A lookup runs on a thread of its own so that a
// command can end the wait for it at once; the thread then finishes alone. Without bounds a page
// that plays and stops against a name that never resolves would leave a thread behind per try.
// So: a request for a name that is being looked up joins that lookup; a finished lookup answers
// the same name for a short while; one control (its waker) has at most one lookup thread at a
// time, and the process at most kMaxLookupThreads. Portable: the system's resolver and the
// thread start are in the socket seam (net/NetApi.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/NetApi.h"

namespace tolvane {

constexpr int kMaxLookupThreads = 8;
// How long a finished lookup answers its name again, success or failure.
constexpr int32_t kLookupCacheMs = 2000;

// Resolves a name (not a literal address) to its addresses, in the system's order, through the
// bounded lookup threads. The waker also stands for the control asking: one control, one lookup
// thread. A request that must wait (for the control's lookup of another name, or for a free
// thread) waits as cancellably as the lookup itself, and no longer than the deadline. Returns 0,
// kNetFailed, kNetCancelled or kNetTimedOut.
int ResolveName(const std::string& host, std::vector<NetAddress>* addresses, const NetWaker* waker,
                NetDeadline deadline = kNoDeadline);

// Lookup threads running now in the process.
int RunningLookupThreads();

// Tests put a resolver of their own in place of the system's (null: the system's again), and
// forget every finished lookup.
using NameResolver = int (*)(const std::string& host, std::vector<NetAddress>* addresses);
void SetNameResolverForTesting(NameResolver resolver);
void ForgetFinishedLookups();

} // namespace tolvane

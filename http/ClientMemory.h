// What one control keeps across its connections for as long as it lives, shared by the clients
// its worker makes (and by a worker left behind by a window made again): which login each server
// asked for, the budget of connection attempts, and what became of its spare connections. Portable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "http/DigestAuth.h"
#include "net/NetApi.h"

namespace tolvane {

enum class LoginScheme : int32_t { None, Basic, Digest };

// The login of one server (host and port: its protection space, RFC 7617 and 7616), sent with
// the next requests without waiting for a new 401; for Digest with the challenge last answered,
// whose nonce count goes on.
struct ServerLogin {
    LoginScheme Scheme = LoginScheme::None;
    DigestChallenge Digest;
};

class LoginMemory {
public:
    ServerLogin Recall(const std::string& host, int32_t port) const;
    void Remember(const std::string& host, int32_t port, const ServerLogin& login);

private:
    static constexpr size_t kMostServers = 16; // a control names one; the bound is for safety
    mutable std::mutex lock_;
    std::map<std::string, ServerLogin> logins_; // by "host:port"
};

// At most kAttempts connection attempts in any kWindow, however often the page asks: a page
// cannot make the control scan a network or flood a server.
class ConnectBudget {
public:
    static constexpr int kAttempts = 4;
    static constexpr std::chrono::milliseconds kWindow{1000};

    // Waits until an attempt is within the budget and counts it: true; false, with nothing
    // counted, when waker was raised first (a command is pending: the newest one will ask).
    bool TakeTurn(const NetWaker* waker);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex lock_;
    std::deque<Clock::time_point> taken_; // the last kAttempts attempts, oldest first
};

// What became of the connections made ahead of their request (http/SpareConnection.h), for
// tests and benchmarks.
struct SpareCounts {
    std::atomic<uint32_t> Made{0};        // connected and held
    std::atomic<uint32_t> Used{0};        // found idle and open, and given a request
    std::atomic<uint32_t> FoundClosed{0}; // the server had closed it by the time it was wanted
    std::atomic<uint32_t> Retried{0};     // its request failed before any answer: asked again
};

struct ClientMemory {
    LoginMemory Logins;
    ConnectBudget Budget;
    SpareCounts Spares;
};

} // namespace tolvane

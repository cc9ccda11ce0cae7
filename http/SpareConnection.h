// One connection to the server made ahead of its request, so that the next request only sends
// and reads: the client made, TCP connected and, for a secure one, the TLS handshake done. It is
// made in the worker's idle time and held for one purpose, named by a key (the server, the login
// cookie, the event); at most one per worker. Servers drop connections that bring no request
// (after 10 s to minutes), so it is given up well before that, and looked at before it is used.
// Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/ClientMemory.h"
#include "net/NetApi.h"

namespace tolvane {

class SocketClient;

// How long a spare connection is held without a request: well under the shortest idle limit of
// the usual servers (Apache's request read timeout 20 s, nginx's client header timeout 60 s, the
// sample recording server's 10 s), and long enough for the steps of someone reading frames.
constexpr int32_t kSpareIdleMs = 5000;

class SpareConnection {
public:
    SpareConnection();
    ~SpareConnection();
    SpareConnection(const SpareConnection&) = delete;
    SpareConnection& operator=(const SpareConnection&) = delete;

    // Holds a connection for `key` to host:port (TLS for secure, the certificate checked), made
    // now within the control's connection budget: true when one is held. One already held for
    // the key is kept; one for another key is closed first. A raised waker ends the making (and
    // nothing is held). idleMs: how long it is held (0: kSpareIdleMs).
    bool Make(const std::string& key, const std::string& host, int32_t port, bool secure,
              const NetWaker* waker, int32_t timeLimitMs, std::shared_ptr<ClientMemory> memory,
              int32_t idleMs = 0);
    // The connection held for `key`, now the caller's, when it is still idle and open within its
    // time; otherwise null, and whatever was held is closed.
    std::unique_ptr<SocketClient> Take(const std::string& key);
    // Closes the one held, if any.
    void Drop();

    bool Held() const { return connection_ != nullptr; }
    // When the one held is dropped for being idle.
    NetDeadline Expiry() const { return expiry_; }

private:
    std::unique_ptr<SocketClient> connection_;
    std::string key_;
    NetDeadline expiry_ = kNoDeadline;
    std::shared_ptr<ClientMemory> memory_; // the control's, for its counts
};

} // namespace tolvane

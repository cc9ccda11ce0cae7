// A scripted server for tests: listens on 127.0.0.1 (or another loopback address, IPv6 ::1
// included) on a port the system picks, reads each connection's request up to its empty line,
// then plays that connection's script of exact byte sequences. It stops by itself when destroyed
// or after a minute, whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

struct ScriptStep {
    enum Kind { Send, Wait, Stall, Close };
    Kind kind = Send;
    std::string bytes; // Send: the bytes
    int repeat = 1;    // Send: how many times the bytes go out
    int ms = 0;        // Wait: milliseconds
};

using Script = std::vector<ScriptStep>;

inline ScriptStep SendBytes(std::string bytes, int repeat = 1) {
    return {ScriptStep::Send, std::move(bytes), repeat, 0};
}
inline ScriptStep WaitMs(int ms) {
    return {ScriptStep::Wait, {}, 1, ms};
}
// Keeps the connection open without sending until the client closes or the server stops.
inline ScriptStep StallForever() {
    return {ScriptStep::Stall, {}, 1, 0};
}
// Closes the connection at once (the default after the last step).
inline ScriptStep CloseNow() {
    return {ScriptStep::Close, {}, 1, 0};
}
// The bytes one at a time, msBetween apart (a server that answers a byte a second, say).
inline void AppendTrickle(Script& script, const std::string& bytes, int msBetween) {
    for (char b : bytes) {
        script.push_back({ScriptStep::Send, std::string(1, b), 1, 0});
        script.push_back({ScriptStep::Wait, {}, 1, msBetween});
    }
}

class FixtureServer {
public:
    // The script for each accepted connection, by its index from 0.
    explicit FixtureServer(std::function<Script(int connection)> scripts);
    explicit FixtureServer(Script script);
    // The same on a loopback address of its own ("127.0.0.2", "::1"), on the port given (0: one
    // the system picks), so that several addresses of one name can answer on one port.
    FixtureServer(std::function<Script(int connection)> scripts, const char* address,
                  uint16_t port);
    // A server that accepts nothing: its port refuses connections.
    static uint16_t RefusedPort();
    // Whether the system lets a test listen on the address (IPv6 may be missing).
    static bool CanListenOn(const char* address);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    uint16_t Port() const { return port_; }
    int Connections() const;
    // Connections that sent a request (a connection made ahead and closed unused sent none).
    int Requests() const;
    // Connections whose client has gone (closed its side or the script ended).
    int ClosedConnections() const;
    // The request bytes of a connection, up to and including its empty line.
    std::string Request(int connection) const;
    // When each connection was accepted, in order.
    std::vector<std::chrono::steady_clock::time_point> AcceptTimes() const;
    // Waits up to ms for the count of connections to reach n.
    bool WaitForConnections(int n, int ms) const;
    bool WaitForClosed(int n, int ms) const;

private:
    void AcceptLoop();
    void Serve(uintptr_t socket, int index);

    std::function<Script(int)> scripts_;
    uintptr_t listener_ = 0;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::vector<std::chrono::steady_clock::time_point> accepted_;
    int closed_ = 0;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// An address that never answers a connection: a listener on address:port whose queue of
// connections is full, so the system drops every further connection request unanswered, as a
// silent host on a network does. Stops by itself when destroyed or after a minute.
class SilentListener {
public:
    SilentListener(const char* address, uint16_t port);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool Silent() const { return silent_; } // the queue could be filled
    // Empties the queue and from then on counts the connections that still arrive: a client
    // attempt left behind would arrive with its next retransmitted request within a few seconds.
    void Open();
    int LateConnections() const;

private:
    uintptr_t listener_ = 0;
    std::vector<uintptr_t> fillers_;
    bool silent_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> late_{0};
    std::thread acceptor_;
};

} // namespace tolvane::test

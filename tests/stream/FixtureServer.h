// A scripted server for tests: listens on 127.0.0.1 on a port the system picks, reads each
// connection's request up to its empty line, then plays that connection's script of exact byte
// sequences. It stops by itself when destroyed or after a minute, whichever comes first.
#pragma once

#include <atomic>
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

class FixtureServer {
public:
    // The script for each accepted connection, by its index from 0.
    explicit FixtureServer(std::function<Script(int connection)> scripts);
    explicit FixtureServer(Script script);
    // A server that accepts nothing: its port refuses connections.
    static uint16_t RefusedPort();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    uint16_t Port() const { return port_; }
    int Connections() const;
    // Connections whose client has gone (closed its side or the script ended).
    int ClosedConnections() const;
    // The request bytes of a connection, up to and including its empty line.
    std::string Request(int connection) const;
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
    int closed_ = 0;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace tolvane::test

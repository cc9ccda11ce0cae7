/*
 * Make fills a single slot and Take empties it, whether or not the connection can be used. Key and
 * deadline are compared in both, but only Take asks the socket whether it is still idle. Counts go
 * to the shared ClientMemory when there is one.
 */
#include "http/SpareConnection.h"

#include <utility>

#include "net/Socket.h"

namespace tolvane {

SpareConnection::SpareConnection() = default;

SpareConnection::~SpareConnection() = default;

bool SpareConnection::Make(const std::string& key, const std::string& host, int32_t port,
                           bool secure, const NetWaker* waker, int32_t timeLimitMs,
                           std::shared_ptr<ClientMemory> memory, int32_t idleMs) {
    if (connection_ && key == key_ && NetClock::now() < expiry_) {
        return true;
    }
    Drop();
    if (memory && !memory->Budget.TakeTurn(waker)) {
        return false;
    }
    // Held locally until connected, so a failed attempt is destroyed on return and the slot stays
    // empty.
    std::unique_ptr<SocketClient> made;
    try {
        made = std::make_unique<SocketClient>(host, port, secure);
        key_ = key;
    } catch (...) {
        return false; // no socket, or no memory: the next request connects as it always did
    }
    made->SetWaker(waker);
    made->SetTimeLimit(timeLimitMs);
    if (made->Connect() != 0) {
        return false;
    }
    connection_ = std::move(made);
    // Counted from the finished connect, so a slow handshake does not shorten the hold; an idleMs
    // of 0 gives 5000 ms.
    expiry_ = NetDeadlineIn(idleMs > 0 ? idleMs : kSpareIdleMs);
    memory_ = std::move(memory);
    if (memory_) {
        memory_->Spares.Made.fetch_add(1);
    }
    return true;
}

std::unique_ptr<SocketClient> SpareConnection::Take(const std::string& key) {
    if (!connection_) {
        return nullptr;
    }
    // Both members are moved out before any check, so every later return leaves the slot empty.
    std::unique_ptr<SocketClient> held = std::move(connection_);
    std::shared_ptr<ClientMemory> memory = std::move(memory_);
    const bool forKey = key == key_ && NetClock::now() < expiry_;
    expiry_ = kNoDeadline;
    if (!forKey) {
        return nullptr; // closed as it goes
    }
    if (!held->StillIdle()) {
        if (memory) {
            memory->Spares.FoundClosed.fetch_add(1);
        }
        return nullptr;
    }
    if (memory) {
        memory->Spares.Used.fetch_add(1);
    }
    return held;
}

void SpareConnection::Drop() {
    connection_.reset();
    memory_.reset();
    expiry_ = kNoDeadline;
}

} // namespace tolvane

// The listening side: one socket on 127.0.0.1, a thread per connection, and the ways the
// server ends (stop signal, idle timeout).
#pragma once

#include "tools/recording-server/EventStore.h"
#include "tools/recording-server/ServerOptions.h"
#include "tools/recording-server/SocketIo.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane::recording {

class RecordingServer {
public:
    RecordingServer(ServerOptions options, std::string eventsDir);
    ~RecordingServer();

    // Binds 127.0.0.1 on the configured port (0: the system picks); false with errno set.
    bool Listen();
    uint16_t Port() const { return port_; }

    // Accepts and serves until Stop or the idle timeout, then ends every connection.
    void Run();
    const StopSignal& Stopper() const { return stop_; }

private:
    struct Worker {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    void Reap(bool all);

    ServerOptions options_;
    EventStore events_;
    StopSignal stop_;
    Activity traffic_;
    std::mutex logLock_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::list<std::unique_ptr<Worker>> workers_;
};

} // namespace tolvane::recording

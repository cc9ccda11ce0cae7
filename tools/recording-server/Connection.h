// One player connection: reads its request, checks it, and answers with the event's frames as a
// multipart/x-mixed-replace stream, or with an error status.
#pragma once

#include "tools/recording-server/EventStore.h"
#include "tools/recording-server/ServerOptions.h"
#include "tools/recording-server/SocketIo.h"

#include <mutex>

namespace tolvane::recording {

// The event-playback path the players ask for.
extern const char kPlayerPath[];

struct ServerShared {
    const ServerOptions& Options;
    const EventStore& Events;
    const StopSignal& Stop;
    Activity& Traffic;
    std::mutex& LogLock;
};

// Serves the connection on fd to its end; closes fd.
void ServeConnection(ServerShared& shared, UniqueFd fd);

} // namespace tolvane::recording

/*
 * Accepts TCP connections on the loopback address and gives each a thread of its own that runs
 * ServeConnection. Listen must succeed before Run, which then loops over poll, joining finished
 * threads, accepting the clients that wait and checking the idle time. The threads use the
 * options, events, stop signal, traffic record and log lock through one struct on Run's stack, so
 * Run joins them before it returns.
 */
#include "tools/recording-server/RecordingServer.h"

#include "tools/recording-server/Connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace tolvane::recording {

namespace {
constexpr size_t kMaxConnections = 256;
constexpr int kTickMs = 200;
} // namespace

RecordingServer::RecordingServer(ServerOptions options, std::string eventsDir)
    : options_(std::move(options)), events_(std::move(eventsDir)) {}

RecordingServer::~RecordingServer() {
    // The stop is raised first because Reap(true) waits for every thread, finished or not.
    stop_.Raise();
    Reap(true);
}

bool RecordingServer::Listen() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return false;
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, never any other address
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    if (::listen(fd.Get(), 64) != 0)
        return false;
    socklen_t len = sizeof addr;
    // With port 0 the system picks, so the real number is read back from the socket.
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    // The accept loop in Run goes on until accept4 fails; on a blocking socket it would hang after
    // the last waiting client, with no more stop or idle checks.
    SetNonBlocking(fd.Get());
    listener_ = std::move(fd);
    return true;
}

void RecordingServer::Reap(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all || (*it)->Done.load()) {
            (*it)->Thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void RecordingServer::Run() {
    ServerShared shared{options_, events_, stop_, traffic_, logLock_};
    traffic_.Touch();
    while (!stop_.Raised()) {
        pollfd p[2] = {{listener_.Get(), POLLIN, 0}, {stop_.WaitFd(), POLLIN, 0}};
        // The timeout bounds how late finished threads and the idle limit are noticed when nothing
        // arrives.
        int n = ::poll(p, 2, kTickMs);
        Reap(false);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0 && (p[0].revents & POLLIN)) {
            for (;;) {
                UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (client.Get() < 0)
                    break;
                traffic_.Touch();
                if (workers_.size() >= kMaxConnections)
                    continue; // closed at once
                auto worker = std::make_unique<Worker>();
                // The Worker lives on the heap, so w stays valid when the unique_ptr moves into
                // the list.
                Worker* w = worker.get();
                int raw = client.Get();
                try {
                    w->Thread = std::thread([&shared, w, raw] {
                        ServeConnection(shared, UniqueFd(raw));
                        w->Done.store(true);
                    });
                } catch (const std::system_error&) {
                    continue; // no thread to serve it: the connection is closed at once
                }
                // Until the thread exists, client owns the socket and closes it if the start
                // fails. From then on the thread's UniqueFd owns it, and a second close here could
                // hit a reused descriptor number.
                client.Release();
                workers_.push_back(std::move(worker));
            }
        }
        if (options_.IdleTimeoutSeconds > 0 &&
            traffic_.SinceLast() >= std::chrono::seconds(options_.IdleTimeoutSeconds)) {
            std::lock_guard<std::mutex> lock(logLock_);
            std::fprintf(stderr, "recording-server: idle for %d s, stopping\n",
                         options_.IdleTimeoutSeconds);
            break;
        }
    }
    listener_.Reset();
    stop_.Raise();
    Reap(true);
}

} // namespace tolvane::recording

// POSIX side of the socket seam (native build). Sockets are non-blocking; every wait is a poll on
// the socket and the waker's eventfd together.
#include "net/NetApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "net/NetSockaddr.h"

namespace tolvane {

NetWaker::NetWaker() {
    // Held by the unique_ptr until the eventfd exists: a constructor that throws gets no
    // destructor call, so the mutex has to free itself.
    std::unique_ptr<std::mutex> guard(new std::mutex);
    // Non-blocking, so that Reset's read on a zero counter returns at once instead of hanging with
    // the lock held.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        throw std::bad_alloc();
    }
    wake_ = static_cast<uintptr_t>(fd);
    guard_ = guard.release();
}

NetWaker::~NetWaker() {
    // No thread may still be signalling or waiting on this waker: its descriptor and its lock both
    // go here.
    close(static_cast<int>(wake_));
    delete static_cast<std::mutex*>(guard_);
}

// The flag is raised before the counter and lowered after it, so a reader of the flag alone never
// misses a raised counter.
void NetWaker::Signal() {
    std::lock_guard<std::mutex> hold(*static_cast<std::mutex*>(guard_));
    raised_.store(true, std::memory_order_release);
    uint64_t one = 1;
    // A full counter still reads as raised, so a failed write changes nothing.
    [[maybe_unused]] ssize_t n = write(static_cast<int>(wake_), &one, sizeof one);
}

void NetWaker::Reset() {
    std::lock_guard<std::mutex> hold(*static_cast<std::mutex*>(guard_));
    uint64_t value = 0;
    // One read takes the whole count and leaves zero, so three Signals need only one Reset. With
    // nothing raised it fails harmlessly.
    [[maybe_unused]] ssize_t n = read(static_cast<int>(wake_), &value, sizeof value);
    raised_.store(false, std::memory_order_release);
}

bool NetWaker::Wait(int32_t timeoutMs) const {
    if (IsSignaled()) {
        return true;
    }
    // The poll only looks at the counter and never reads it, so the signal stays raised for later
    // waits until Reset.
    pollfd p{static_cast<int>(wake_), POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

int NetStartup() {
    return 0;
}

void NetCleanup() {}

SocketHandle NetOpenTcp(int family) {
    // Non-blocking from the start: connect, send and receive then return at once, and the waiting
    // is left to polls that the waker can end. A family other than 6 gives an IPv4 socket.
    int fd = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    IPPROTO_TCP);
    return fd < 0 ? kInvalidSocketHandle : static_cast<SocketHandle>(fd);
}

void NetClose(SocketHandle handle) {
    close(static_cast<int>(handle));
}

namespace {

// Polls the sockets in p[0, count) and, when there is one, the waker after them, until one is
// ready, the waker is raised (kNetCancelled) or the deadline passes (kNetTimedOut). 0 when a
// socket is ready (see the revents).
int PollSockets(pollfd* p, int count, const NetWaker* waker, NetDeadline deadline) {
    if (waker) {
        // The caller's array must have room for count + 1 entries, the last one for the waker.
        p[count] = {static_cast<int>(waker->WakeHandle()), POLLIN, 0};
    }
    for (;;) {
        // The time left is worked out anew on each pass, so an interrupted poll does not stretch
        // the wait. For kNoDeadline it is -1, which poll takes as no limit.
        int r = poll(p, static_cast<nfds_t>(count + (waker ? 1 : 0)), NetMsUntil(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return kNetFailed;
        }
        // Looked at before the sockets, so a cancel wins when both are ready.
        if (waker && p[count].revents) {
            return kNetCancelled;
        }
        if (r == 0) {
            if (NetClock::now() < deadline) {
                continue; // woke a little early
            }
            return kNetTimedOut;
        }
        // Ready includes an error or a hang-up, which poll reports unasked; the caller's next call
        // on the socket finds out which.
        return 0;
    }
}

// Waits until the socket is ready for `events`, the waker is raised or the deadline passes.
int WaitSocket(SocketHandle handle, short events, const NetWaker* waker, NetDeadline deadline) {
    // The second entry is only room for the waker; without one it is not polled.
    pollfd p[2] = {{static_cast<int>(handle), events, 0}, {-1, POLLIN, 0}};
    return PollSockets(p, 1, waker, deadline);
}

} // namespace

bool NetStartThread(std::function<void()> body) {
    try {
        // The catch covers making the thread, not running it: an exception that leaves body on the
        // new thread ends the process.
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

struct NetConnectSet::Attempts {
    // Connecting descriptors in the order they were started, owned by the set until Wait takes one
    // out.
    std::vector<int> sockets;
};

NetConnectSet::NetConnectSet(const NetWaker* waker) : attempts_(new Attempts), waker_(waker) {}

NetConnectSet::~NetConnectSet() {
    for (int fd : attempts_->sockets) {
        close(fd);
    }
}

int NetConnectSet::InFlight() const {
    return static_cast<int>(attempts_->sockets.size());
}

bool NetConnectSet::Start(const NetAddress& address, uint16_t port, SocketHandle made) {
    sockaddr_storage to{};
    const int length = FillSockaddr(address, port, &to, sizeof to);
    if (length <= 0) {
        if (made != kInvalidSocketHandle) {
            // The set owns this socket from the call on, so it is closed even though no attempt
            // was made with it.
            NetClose(made);
        }
        return false;
    }
    SocketHandle handle = made != kInvalidSocketHandle ? made : NetOpenTcp(address.family);
    if (handle == kInvalidSocketHandle) {
        return false;
    }
    const int fd = static_cast<int>(handle);
    // A connect that is done at once (or refused at once) shows in the next poll all the same.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), static_cast<socklen_t>(length)) != 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        close(fd);
        return false;
    }
    try {
        attempts_->sockets.push_back(fd);
    } catch (const std::bad_alloc&) {
        close(fd);
        return false;
    }
    return true;
}

int NetConnectSet::Wait(NetDeadline until, SocketHandle* connected) {
    std::vector<int>& sockets = attempts_->sockets;
    if (sockets.empty()) {
        // Returns at once, since with no socket to poll only the waker or the deadline could end
        // the wait.
        return kNetFailed;
    }
    std::vector<pollfd> p(sockets.size() + 1);
    for (size_t i = 0; i < sockets.size(); ++i) {
        // A connecting socket turns writable when its attempt ends, whether it connected or
        // failed.
        p[i] = {sockets[i], POLLOUT, 0};
    }
    const int w = PollSockets(p.data(), static_cast<int>(sockets.size()), waker_, until);
    if (w != 0) {
        return w;
    }
    // Each call reports one finished attempt, the earliest started first. If sockets 0 and 2 are
    // both ready, 0 is taken now and 2 stays in the set, where the next call's poll finds it at
    // once.
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (!p[i].revents) {
            continue;
        }
        const int fd = sockets[i];
        // Taken out before the outcome is known: the socket is then either closed here or the
        // caller's, and the destructor must not close it again. The indexes of p no longer match
        // after this, so both paths below return.
        sockets.erase(sockets.begin() + static_cast<long>(i));
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the outcome of the connect, 0 for success; being writable alone does not
        // tell.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            return kNetFailed;
        }
        *connected = static_cast<SocketHandle>(fd);
        return 0;
    }
    return kNetFailed;
}

int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker,
            NetDeadline deadline) {
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising
        // SIGPIPE, which by default would end the process.
        ssize_t n = send(static_cast<int>(handle), bytes + sent, static_cast<size_t>(count - sent),
                         MSG_NOSIGNAL);
        if (n >= 0) {
            // A send may take only part: of 1000 bytes it may take 600, and the next pass offers
            // the other 400.
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return kNetFailed;
        }
        // The waker and the deadline count only here, when there is no room. If the wait ends the
        // call, the caller gets its code and not how many bytes had already gone.
        int w = WaitSocket(handle, POLLOUT, waker, deadline);
        if (w != 0) {
            return w;
        }
    }
    return sent;
}

int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error,
               NetDeadline deadline) {
    return NetReceiveSplit(handle, buffer, capacity, nullptr, 0, waker, error, deadline);
}

int NetReceiveSplit(SocketHandle handle, char* buffer, int capacity, char* more, int moreCapacity,
                    const NetWaker* waker, int* error, NetDeadline deadline) {
    // The first buffer is filled before the second: with capacity 100 and 120 bytes taken, 100
    // land in buffer, 20 in more, and the result is 120.
    iovec buffers[2] = {{buffer, static_cast<size_t>(capacity)},
                        {more, static_cast<size_t>(more ? moreCapacity : 0)}};
    msghdr message{};
    message.msg_iov = buffers;
    message.msg_iovlen = more && moreCapacity > 0 ? 2 : 1;
    for (;;) {
        ssize_t n = recvmsg(static_cast<int>(handle), &message, 0);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return kNetFailed;
        }
        // Reached only after a receive found nothing, so bytes already there are returned even
        // with the waker raised or the deadline past.
        int w = WaitSocket(handle, POLLIN, waker, deadline);
        if (w == kNetFailed) {
            *error = errno;
        }
        if (w != 0) {
            return w;
        }
    }
}

} // namespace tolvane

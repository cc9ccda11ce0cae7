// POSIX side of the socket seam (native build). Sockets are non-blocking; every wait is a poll on
// the socket and the waker's eventfd together.
#include "net/NetApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace tolvane {

NetWaker::NetWaker() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        throw std::bad_alloc();
    }
    wake_ = static_cast<uintptr_t>(fd);
}

NetWaker::~NetWaker() {
    close(static_cast<int>(wake_));
}

void NetWaker::Signal() {
    uint64_t one = 1;
    // A full counter still reads as raised, so a failed write changes nothing.
    [[maybe_unused]] ssize_t n = write(static_cast<int>(wake_), &one, sizeof one);
}

void NetWaker::Reset() {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(static_cast<int>(wake_), &value, sizeof value);
}

bool NetWaker::IsSignaled() const {
    return Wait(0);
}

bool NetWaker::Wait(int32_t timeoutMs) const {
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

SocketHandle NetOpenTcp() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kInvalidSocketHandle : static_cast<SocketHandle>(fd);
}

void NetClose(SocketHandle handle) {
    close(static_cast<int>(handle));
}

namespace {

// Waits until the socket is ready for `events` or the waker is raised.
int WaitSocket(SocketHandle handle, short events, const NetWaker* waker) {
    pollfd p[2] = {{static_cast<int>(handle), events, 0}, {-1, POLLIN, 0}};
    if (waker) {
        p[1].fd = static_cast<int>(waker->WakeHandle());
    }
    for (;;) {
        int r = poll(p, waker ? 2 : 1, -1);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return kNetFailed;
        }
        if (waker && p[1].revents) {
            return kNetCancelled;
        }
        return 0;
    }
}

} // namespace

bool NetStartThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

int NetConnect(SocketHandle handle, uint32_t address, uint16_t port, const NetWaker* waker) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (connect(static_cast<int>(handle), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return kNetFailed;
    }
    int w = WaitSocket(handle, POLLOUT, waker);
    if (w != 0) {
        return w;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        return kNetFailed;
    }
    return 0;
}

int NetSend(SocketHandle handle, const char* bytes, int count, const NetWaker* waker) {
    int sent = 0;
    while (sent < count) {
        ssize_t n = send(static_cast<int>(handle), bytes + sent, static_cast<size_t>(count - sent),
                         MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return kNetFailed;
        }
        int w = WaitSocket(handle, POLLOUT, waker);
        if (w != 0) {
            return w;
        }
    }
    return sent;
}

int NetReceive(SocketHandle handle, char* buffer, int capacity, const NetWaker* waker, int* error) {
    for (;;) {
        ssize_t n = recv(static_cast<int>(handle), buffer, static_cast<size_t>(capacity), 0);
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
        int w = WaitSocket(handle, POLLIN, waker);
        if (w == kNetFailed) {
            *error = errno;
        }
        if (w != 0) {
            return w;
        }
    }
}

} // namespace tolvane

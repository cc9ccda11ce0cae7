/*
 * Moves bytes over sockets and lets a raised stop signal cut the waits short. SendAll and
 * ReceiveSome try the socket first and turn to WaitFor when it would block, so their descriptors
 * must already be non-blocking, as SetNonBlocking makes them. The close helpers wait first and
 * then read and drop what arrived. WaitFor polls the socket together with the stop pipe, and its
 * IoResult travels up unchanged unless it is Ok. Successful transfers also touch the shared
 * Activity clock.
 */
#include "tools/recording-server/SocketIo.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvane::recording {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Release empties the source before Reset closes the descriptor held here, so one object owns
    // the number afterwards.
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    // A negative number means nothing is held. Passing the descriptor already held would close it
    // and then keep its dead number.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

StopSignal::StopSignal() {
    int fds[2];
    // Non-blocking ends let Raise return at once on a full pipe, even inside a signal handler.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make the stop pipe");
    }
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
}

void StopSignal::Raise() const {
    char byte = 1;
    // A full pipe already holds the signal.
    ssize_t ignored = ::write(write_.Get(), &byte, 1);
    (void)ignored;
}

bool StopSignal::Raised() const {
    pollfd p{read_.Get(), POLLIN, 0};
    // A zero timeout makes this a test, not a wait; the byte is left in the pipe for the other
    // waiters.
    return ::poll(&p, 1, 0) > 0;
}

void Activity::Touch() {
    // Relaxed order is enough because the time stamp guards no other data.
    lastNs_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                  std::memory_order_relaxed);
}

std::chrono::steady_clock::duration Activity::SinceLast() const {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::chrono::steady_clock::duration(now - lastNs_.load(std::memory_order_relaxed));
}

void SetNonBlocking(int fd) {
    // F_SETFL replaces the whole flag set, so the present flags are read and kept.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

namespace {

// Waits for events on fd or the stop signal; Ok when fd is ready.
IoResult WaitFor(int fd, short events, int timeoutMs, const StopSignal& stop) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stop.WaitFd(), POLLIN, 0}};
        int n = ::poll(p, 2, timeoutMs);
        if (n < 0) {
            // An interrupted poll starts over with the full timeoutMs.
            if (errno == EINTR)
                continue;
            return IoResult::Closed;
        }
        // The stop is looked at first, so it wins when the socket is ready too.
        if (p[1].revents)
            return IoResult::Stopped;
        if (n == 0)
            return IoResult::TimedOut;
        // A hang-up or socket error also ends here as Ok; the caller's next send or recv finds out
        // which.
        return IoResult::Ok;
    }
}

} // namespace

IoResult SendAll(int fd, const char* data, size_t length, const StopSignal& stop,
                 Activity& activity) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE.
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            // A send may take only part: of 1000 bytes it takes 600, and the loop goes on with the
            // last 400.
            data += n;
            length -= size_t(n);
            activity.Touch();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            IoResult r = WaitFor(fd, POLLOUT, -1, stop);
            if (r != IoResult::Ok)
                return r;
            continue;
        }
        return IoResult::Closed;
    }
    // A stop raised meanwhile is reported even though all bytes were handed over.
    return stop.Raised() ? IoResult::Stopped : IoResult::Ok;
}

IoResult ReceiveSome(int fd, char* buffer, size_t capacity, size_t& received, int timeoutMs,
                     const StopSignal& stop, Activity& activity) {
    // Stays 0 for each result but Ok. The capacity must be above 0, since an empty read would look
    // like the peer's end of data.
    received = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n > 0) {
            received = size_t(n);
            activity.Touch();
            return IoResult::Ok;
        }
        if (n == 0)
            return IoResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return IoResult::Closed;
        IoResult r = WaitFor(fd, POLLIN, timeoutMs, stop);
        if (r != IoResult::Ok)
            return r;
    }
}

bool SleepUnlessStopped(int ms, const StopSignal& stop) {
    pollfd p{stop.WaitFd(), POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the full time passed; a readable stop pipe gives 1 and so false.
        return n == 0;
    }
}

IoResult WaitForPeerClose(int fd, const StopSignal& stop) {
    char scratch[4096];
    for (;;) {
        IoResult r = WaitFor(fd, POLLIN, -1, stop);
        if (r != IoResult::Ok)
            return r;
        ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return IoResult::Closed;
        }
    }
}

IoResult WaitForPeerCloseFor(int fd, int ms, const StopSignal& stop) {
    // The deadline is fixed once, so a peer that keeps sending cannot extend it: with ms 500 and
    // data after 200, the next wait gets 300.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char scratch[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return IoResult::TimedOut;
        IoResult r = WaitFor(fd, POLLIN, int(left.count()), stop);
        if (r != IoResult::Ok)
            return r;
        ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return IoResult::Closed;
        }
    }
}

void CloseGracefully(UniqueFd& fd, int lingerMs, const StopSignal& stop) {
    if (fd.Get() < 0)
        return;
    ::shutdown(fd.Get(), SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
    // The drain matters because closing a TCP socket with unread input can send a reset, which may
    // destroy data the peer has not read yet.
    char scratch[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (WaitFor(fd.Get(), POLLIN, int(left.count()), stop) != IoResult::Ok)
            break;
        ssize_t n = ::recv(fd.Get(), scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
    }
    fd.Reset();
}

} // namespace tolvane::recording

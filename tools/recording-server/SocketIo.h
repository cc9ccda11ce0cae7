// Socket reads and writes that never outwait a stop: every wait also watches the stop signal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tolvane::recording {

// A file descriptor owned by one object.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A pipe that becomes readable once stop is raised and stays so; safe to raise from a signal
// handler.
class StopSignal {
public:
    StopSignal();
    void Raise() const;
    bool Raised() const;
    int WaitFd() const { return read_.Get(); }

private:
    UniqueFd read_;
    UniqueFd write_;
};

// Time of the last byte moved on any connection, for the idle timeout.
class Activity {
public:
    Activity() { Touch(); }
    void Touch();
    std::chrono::steady_clock::duration SinceLast() const;

private:
    std::atomic<int64_t> lastNs_{0};
};

enum class IoResult { Ok, Closed, Stopped, TimedOut };

void SetNonBlocking(int fd);

// Sends all bytes; Closed when the peer is gone.
IoResult SendAll(int fd, const char* data, size_t length, const StopSignal& stop,
                 Activity& activity);

// Receives what is there (at least one byte) within timeoutMs; Closed at the peer's end of data.
IoResult ReceiveSome(int fd, char* buffer, size_t capacity, size_t& received, int timeoutMs,
                     const StopSignal& stop, Activity& activity);

// Sleeps for ms unless stop is raised first; false when stopped.
bool SleepUnlessStopped(int ms, const StopSignal& stop);

// Waits until the peer closes its side (its data is read and dropped) or stop is raised.
IoResult WaitForPeerClose(int fd, const StopSignal& stop);
// The same for at most ms milliseconds; TimedOut when the peer is still there.
IoResult WaitForPeerCloseFor(int fd, int ms, const StopSignal& stop);

// Ends the connection without losing bytes still on their way to the peer: our side is shut,
// the peer's remaining bytes are read and dropped for at most lingerMs, then the socket closes.
void CloseGracefully(UniqueFd& fd, int lingerMs, const StopSignal& stop);

} // namespace tolvane::recording

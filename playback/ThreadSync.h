// The lock and the condition the playback threads share frames and commands under. Natively the
// standard ones; on Windows the system's slim reader/writer lock and condition variable, which
// wait and wake without a kernel object: the standard ones of our Windows toolchain are built on
// semaphores and events, and under Wine every wake and every wait on one is a round trip to the
// Wine server, several per frame on every control. Both have the standard interface, so
// std::unique_lock and std::lock_guard hold them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tolvane {

#ifndef _WIN32

using SyncMutex = std::mutex;
using SyncCondition = std::condition_variable;

#else

class SyncMutex {
public:
    SyncMutex() = default;
    SyncMutex(const SyncMutex&) = delete;
    SyncMutex& operator=(const SyncMutex&) = delete;
    void lock();
    bool try_lock();
    void unlock();

private:
    friend class SyncCondition;
    void* lock_ = nullptr; // an SRWLOCK, initialised as SRWLOCK_INIT
};

class SyncCondition {
public:
    SyncCondition() = default;
    SyncCondition(const SyncCondition&) = delete;
    SyncCondition& operator=(const SyncCondition&) = delete;
    void notify_one();
    void notify_all();

    void wait(std::unique_lock<SyncMutex>& hold) { Block(hold, -1); }
    template <typename Done> void wait(std::unique_lock<SyncMutex>& hold, Done done) {
        while (!done()) {
            wait(hold);
        }
    }
    template <typename Clock, typename Duration>
    std::cv_status wait_until(std::unique_lock<SyncMutex>& hold,
                              const std::chrono::time_point<Clock, Duration>& deadline) {
        const auto left = deadline - Clock::now();
        if (left > Duration::zero()) {
            // Whole milliseconds, rounded up, so that a wait never ends before its deadline;
            // a long one is cut short and the caller's predicate loop waits again.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            Block(hold, ms > kLongestSleepMs ? kLongestSleepMs : static_cast<long>(ms));
        }
        return Clock::now() < deadline ? std::cv_status::no_timeout : std::cv_status::timeout;
    }
    template <typename Clock, typename Duration, typename Done>
    bool wait_until(std::unique_lock<SyncMutex>& hold,
                    const std::chrono::time_point<Clock, Duration>& deadline, Done done) {
        while (!done()) {
            if (wait_until(hold, deadline) == std::cv_status::timeout) {
                return done();
            }
        }
        return true;
    }
    template <typename Rep, typename Period>
    std::cv_status wait_for(std::unique_lock<SyncMutex>& hold,
                            const std::chrono::duration<Rep, Period>& time) {
        return wait_until(hold, std::chrono::steady_clock::now() + time);
    }
    template <typename Rep, typename Period, typename Done>
    bool wait_for(std::unique_lock<SyncMutex>& hold, const std::chrono::duration<Rep, Period>& time,
                  Done done) {
        return wait_until(hold, std::chrono::steady_clock::now() + time, std::move(done));
    }

private:
    static constexpr long kLongestSleepMs = 0x7FFFFFFF - 1; // below INFINITE
    // Lets go of the lock, sleeps until woken or `ms` (-1: no limit) passes, takes it again.
    void Block(std::unique_lock<SyncMutex>& hold, long ms);

    void* condition_ = nullptr; // a CONDITION_VARIABLE, initialised as CONDITION_VARIABLE_INIT
};

#endif

} // namespace tolvane

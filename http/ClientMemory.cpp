/*
 * Keeps logins and connection times behind one mutex per object, held only for work in memory.
 * TakeTurn gives its lock up before it waits, so other threads can ask meanwhile.
 */
#include "http/ClientMemory.h"

#include <thread>

namespace tolvane {

namespace {

std::string ServerKey(const std::string& host, int32_t port) {
    return host + ":" + std::to_string(port);
}

} // namespace

ServerLogin LoginMemory::Recall(const std::string& host, int32_t port) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = logins_.find(ServerKey(host, port));
    return found == logins_.end() ? ServerLogin() : found->second;
}

void LoginMemory::Remember(const std::string& host, int32_t port, const ServerLogin& login) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string key = ServerKey(host, port);
    // A 17th server empties the whole map; a known one is updated in place and drops nothing.
    if (logins_.size() >= kMostServers && logins_.find(key) == logins_.end()) {
        logins_.clear();
    }
    logins_[key] = login;
}

bool ConnectBudget::TakeTurn(const NetWaker* waker) {
    // Each wait is followed by a new test, as another thread may have taken the freed place.
    for (;;) {
        Clock::time_point due;
        {
            std::lock_guard<std::mutex> hold(lock_);
            const Clock::time_point now = Clock::now();
            // Attempts at 0, 100, 200 and 300 ms fill the budget; a fifth at 400 waits until 1000,
            // when the oldest leaves the window.
            if (static_cast<int>(taken_.size()) < kAttempts || taken_.front() + kWindow <= now) {
                if (static_cast<int>(taken_.size()) >= kAttempts) {
                    taken_.pop_front();
                }
                taken_.push_back(now);
                return true;
            }
            due = taken_.front() + kWindow;
        }
        // The cast cuts off fractions, so 1 is added to avoid waking early: 599.4 ms left becomes
        // 600.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1;
        if (waker) {
            if (waker->Wait(static_cast<int32_t>(wait))) {
                return false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
}

} // namespace tolvane

// How often a value that changes by itself (the slider while playing) is announced to screen
// readers: the first change at once, then at most once an interval; a change held back is
// announced when its interval has passed, so the last value is always told. A change the user
// made is always announced at once, and the interval counts from it. Portable: no Windows
// headers; times are milliseconds of any monotonic clock.
#pragma once

#include <cstdint>

namespace tolvane {

class AnnouncePace {
public:
    explicit AnnouncePace(uint64_t intervalMs = 1000) : interval_(intervalMs) {}

    // A change by itself at `now`: true when it is announced now; otherwise it waits.
    bool Changed(uint64_t now) {
        if (announced_ && now - last_ < interval_) {
            pending_ = true;
            return false;
        }
        Announce(now);
        return true;
    }
    // The user changed the value at `now`; it is announced at once.
    void UserChanged(uint64_t now) { Announce(now); }
    // Milliseconds until a waiting change is due; 0 when none waits.
    uint64_t PendingDelay(uint64_t now) const {
        if (!pending_) {
            return 0;
        }
        const uint64_t since = now - last_;
        return since >= interval_ ? 1 : interval_ - since;
    }
    // The wait may be over at `now`: true when the waiting change is announced now.
    bool Due(uint64_t now) {
        if (!pending_ || now - last_ < interval_) {
            return false;
        }
        Announce(now);
        return true;
    }
    // Forgets a waiting change (the window goes).
    void Cancel() { pending_ = false; }

private:
    void Announce(uint64_t now) {
        last_ = now;
        announced_ = true;
        pending_ = false;
    }

    uint64_t interval_;
    uint64_t last_ = 0;
    bool announced_ = false;
    bool pending_ = false;
};

} // namespace tolvane

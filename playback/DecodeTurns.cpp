#include "playback/DecodeTurns.h"

#include <deque>
#include <mutex>

#include "playback/Cores.h"
#include "playback/ThreadSync.h"

namespace tolvane {

namespace {

// One decode waiting for a slot, woken alone when its turn comes: waking every waiter at each
// turn costs a round trip to the Wine server per waiter, and a wall that falls behind has
// dozens of them.
struct Waiter {
    SyncCondition woken;
    bool go = false;
};

// The slots in use and the decodes waiting for one, oldest first. A slot given up goes straight
// to the oldest waiter. Never destroyed: threads of controls being torn down may still hand a
// turn on while the module's statics go.
struct Turns {
    SyncMutex lock;
    std::deque<Waiter*> waiting;
    size_t running = 0;
};

Turns& TheTurns() {
    static Turns* turns = new Turns;
    return *turns;
}

} // namespace

size_t DecodeSlots() {
    static const size_t slots = UsableCores();
    return slots;
}

DecodeTurn::DecodeTurn() {
    Turns& t = TheTurns();
    std::unique_lock<SyncMutex> hold(t.lock);
    if (t.waiting.empty() && t.running < DecodeSlots()) {
        ++t.running;
        return;
    }
    Waiter me;
    t.waiting.push_back(&me);
    me.woken.wait(hold, [&me] { return me.go; }); // the slot was handed over with the wake
}

DecodeTurn::~DecodeTurn() {
    Turns& t = TheTurns();
    std::lock_guard<SyncMutex> hold(t.lock);
    if (t.waiting.empty()) {
        --t.running;
        return;
    }
    Waiter* next = t.waiting.front();
    t.waiting.pop_front();
    next->go = true;
    next->woken.notify_one();
}

DecodeTurnCounts CurrentDecodeTurns() {
    Turns& t = TheTurns();
    std::lock_guard<SyncMutex> hold(t.lock);
    DecodeTurnCounts counts;
    counts.running = t.running;
    counts.waiting = t.waiting.size();
    return counts;
}

} // namespace tolvane

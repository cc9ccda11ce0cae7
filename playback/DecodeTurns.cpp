#include "playback/DecodeTurns.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

// Tickets in the order the decodes asked; a ticket runs once every earlier one has, and a slot
// is free. Never destroyed: threads of controls being torn down may still hand a turn on while
// the module's statics go.
struct Turns {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t nextTicket = 0;
    uint64_t nextToRun = 0;
    size_t running = 0;
};

Turns& TheTurns() {
    static Turns* turns = new Turns;
    return *turns;
}

} // namespace

size_t DecodeSlots() {
    static const size_t slots = [] {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? size_t{1} : static_cast<size_t>(cores);
    }();
    return slots;
}

DecodeTurn::DecodeTurn() {
    Turns& t = TheTurns();
    const size_t slots = DecodeSlots();
    std::unique_lock<std::mutex> hold(t.lock);
    const uint64_t ticket = t.nextTicket++;
    t.changed.wait(hold, [&] { return ticket == t.nextToRun && t.running < slots; });
    ++t.nextToRun;
    ++t.running;
    t.changed.notify_all(); // the next ticket may run too, if a slot is left
}

DecodeTurn::~DecodeTurn() {
    Turns& t = TheTurns();
    std::lock_guard<std::mutex> hold(t.lock);
    --t.running;
    t.changed.notify_all();
}

DecodeTurnCounts CurrentDecodeTurns() {
    Turns& t = TheTurns();
    std::lock_guard<std::mutex> hold(t.lock);
    DecodeTurnCounts counts;
    counts.running = t.running;
    counts.waiting = static_cast<size_t>(t.nextTicket - t.nextToRun);
    return counts;
}

} // namespace tolvane

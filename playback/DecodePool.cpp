#include "playback/DecodePool.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

#include "net/NetApi.h"
#include "playback/DecodeTurns.h"
#include "playback/ThreadSync.h"

namespace tolvane {

namespace {

// A thread with nothing to do for this long ends, so an idle page holds no decode threads.
constexpr auto kIdleThreadLife = std::chrono::seconds(2);

// Never destroyed: threads of the pool may still finish a job while the module's statics go.
struct Pool {
    SyncMutex lock;
    SyncCondition work; // a job came; one idle thread is woken for it
    std::deque<std::function<void()>> jobs;
    size_t threads = 0;
    size_t idle = 0;
};

Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

void RunPoolThread() {
    Pool& p = ThePool();
    std::unique_lock<SyncMutex> hold(p.lock);
    for (;;) {
        if (p.jobs.empty()) {
            ++p.idle;
            const bool work =
                p.work.wait_for(hold, kIdleThreadLife, [&p] { return !p.jobs.empty(); });
            --p.idle;
            if (!work) {
                break;
            }
            continue;
        }
        std::function<void()> job = std::move(p.jobs.front());
        p.jobs.pop_front();
        hold.unlock();
        try {
            job();
        } catch (...) {
            // Nothing may leave the thread; the job's owner hears of its end by its own state.
        }
        job = nullptr; // what the job holds goes before the next is taken
        hold.lock();
    }
    --p.threads;
}

} // namespace

bool RunOnDecodePool(std::function<void()> job) {
    Pool& p = ThePool();
    std::lock_guard<SyncMutex> hold(p.lock);
    p.jobs.push_back(std::move(job));
    if (p.idle < p.jobs.size() && p.threads < DecodeSlots()) {
        ++p.threads;
        if (!NetStartThread(RunPoolThread)) {
            --p.threads;
            if (p.threads == 0) {
                p.jobs.pop_back(); // nobody would run it
                return false;
            }
        }
    }
    if (p.idle > 0) {
        p.work.notify_one();
    }
    return true;
}

DecodePoolCounts CurrentDecodePool() {
    Pool& p = ThePool();
    std::lock_guard<SyncMutex> hold(p.lock);
    DecodePoolCounts counts;
    counts.threads = p.threads;
    counts.idle = p.idle;
    counts.waiting = p.jobs.size();
    return counts;
}

} // namespace tolvane

// The process's decode turns: never more decodes at once than slots, and a decode that waits for
// a slot goes before every one that asked after it, whichever control it belongs to. The decode
// pool: no more threads than slots, jobs begun in the order they came, no thread left idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/DecodePool.h"
#include "playback/DecodeTurns.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the turns stand as `done` says.
template <typename F> bool WaitUntil(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(DecodeTurns, NoMoreAtOnceThanSlotsAndTheLongestWaitingGoesFirst) {
    const size_t slots = DecodeSlots();
    ASSERT_GE(slots, 1u);
    // Every slot held until released.
    std::mutex lock;
    std::condition_variable changed;
    size_t released = 0; // holders 0 to released - 1 let go
    std::atomic<size_t> holding{0};
    std::vector<std::thread> holders;
    for (size_t i = 0; i < slots; ++i) {
        holders.emplace_back([&, i] {
            DecodeTurn turn;
            ++holding;
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return released > i; });
        });
    }
    EXPECT_TRUE(WaitUntil([&] { return holding.load() == slots; }));
    EXPECT_EQ(CurrentDecodeTurns().running, slots);

    // Two more ask, one after the other: both wait, and they run in the order they asked.
    std::vector<int> order;
    std::mutex orderLock;
    auto late = [&](int name) {
        DecodeTurn turn;
        EXPECT_LE(CurrentDecodeTurns().running, slots) << "more at once than slots";
        std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(name);
    };
    std::thread first(late, 1);
    EXPECT_TRUE(WaitUntil([] { return CurrentDecodeTurns().waiting == 1; }));
    std::thread second(late, 2);
    EXPECT_TRUE(WaitUntil([] { return CurrentDecodeTurns().waiting == 2; }));
    EXPECT_EQ(CurrentDecodeTurns().running, slots) << "a waiting decode does not run";
    // One slot comes free: the first to ask takes it, and the second gets one only after it.
    auto letGo = [&](size_t count) {
        std::lock_guard<std::mutex> hold(lock);
        released = count;
        changed.notify_all();
    };
    letGo(1);
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(orderLock);
        return order.size() == 2;
    }));
    letGo(slots);
    for (std::thread& t : holders) {
        t.join();
    }
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(CurrentDecodeTurns().running, 0u);
    EXPECT_EQ(CurrentDecodeTurns().waiting, 0u);
}

// Twice as many jobs as slots, each held until let go: the pool runs one per thread, no more
// threads than slots, and the rest wait; each job let go hands its thread to the oldest waiting
// one. Once idle, every thread ends.
TEST(DecodePool, NoMoreThreadsThanSlotsTheOldestWaitingJobGoesNextAndIdleThreadsEnd) {
    const size_t slots = DecodeSlots();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> letGo(2 * slots, false);
    std::vector<size_t> begun;
    const auto begunCount = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return begun.size();
    };
    for (size_t i = 0; i < 2 * slots; ++i) {
        EXPECT_TRUE(RunOnDecodePool([&, i] {
            std::unique_lock<std::mutex> hold(lock);
            begun.push_back(i);
            changed.notify_all();
            changed.wait(hold, [&] { return letGo[i]; });
        }));
    }
    EXPECT_TRUE(WaitUntil([&] { return begunCount() == slots; }));
    std::this_thread::sleep_for(50ms); // no thread beyond the slots takes a job meanwhile
    EXPECT_EQ(begunCount(), slots);
    EXPECT_EQ(CurrentDecodePool().threads, slots);
    EXPECT_EQ(CurrentDecodePool().waiting, slots);
    // The running jobs let go one at a time, each time the oldest waiting job begins next.
    for (size_t k = 0; k < slots; ++k) {
        std::unique_lock<std::mutex> hold(lock);
        letGo[begun[k]] = true;
        changed.notify_all();
        if (!changed.wait_for(hold, 5s, [&] { return begun.size() == slots + k + 1; })) {
            ADD_FAILURE() << "no waiting job began after job " << begun[k] << " ended";
            break; // every job is let go below: none outlives the test's variables
        }
        EXPECT_EQ(begun.back(), slots + k);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        std::fill(letGo.begin(), letGo.end(), true);
        changed.notify_all();
    }
    // Idle threads end after a while.
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        std::this_thread::sleep_for(50ms);
        ended = CurrentDecodePool().threads == 0;
    }
    EXPECT_TRUE(ended) << CurrentDecodePool().threads << " threads left";
}

} // namespace
} // namespace tolvane::test

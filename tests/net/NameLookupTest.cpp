// The bounded name lookups with a resolver stub at the socket seam: a name that never resolves,
// asked for again and again by many controls, costs one lookup thread; the process never runs
// more than kMaxLookupThreads; one control never more than one; a command ends every wait at
// once; a finished lookup answers its name for a while; a good name works afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/NameLookup.h"
#include "net/Socket.h"
#include "tests/stream/FixtureServer.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

// The first address as an IPv4 number in network order, 0 when there is none or it is IPv6.
uint32_t FirstIPv4(const std::vector<NetAddress>& addresses) {
    uint32_t a = 0;
    if (!addresses.empty() && addresses[0].family == 4) {
        std::memcpy(&a, addresses[0].bytes, 4);
    }
    return a;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Names beginning with "never" block until released and then fail; "good.example" is 127.0.0.1;
// every other name fails at once.
struct StubResolver {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> released;
    bool releaseAll = false;
    std::map<std::string, int> calls;
    int inside = 0;
    int mostInside = 0;

    int Calls(const std::string& host) {
        std::lock_guard<std::mutex> hold(lock);
        return calls[host];
    }
    int TotalCalls() {
        std::lock_guard<std::mutex> hold(lock);
        int total = 0;
        for (const auto& c : calls) {
            total += c.second;
        }
        return total;
    }
    void Release(const std::string& host) {
        std::lock_guard<std::mutex> hold(lock);
        released.insert(host);
        changed.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> hold(lock);
        releaseAll = true;
        changed.notify_all();
    }
};

StubResolver* stub = nullptr;

int StubResolve(const std::string& host, std::vector<NetAddress>* addresses) {
    std::unique_lock<std::mutex> hold(stub->lock);
    ++stub->calls[host];
    stub->mostInside = std::max(stub->mostInside, ++stub->inside);
    int result = kNetFailed;
    if (host.rfind("never", 0) == 0) {
        stub->changed.wait(hold, [&] { return stub->releaseAll || stub->released.count(host); });
    } else if (host == "good.example") {
        addresses->assign(1, NetIPv4(0x0100007Fu)); // 127.0.0.1 in network order
        result = 0;
    }
    --stub->inside;
    return result;
}

class NameLookup : public ::testing::Test {
protected:
    void SetUp() override {
        stub = new StubResolver;
        ForgetFinishedLookups();
        SetNameResolverForTesting(StubResolve);
    }
    void TearDown() override {
        stub->ReleaseAll();
        const auto start = Clock::now();
        while (RunningLookupThreads() > 0 && MsSince(start) < 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(RunningLookupThreads(), 0) << "a lookup thread did not end";
        SetNameResolverForTesting(nullptr);
        ForgetFinishedLookups();
        delete stub;
        stub = nullptr;
    }

    // A play followed at once by a stop: the lookup is asked for and the wait ended by the
    // command. The call's duration in milliseconds.
    static double PlayAndStop(const std::string& host, NetWaker& waker, int* result) {
        const auto start = Clock::now();
        waker.Signal();
        std::vector<NetAddress> address;
        *result = NetResolve(host, &address, &waker);
        waker.Reset();
        return MsSince(start);
    }
};

TEST_F(NameLookup, EightThousandPlaysAndStopsCostOneThreadAndAGoodNameWorksAfterwards) {
    // Eight controls asking for one name that never resolves, and twelve more each asking for a
    // name of its own, all at once.
    constexpr int kSameName = 8;
    constexpr int kOwnNames = 12;
    constexpr int kPairs = 1000;
    std::atomic<bool> done{false};
    std::atomic<int> mostRunning{0};
    std::thread monitor([&] {
        while (!done.load()) {
            const int n = RunningLookupThreads();
            int seen = mostRunning.load();
            while (n > seen && !mostRunning.compare_exchange_weak(seen, n)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> notCancelled{0};
    std::vector<double> longest(kSameName + kOwnNames, 0.0);
    std::vector<std::thread> controls;
    for (int c = 0; c < kSameName + kOwnNames; ++c) {
        controls.emplace_back([&, c] {
            NetWaker waker;
            const std::string host =
                c < kSameName ? "never.example" : "never-" + std::to_string(c) + ".example";
            for (int i = 0; i < (c < kSameName ? kPairs : 50); ++i) {
                int result = 0;
                longest[c] = std::max(longest[c], PlayAndStop(host, waker, &result));
                if (result != kNetCancelled) {
                    ++notCancelled;
                }
            }
        });
    }
    for (std::thread& t : controls) {
        t.join();
    }
    done = true;
    monitor.join();

    EXPECT_EQ(notCancelled.load(), 0);
    EXPECT_LT(*std::max_element(longest.begin(), longest.end()), 2000.0)
        << "a command did not end the wait at once";
    EXPECT_EQ(stub->Calls("never.example"), 1) << "every request joined the running lookup";
    EXPECT_LE(mostRunning.load(), kMaxLookupThreads);
    EXPECT_LE(stub->mostInside, kMaxLookupThreads);
    EXPECT_LE(stub->TotalCalls(), kMaxLookupThreads);
    EXPECT_EQ(RunningLookupThreads(), kMaxLookupThreads) << "the cap is reached and held";

    // The lookups end; a later play against a good server works.
    stub->ReleaseAll();
    const auto start = Clock::now();
    while (RunningLookupThreads() > 0 && MsSince(start) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(RunningLookupThreads(), 0);
    test::FixtureServer server(test::Script{test::StallForever()});
    SocketClient client("good.example", server.Port());
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_TRUE(server.WaitForConnections(1, 5000));
}

// A control may end while its lookup runs, and the next control's waker get its address: that
// control still starts a lookup of its own.
TEST_F(NameLookup, AWakerAtAnEndedControlsAddressStartsALookupOfItsOwn) {
    alignas(NetWaker) unsigned char storage[sizeof(NetWaker)];
    NetWaker* first = new (storage) NetWaker;
    int result = 0;
    PlayAndStop("never-first.example", *first, &result);
    EXPECT_EQ(result, kNetCancelled);
    first->~NetWaker();
    NetWaker* second = new (storage) NetWaker;
    PlayAndStop("never-second.example", *second, &result);
    EXPECT_EQ(result, kNetCancelled);
    EXPECT_EQ(RunningLookupThreads(), 2) << "the new control's lookup was not started";
    second->~NetWaker();
}

TEST_F(NameLookup, OneControlHasOneLookupThreadAndAFinishedLookupAnswersItsName) {
    NetWaker a;
    NetWaker b;
    int result = 0;
    PlayAndStop("never-a.example", a, &result);
    EXPECT_EQ(result, kNetCancelled);
    EXPECT_EQ(RunningLookupThreads(), 1);

    // Control a asks for another name while its lookup runs: it waits, starting nothing, and
    // its next command ends that wait.
    std::thread command([&a] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        a.Signal();
    });
    std::vector<NetAddress> address;
    const auto start = Clock::now();
    EXPECT_EQ(NetResolve("good.example", &address, &a), kNetCancelled);
    EXPECT_GE(MsSince(start), 50.0) << "it did not wait";
    command.join();
    a.Reset();
    EXPECT_EQ(stub->Calls("good.example"), 0);
    EXPECT_EQ(RunningLookupThreads(), 1);

    // Another control looks the name up; afterwards the finished lookup answers control a at
    // once, though a's own lookup still runs.
    EXPECT_EQ(NetResolve("good.example", &address, &b), 0);
    EXPECT_EQ(FirstIPv4(address), 0x0100007Fu);
    EXPECT_EQ(stub->Calls("good.example"), 1);
    address.clear();
    EXPECT_EQ(NetResolve("good.example", &address, &a), 0);
    EXPECT_EQ(FirstIPv4(address), 0x0100007Fu);
    EXPECT_EQ(stub->Calls("good.example"), 1) << "answered by the finished lookup";

    // A failure is kept as briefly, then asked again.
    EXPECT_EQ(NetResolve("bad.example", &address, &b), kNetFailed);
    EXPECT_EQ(NetResolve("bad.example", &address, &b), kNetFailed);
    EXPECT_EQ(stub->Calls("bad.example"), 1);
    ForgetFinishedLookups();
    EXPECT_EQ(NetResolve("bad.example", &address, &b), kNetFailed);
    EXPECT_EQ(stub->Calls("bad.example"), 2);

    // A literal address never looks anything up.
    EXPECT_EQ(NetResolve("127.0.0.1", &address, &a), 0);
    EXPECT_EQ(stub->Calls("127.0.0.1"), 0);

    // Once a's lookup has ended (failed), a may look up again.
    stub->Release("never-a.example");
    PlayAndStop("never-a.example", a, &result);
    const auto ended = Clock::now();
    while (RunningLookupThreads() > 0 && MsSince(ended) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ForgetFinishedLookups();
    EXPECT_EQ(NetResolve("never-a.example", &address, &a), kNetFailed);
    EXPECT_EQ(stub->Calls("never-a.example"), 2);
}

TEST_F(NameLookup, BeyondTheCapARequestWaitsAndItsCommandEndsTheWait) {
    std::vector<std::unique_ptr<NetWaker>> controls;
    int result = 0;
    for (int c = 0; c < kMaxLookupThreads; ++c) {
        controls.push_back(std::make_unique<NetWaker>());
        PlayAndStop("never-" + std::to_string(c) + ".example", *controls.back(), &result);
        EXPECT_EQ(result, kNetCancelled);
    }
    EXPECT_EQ(RunningLookupThreads(), kMaxLookupThreads);
    NetWaker late;
    std::thread command([&late] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        late.Signal();
    });
    std::vector<NetAddress> address;
    EXPECT_EQ(NetResolve("never-late.example", &address, &late), kNetCancelled);
    command.join();
    late.Reset();
    EXPECT_EQ(stub->Calls("never-late.example"), 0) << "a ninth thread was started";
    EXPECT_EQ(RunningLookupThreads(), kMaxLookupThreads);

    // A thread comes free: the request gets its lookup.
    stub->Release("never-0.example");
    stub->Release("never-late.example");
    EXPECT_EQ(NetResolve("never-late.example", &address, &late), kNetFailed);
    EXPECT_EQ(stub->Calls("never-late.example"), 1);
}

} // namespace
} // namespace tolvane

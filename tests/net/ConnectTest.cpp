// Every address of a name, on loopback: a resolver stub at the socket seam gives each name its
// addresses; scripted servers answer on some of them, refused ports and silent listeners (whose
// connection queue is full, so they never answer) stand for the others. The first address that
// answers is used, a refusal hands over at once, a silent address after 250 ms; the time limit
// covers them all; a command ends the race; the attempts left behind are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/Connect.h"
#include "net/NameLookup.h"
#include "net/Socket.h"
#include "tests/stream/FixtureServer.h"

namespace tolvane {
namespace {

using test::FixtureServer;
using test::Script;
using test::SilentListener;
using test::StallForever;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<std::string>> g_names;

int StubResolve(const std::string& host, std::vector<NetAddress>* addresses) {
    auto it = g_names.find(host);
    if (it == g_names.end()) {
        return kNetFailed;
    }
    for (const std::string& text : it->second) {
        NetAddress a;
        if (NetParseAddress(text, &a)) {
            addresses->push_back(a);
        }
    }
    return 0;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class EveryAddress : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetFinishedLookups();
        SetNameResolverForTesting(StubResolve);
    }
    void TearDown() override {
        SetNameResolverForTesting(nullptr);
        ForgetFinishedLookups();
        g_names.clear();
    }
};

// Where each address of the name stands: a server that answers, nothing (refused) or a silent
// listener; all on the port of the server on 127.0.0.1.
TEST_F(EveryAddress, TheFirstAddressThatAnswersIsUsed) {
    enum Kind { Answers, Refuses, Silent };
    struct Address {
        const char* text;
        Kind kind;
    };
    struct Case {
        const char* behaviour;
        std::vector<Address> addresses;
        const char* used; // the address whose server gets the connection
        double earliestMs, latestMs;
    };
    const Case cases[] = {
        {"the first address that answers is used, the next is not started",
         {{"127.0.0.1", Answers}, {"127.0.0.5", Answers}},
         "127.0.0.1",
         0,
         240},
        {"a refused address hands over to the next at once",
         {{"127.0.0.3", Refuses}, {"127.0.0.1", Answers}},
         "127.0.0.1",
         0,
         240},
        {"a silent address hands over to the next after 250 ms",
         {{"127.0.0.2", Silent}, {"127.0.0.1", Answers}},
         "127.0.0.1",
         245,
         1500},
        {"two silent addresses, then one that answers: 250 ms each",
         {{"127.0.0.2", Silent}, {"127.0.0.6", Silent}, {"127.0.0.1", Answers}},
         "127.0.0.1",
         495,
         2000},
    };
    // One attempt of a case: its connection went to the right server and no other; the time
    // Connect took. A loaded machine only makes an attempt slower, so the fastest of three is
    // held to the upper bound and every one to the lower.
    const auto attempt = [](const Case& c) -> double {
        FixtureServer first(Script{StallForever()});
        const uint16_t port = first.Port();
        std::map<std::string, std::unique_ptr<FixtureServer>> others;
        std::vector<std::unique_ptr<SilentListener>> silent;
        std::vector<std::string> texts;
        for (const Address& a : c.addresses) {
            texts.push_back(a.text);
            if (a.kind == Answers && std::string(a.text) != "127.0.0.1") {
                others[a.text] = std::make_unique<FixtureServer>(
                    [](int) { return Script{StallForever()}; }, a.text, port);
                EXPECT_EQ(others[a.text]->Port(), port) << c.behaviour << ": " << a.text;
            } else if (a.kind == Silent) {
                silent.push_back(std::make_unique<SilentListener>(a.text, port));
                EXPECT_TRUE(silent.back()->Silent()) << c.behaviour << ": " << a.text;
            }
        }
        g_names["camera.example"] = texts;
        ForgetFinishedLookups();
        SocketClient client("camera.example", port);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(client.Connect(), 0) << c.behaviour;
        const double ms = MsSince(start);
        EXPECT_GE(ms, c.earliestMs) << c.behaviour;
        FixtureServer* used = std::string(c.used) == "127.0.0.1" ? &first : others[c.used].get();
        EXPECT_TRUE(used->WaitForConnections(1, 5000)) << c.behaviour;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(first.Connections(), used == &first ? 1 : 0) << c.behaviour;
        for (auto& other : others) {
            EXPECT_EQ(other.second->Connections(), used == other.second.get() ? 1 : 0)
                << c.behaviour << ": " << other.first;
        }
        return ms;
    };
    for (const Case& c : cases) {
        double fastest = attempt(c);
        for (int more = 0; more < 2 && fastest > c.latestMs && !HasFailure(); ++more) {
            fastest = std::min(fastest, attempt(c));
        }
        EXPECT_LE(fastest, c.latestMs) << c.behaviour;
    }
}

// A name whose only address is IPv6 plays as one with an IPv4 address does.
TEST_F(EveryAddress, AnIPv6AddressIsConnectedTo) {
    if (!FixtureServer::CanListenOn("::1")) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    FixtureServer server([](int) { return Script{StallForever()}; }, "::1", 0);
    ASSERT_NE(server.Port(), 0);
    g_names["camera.example"] = {"::1"};
    SocketClient byName("camera.example", server.Port());
    EXPECT_EQ(byName.Connect(), 0);
    SocketClient literal("::1", server.Port());
    EXPECT_EQ(literal.Connect(), 0);
    EXPECT_TRUE(server.WaitForConnections(2, 5000));
    EXPECT_EQ(SendText("ping", literal), 4);
}

// The time limit is one for the lookup and all the attempts together.
TEST_F(EveryAddress, TheTimeLimitCoversEveryAddress) {
    FixtureServer server(Script{StallForever()});
    SilentListener a("127.0.0.2", server.Port());
    SilentListener b("127.0.0.6", server.Port());
    ASSERT_TRUE(a.Silent() && b.Silent());
    g_names["camera.example"] = {"127.0.0.2", "127.0.0.6"};
    SocketClient client("camera.example", server.Port());
    client.SetTimeLimit(700);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Connect(), -1);
    const double ms = MsSince(start);
    EXPECT_TRUE(client.TimedOut());
    EXPECT_GE(ms, 690.0);
    EXPECT_LE(ms, 1500.0);
    // A refusal is no time-out.
    SocketClient refused("127.0.0.1", FixtureServer::RefusedPort());
    refused.SetTimeLimit(700);
    EXPECT_EQ(refused.Connect(), -1);
    EXPECT_FALSE(refused.TimedOut());
}

TEST_F(EveryAddress, ACommandEndsTheAttemptsAtOnce) {
    FixtureServer server(Script{StallForever()});
    SilentListener a("127.0.0.2", server.Port());
    SilentListener b("127.0.0.6", server.Port());
    ASSERT_TRUE(a.Silent() && b.Silent());
    g_names["camera.example"] = {"127.0.0.2", "127.0.0.6"};
    NetWaker waker;
    SocketClient client("camera.example", server.Port());
    client.SetWaker(&waker);
    std::thread command([&waker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        waker.Signal();
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.Connect(), -1);
    const double ms = MsSince(start);
    command.join();
    EXPECT_FALSE(client.TimedOut());
    EXPECT_GE(ms, 390.0);
    EXPECT_LE(ms, 700.0);
}

// The attempt to the silent address is closed once the next one connected: when the silent
// listener opens up again, no request of ours arrives there any more.
TEST_F(EveryAddress, TheAttemptsLeftBehindAreClosed) {
    FixtureServer server(Script{StallForever()});
    SilentListener silent("127.0.0.2", server.Port());
    ASSERT_TRUE(silent.Silent());
    g_names["camera.example"] = {"127.0.0.2", "127.0.0.1"};
    SocketClient client("camera.example", server.Port());
    ASSERT_EQ(client.Connect(), 0);
    silent.Open();
    // The system sends a connection request again after about 1 s, then 3 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(silent.LateConnections(), 0);
    EXPECT_EQ(server.Connections(), 1);
}

} // namespace
} // namespace tolvane

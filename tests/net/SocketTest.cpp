// The socket layer on loopback: the module-wide socket count, the port's low 16 bits, failures
// that return -1 without throwing, a handle closed only once, the client's own socket used by its
// first connect, a fresh socket on reconnect, and a waker whose flag agrees with its system object.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <atomic>
#include <memory>
#include <thread>

#include "net/Socket.h"
#include "tests/stream/FixtureServer.h"

namespace tolvane {
namespace {

using test::FixtureServer;
using test::Script;
using test::StallForever;

TEST(Socket, CountStartsWithTheFirstAndEndsWithTheLast) {
    const int32_t before = SocketCount();
    {
        auto a = std::make_unique<SocketClient>("127.0.0.1", 80);
        EXPECT_EQ(SocketCount(), before + 1);
        EXPECT_TRUE(a->IsOpen());
        {
            SocketClient b("127.0.0.1", 80);
            EXPECT_EQ(SocketCount(), before + 2);
        }
        EXPECT_EQ(SocketCount(), before + 1);
    }
    EXPECT_EQ(SocketCount(), before);
}

TEST(Socket, ConnectUsesTheLowSixteenBitsOfThePort) {
    FixtureServer server(Script{StallForever()});
    SocketClient client("127.0.0.1", server.Port() + 65536);
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_TRUE(server.WaitForConnections(1, 5000));
}

TEST(Socket, FailuresReturnMinusOne) {
    SocketClient refused("127.0.0.1", FixtureServer::RefusedPort());
    EXPECT_EQ(refused.Connect(), -1);
    SocketClient unknown("no-such-host.invalid", 80);
    EXPECT_EQ(unknown.Connect(), -1);
    SocketClient empty("", 80);
    EXPECT_EQ(empty.Connect(), -1);
}

TEST(Socket, ConnectAgainMakesAFreshSocket) {
    FixtureServer server(Script{StallForever()});
    SocketClient client("127.0.0.1", server.Port());
    ASSERT_EQ(client.Connect(), 0);
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_TRUE(client.IsOpen());
    ASSERT_TRUE(server.WaitForConnections(2, 5000));
    ASSERT_EQ(client.Connect(), 0); // also without a Close between
    EXPECT_TRUE(server.WaitForConnections(3, 5000));
    EXPECT_TRUE(server.WaitForClosed(2, 5000)); // the replaced sockets were closed
}

// Keep-alive as an option the system keeps on a socket: set on one, it tells that socket apart
// from a fresh one, whatever handle value the system hands out again.
void MarkSocket(SocketHandle handle) {
    const int on = 1;
    ASSERT_EQ(setsockopt(static_cast<decltype(socket(0, 0, 0))>(handle), SOL_SOCKET, SO_KEEPALIVE,
                         reinterpret_cast<const char*>(&on), sizeof on),
              0);
}

bool IsMarked(SocketHandle handle) {
    int on = 0;
#ifdef _WIN32
    int size = sizeof on;
#else
    socklen_t size = sizeof on;
#endif
    return getsockopt(static_cast<decltype(socket(0, 0, 0))>(handle), SOL_SOCKET, SO_KEEPALIVE,
                      reinterpret_cast<char*>(&on), &size) == 0 &&
           on != 0;
}

// The first connect uses the socket made with the client rather than making another (under
// Wine each socket made costs about as much as the connect's own wait on loopback); a reconnect
// still gets a fresh one.
TEST(Socket, TheFirstConnectUsesTheSocketMadeWithTheClient) {
    FixtureServer server(Script{StallForever()});
    SocketClient client("127.0.0.1", server.Port());
    ASSERT_TRUE(client.IsOpen());
    MarkSocket(client.Handle);
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_TRUE(IsMarked(client.Handle)) << "the first connect made a socket of its own";
    EXPECT_EQ(SendText("ping", client), 4);
    MarkSocket(client.Handle);
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_FALSE(IsMarked(client.Handle)) << "a reconnect used the connected socket again";
    EXPECT_TRUE(server.WaitForConnections(2, 5000));
    EXPECT_TRUE(server.WaitForClosed(1, 5000));
}

TEST(Socket, AClosedHandleIsNeverClosedTwice) {
    FixtureServer server(Script{StallForever()});
    auto first = std::make_unique<SocketClient>("127.0.0.1", server.Port());
    first->Close();
    first->Close();
    // The system may hand the freed handle value to the next socket; destroying the first client
    // must not close it.
    SocketClient second("127.0.0.1", server.Port());
    first.reset();
    EXPECT_EQ(second.Connect(), 0);
    EXPECT_EQ(SendText("ping", second), 4);
}

// A connection to a server that never sends, its waits ended by its own waker.
struct WakerClient {
    FixtureServer server{Script{StallForever()}};
    NetWaker waker;
    SocketClient client{"127.0.0.1", server.Port()};
    int Connect() {
        client.SetWaker(&waker);
        return client.Connect();
    }
};

TEST(Socket, RaisedWakerEndsAWaitAtOnce) {
    WakerClient c;
    ASSERT_EQ(c.Connect(), 0);
    NetWaker& waker = c.waker;
    SocketClient& client = c.client;
    waker.Signal();
    char buffer[16];
    int error = 0;
    EXPECT_EQ(NetReceive(client.Handle, buffer, sizeof buffer, &waker, &error), kNetCancelled);
    waker.Reset();
    EXPECT_FALSE(waker.IsSignaled());
    // A name lookup ends too.
    waker.Signal();
    std::vector<NetAddress> addresses;
    EXPECT_EQ(NetResolve("127.0.0.1", &addresses, &waker), 0); // a literal never waits
}

// The waker's flag (what IsSignaled reads, and the receive asks before every receive) agrees with
// its system object (what the socket waits wake on) once Signal and Reset called on two threads at
// once have returned. A flag set apart from the object would leave a raised object behind a
// lowered flag (a worker reading a server that keeps sending never sees its command), or the
// other way round (every later receive cancelled without a command).
TEST(Socket, AWakersFlagAgreesWithItsWaitsAfterSignalAndResetRace) {
    WakerClient c;
    ASSERT_EQ(c.Connect(), 0);
    NetWaker& waker = c.waker;
    SocketClient& client = c.client;
    // The object alone: a receive of a silent connection whose deadline has passed ends cancelled
    // when the object is raised and timed out when it is not.
    const auto objectRaised = [&] {
        char buffer[16];
        int error = 0;
        const int r =
            NetReceive(client.Handle, buffer, sizeof buffer, &waker, &error, NetClock::now());
        EXPECT_TRUE(r == kNetCancelled || r == kNetTimedOut) << r;
        return r == kNetCancelled;
    };
    ASSERT_FALSE(objectRaised());
    waker.Signal();
    ASSERT_TRUE(waker.IsSignaled());
    ASSERT_TRUE(objectRaised());
    waker.Reset();
    ASSERT_FALSE(waker.IsSignaled());
    ASSERT_FALSE(objectRaised());

    int disagreed = 0;
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> ready{0};
        const auto race = [&](void (NetWaker::*call)()) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int i = 0; i < 20; ++i) {
                (waker.*call)();
            }
        };
        std::thread signaller(race, &NetWaker::Signal);
        std::thread resetter(race, &NetWaker::Reset);
        signaller.join();
        resetter.join();
        if (waker.IsSignaled() != objectRaised()) {
            ++disagreed;
        }
        waker.Reset();
    }
    EXPECT_EQ(disagreed, 0) << "of 300 rounds";
}

} // namespace
} // namespace tolvane

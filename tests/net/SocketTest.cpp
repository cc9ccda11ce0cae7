// The socket layer on loopback: the module-wide socket count, the port's low 16 bits, failures
// that return -1 without throwing, a handle closed only once, and a fresh socket on reconnect.
#include <gtest/gtest.h>

#include <memory>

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

TEST(Socket, RaisedWakerEndsAWaitAtOnce) {
    FixtureServer server(Script{StallForever()});
    NetWaker waker;
    SocketClient client("127.0.0.1", server.Port());
    client.SetWaker(&waker);
    ASSERT_EQ(client.Connect(), 0);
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

} // namespace
} // namespace tolvane

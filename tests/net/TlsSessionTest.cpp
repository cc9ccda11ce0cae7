// The TLS seam against a real TLS server (nginx from scripts/with-tls-server, in front of the
// sample recording server): a good certificate for a name and for an IP address, the refusals a
// browser makes (each before any request reaches the server), a handshake that a raised waker
// ends, and the end of a response by close_notify.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "net/Connect.h"
#include "net/Socket.h"
#include "net/Tls.h"
#include "tests/stream/FixtureServer.h"
#include "tests/support/TestTls.h"

namespace tolvane {
namespace {

using test::LoggedRequests;
using test::TlsPort;

class TlsSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trusted_ = test::HaveTlsServer() && test::TrustTestCa(); }
    void SetUp() override {
        if (!test::HaveTlsServer()) {
            GTEST_SKIP() << "needs the TLS server of scripts/with-tls-server";
        }
        ASSERT_TRUE(trusted_) << "the test CA could not be trusted";
        ASSERT_EQ(NetStartup(), 0);
    }
    void TearDown() override { NetCleanup(); }

    // A connected socket to 127.0.0.1:port, closed with the test.
    SocketHandle ConnectTo(int port) {
        std::vector<NetAddress> addresses;
        EXPECT_EQ(NetResolve("127.0.0.1", &addresses, &waker_), 0);
        SocketHandle s = kInvalidSocketHandle;
        EXPECT_EQ(ConnectFirst(addresses, static_cast<uint16_t>(port), &waker_, kNoDeadline, &s),
                  0);
        if (s != kInvalidSocketHandle) {
            sockets_.push_back(s);
        }
        return s;
    }
    ~TlsSessionTest() override {
        for (SocketHandle s : sockets_) {
            NetClose(s);
        }
    }

    // The whole response to one request for frames 98 and 99 of event 1, read until the end.
    std::string Fetch(TlsSession& tls, int* last) {
        std::string request =
            "GET /ovisto/cgi/player_src.cgi?eventid=1&framestart=98&timestamp=0 HTTP/1.0\r\n\r\n";
        EXPECT_EQ(tls.Send(request.data(), static_cast<int>(request.size()), &waker_),
                  static_cast<int>(request.size()));
        std::string response;
        char buffer[512];
        int error = 0;
        int n;
        while ((n = tls.Receive(buffer, sizeof buffer, &waker_, &error)) > 0) {
            EXPECT_LE(n, static_cast<int>(sizeof buffer));
            response.append(buffer, static_cast<size_t>(n));
        }
        *last = n;
        return response;
    }

    NetWaker waker_;
    std::vector<SocketHandle> sockets_;
    static bool trusted_;
};

bool TlsSessionTest::trusted_ = false;

TEST_F(TlsSessionTest, GoodCertificateForANameCarriesTheRequestAndEndsWithCloseNotify) {
    int port = TlsPort("TOLVANE_TLS_PORT_GOOD");
    TlsSession tls;
    ASSERT_EQ(tls.Start(ConnectTo(port), "localhost", &waker_), 0)
        << "failure " << static_cast<int>(tls.Failure());
    int last = -9;
    std::string response = Fetch(tls, &last);
    EXPECT_EQ(response.compare(0, 15, "HTTP/1.1 200 OK"), 0) << response.substr(0, 80);
    EXPECT_NE(response.find("--tolvaneframe"), std::string::npos);
    EXPECT_GT(response.size(), 4000u); // two JPEG frames
    EXPECT_EQ(last, 0);                // the server's close_notify, not a failure
}

TEST_F(TlsSessionTest, GoodCertificateForAnIpAddressMatchesItsIpName) {
    if (!test::PlatformMatchesIpSans()) {
        GTEST_SKIP() << "this system's SSL chain policy does not match IP addresses against IP "
                        "subject alternative names (Wine 8)";
    }
    TlsSession tls;
    ASSERT_EQ(tls.Start(ConnectTo(TlsPort("TOLVANE_TLS_PORT_GOOD")), "127.0.0.1", &waker_), 0)
        << "failure " << static_cast<int>(tls.Failure());
    int last = -9;
    EXPECT_EQ(Fetch(tls, &last).compare(0, 15, "HTTP/1.1 200 OK"), 0);
}

TEST_F(TlsSessionTest, RefusesWhatABrowserRefusesBeforeAnyRequest) {
    struct Case {
        const char* what;
        const char* port;
        const char* host;
        std::vector<TlsFailure> expected;
    };
    const Case cases[] = {
        {"self-signed", "TOLVANE_TLS_PORT_SELFSIGNED", "localhost", {TlsFailure::Untrusted}},
        {"untrusted CA", "TOLVANE_TLS_PORT_UNTRUSTED", "127.0.0.1", {TlsFailure::Untrusted}},
        {"expired", "TOLVANE_TLS_PORT_EXPIRED", "localhost", {TlsFailure::Expired}},
        {"another name", "TOLVANE_TLS_PORT_OTHERNAME", "localhost", {TlsFailure::WrongName}},
        {"a name the certificate lacks",
         "TOLVANE_TLS_PORT_GOOD",
         "127.0.0.2",
         {TlsFailure::WrongName}},
        // A client that offers TLS 1.2 and up fails the handshake; one that offers older
        // versions too (Wine) finishes it on TLS 1.0 and is refused after it.
        {"TLS 1.0 only",
         "TOLVANE_TLS_PORT_TLS10",
         "localhost",
         {TlsFailure::OldVersion, TlsFailure::Handshake}},
        {"plain HTTP", "TOLVANE_TLS_PORT_PLAIN", "localhost", {TlsFailure::Handshake}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsSession tls;
        EXPECT_EQ(tls.Start(ConnectTo(TlsPort(c.port)), c.host, &waker_), kNetFailed);
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), tls.Failure()), c.expected.end())
            << "failure " << static_cast<int>(tls.Failure());
        const char data[] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(tls.Send(data, sizeof data - 1, &waker_), kNetFailed); // nothing goes out
    }
    for (const char* port :
         {"TOLVANE_TLS_PORT_SELFSIGNED", "TOLVANE_TLS_PORT_UNTRUSTED", "TOLVANE_TLS_PORT_EXPIRED",
          "TOLVANE_TLS_PORT_OTHERNAME", "TOLVANE_TLS_PORT_TLS10"}) {
        EXPECT_TRUE(LoggedRequests(TlsPort(port)).empty()) << port;
    }
    // The plain server logs the hello it could not read, never a request of ours.
    for (const std::string& r : LoggedRequests(TlsPort("TOLVANE_TLS_PORT_PLAIN"))) {
        EXPECT_NE(r.compare(0, 4, "GET "), 0) << r;
    }
}

TEST_F(TlsSessionTest, RevokedCertificateIsRefusedWhereTheSystemCanTell) {
#ifndef _WIN32
    GTEST_SKIP() << "the native seam fetches no CRL (OpenSSL does not), so it cannot tell";
#endif
    // The system fetches the CRL that the certificate names, from nginx's plain port.
    int port = TlsPort("TOLVANE_TLS_PORT_REVOKED");
    TlsSession tls;
    int started = tls.Start(ConnectTo(port), "localhost", &waker_);
    bool fetched = false;
    for (const std::string& r : LoggedRequests(TlsPort("TOLVANE_TLS_PORT_PLAIN"))) {
        fetched = fetched || r.compare(0, 9, "GET /crl/") == 0;
    }
    if (!fetched) {
        GTEST_SKIP() << "the system did not fetch the certificate's CRL, so it cannot tell (Wine 8 "
                        "fetches it in the first runs of a prefix only)";
    }
    EXPECT_EQ(started, kNetFailed);
    EXPECT_EQ(tls.Failure(), TlsFailure::Revoked);
    EXPECT_TRUE(LoggedRequests(port).empty());
}

TEST_F(TlsSessionTest, RaisedWakerEndsAStalledHandshakeAtOnce) {
    test::FixtureServer server(test::Script{test::StallForever()});
    SocketHandle s = ConnectTo(server.Port());
    TlsSession tls;
    auto started =
        std::async(std::launch::async, [&] { return tls.Start(s, "localhost", &waker_); });
    ASSERT_TRUE(server.WaitForConnections(1, 5000));
    EXPECT_EQ(started.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    auto raised = std::chrono::steady_clock::now();
    waker_.Signal();
    ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(started.get(), kNetCancelled);
    // Generous for a loaded machine; a stuck wait would take the full ten seconds above.
    EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(3));
}

TEST(SecureSocketClient, FailedCheckClosesTheSocketAndNamesTheFailure) {
    if (!test::HaveTlsServer()) {
        GTEST_SKIP() << "needs the TLS server of scripts/with-tls-server";
    }
    ASSERT_TRUE(test::TrustTestCa());
    SocketClient client("localhost", TlsPort("TOLVANE_TLS_PORT_EXPIRED"), true);
    EXPECT_EQ(client.Connect(), -1);
    EXPECT_EQ(client.LastTlsFailure(), TlsFailure::Expired);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.Send("x", 1), kNetFailed);
    SocketClient good("localhost", TlsPort("TOLVANE_TLS_PORT_GOOD"), true);
    ASSERT_EQ(good.Connect(), 0);
    EXPECT_EQ(good.LastTlsFailure(), TlsFailure::None);
    ASSERT_EQ(good.Connect(), 0); // again, on a fresh socket and session
    std::string request = "GET /ovisto/cgi/player_src.cgi?eventid=9 HTTP/1.0\r\n\r\n";
    EXPECT_EQ(good.Send(request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    std::string head;
    char buffer[64];
    int error = 0;
    int n;
    while (head.size() < 10 && (n = good.Receive(buffer, sizeof buffer, &error)) > 0) {
        head.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(head.compare(0, 10, "HTTP/1.1 4"), 0) << head; // the refusal came back through TLS
}

} // namespace
} // namespace tolvane

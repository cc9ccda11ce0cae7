// The stream client and the worker with Secure set, against nginx in front of the sample
// recording server (scripts/with-tls-server): the event's frames arrive through TLS with the
// usual request, a refused certificate or a plain server gives its own status before anything of
// the request is sent, and a command ends a stalled handshake at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "http/PartReader.h"
#include "http/StreamClient.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"
#include "tests/support/TestTls.h"
#ifdef _WIN32
#include "tests/support/WinePath.h"
#endif

namespace tolvane {
namespace {

using test::LoggedRequests;
using test::TlsEnv;
using test::TlsPort;

const char kTimestamp[] = "1767232800000";

std::string EventPath(int event, int frameStart) {
    return "ovisto/cgi/player_src.cgi?eventid=" + std::to_string(event) +
           "&framestart=" + std::to_string(frameStart) + "&timestamp=" + kTimestamp;
}

std::string SampleFrame(int event, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, frame);
    std::string path = TlsEnv("TOLVANE_EVENTS_DIR") + name;
#ifdef _WIN32
    std::ifstream in(test::WindowsPathFromUnix(path).c_str(), std::ios::binary);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class SecureStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trusted_ = test::HaveTlsServer() && test::TrustTestCa(); }
    void SetUp() override {
        if (!test::HaveTlsServer()) {
            GTEST_SKIP() << "needs the TLS server of scripts/with-tls-server";
        }
        ASSERT_TRUE(trusted_) << "the test CA could not be trusted";
    }
    static bool trusted_;
};

bool SecureStream::trusted_ = false;

TEST_F(SecureStream, ClientReadsTheEventsFramesThroughTlsWithTheUsualRequest) {
    int port = TlsPort("TOLVANE_TLS_PORT_GOOD");
    // Event 3 needs the Basic credentials and the cookie: both travel inside TLS.
    auto client = CreateStreamClient("localhost", port, EventPath(3, 97), "root", "qavro",
                                     "tolvane_session=sample", nullptr, true);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Reader->IsConnected && client->Reader->HeadersRead);
    std::vector<char> buffer(kMaxPartSize);
    for (int frame = 97; frame < 100; ++frame) {
        char type[kTextFieldSize] = {};
        uint32_t length = 0;
        ASSERT_EQ(ReadPartHeader(*client, type, &length), kStreamOk) << frame;
        ASSERT_EQ(ReadPartBody(*client, buffer.data(), static_cast<uint32_t>(buffer.size())),
                  kStreamOk);
        EXPECT_STREQ(type, "image/jpeg");
        EXPECT_TRUE(std::string(buffer.data(), length) == SampleFrame(3, frame)) << frame;
    }
    std::vector<std::string> requests = LoggedRequests(port);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), "GET /" + EventPath(3, 97) + " HTTP/1.0");
}

TEST_F(SecureStream, RefusedConnectionsHaveTheirOwnStatusAndSendNothing) {
    struct Case {
        const char* what;
        const char* port;
        int status;
        int32_t event; // what ConnectionFailed reports
    };
    const Case cases[] = {
        {"self-signed", "TOLVANE_TLS_PORT_SELFSIGNED", kStreamCertificateUntrusted, 1003},
        {"untrusted CA", "TOLVANE_TLS_PORT_UNTRUSTED", kStreamCertificateUntrusted, 1003},
        {"expired", "TOLVANE_TLS_PORT_EXPIRED", kStreamCertificateExpired, 1004},
        {"another name", "TOLVANE_TLS_PORT_OTHERNAME", kStreamCertificateWrongName, 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = CreateStreamClient("localhost", TlsPort(c.port), EventPath(1, 0), "root",
                                         "qavro", "", nullptr, true);
        ASSERT_NE(client, nullptr);
        EXPECT_FALSE(client->Reader->IsConnected);
        EXPECT_EQ(Connect(*client), c.status);
        EXPECT_EQ(TlsFailureStatus(*client), c.event);
        EXPECT_EQ(RequestStream(*client), kStreamConnectFailed); // no request on a refused one
        EXPECT_TRUE(LoggedRequests(TlsPort(c.port)).empty());
    }
    // TLS 1.0 only, and a plain HTTP server: the handshake or the version is refused.
    for (const char* port : {"TOLVANE_TLS_PORT_TLS10", "TOLVANE_TLS_PORT_PLAIN"}) {
        SCOPED_TRACE(port);
        auto client = CreateStreamClient("localhost", TlsPort(port), EventPath(1, 0), "root",
                                         "qavro", "", nullptr, true);
        ASSERT_NE(client, nullptr);
        int status = Connect(*client);
        EXPECT_TRUE(status == kStreamTlsHandshake || status == kStreamTlsOldVersion) << status;
        EXPECT_EQ(TlsFailureStatus(*client), 1000 + status - kStreamTlsHandshake + 1);
    }
    EXPECT_TRUE(LoggedRequests(TlsPort("TOLVANE_TLS_PORT_TLS10")).empty());
    for (const std::string& r : LoggedRequests(TlsPort("TOLVANE_TLS_PORT_PLAIN"))) {
        EXPECT_NE(r.compare(0, 4, "GET "), 0) << r;
    }
}

class SecureWorker : public test::RunningWorker {
public:
    SecureWorker(test::FrameCollector& window, int port, int frameStart)
        : RunningWorker(test::NewStreamContext(window.OwnerWindow(), u"localhost", port,
                                               Wide(EventPath(3, frameStart)),
                                               u"tolvane_session=sample", true)) {}
};

TEST_F(SecureStream, WorkerPlaysPausesAndPlaysAgainOverTls) {
    test::FrameCollector window;
    {
        SecureWorker worker(window, TlsPort("TOLVANE_TLS_PORT_GOOD"), 90);
        worker->SetFrameInterval(50);
        worker->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForFrames(3, 20000));
        worker->IssueCommand(StreamCommand::Pause);
        worker->SetRequestPath(Wide(EventPath(3, 50)));
        worker->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForFrames(window.Frames().size() + 2, 20000));
    }
    std::vector<std::string> frames = window.Frames();
    EXPECT_TRUE(frames[0] == SampleFrame(3, 90));
    EXPECT_TRUE(frames[1] == SampleFrame(3, 91));
    // After the pause, the new request's first frame is the seek target.
    bool seen = false;
    for (const std::string& f : frames) {
        seen = seen || f == SampleFrame(3, 50);
    }
    EXPECT_TRUE(seen);
}

// While paused the worker makes the next step's connection ahead, handshake and all; what the
// server sends after the handshake (session tickets) does not make it look used or closed.
TEST_F(SecureStream, AStepGoesOnTheConnectionMadeAheadWithItsHandshakeDone) {
    test::FrameCollector window;
    SecureWorker worker(window, TlsPort("TOLVANE_TLS_PORT_GOOD"), 10);
    worker->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(1, 20000));
    const SpareCounts& spares = worker->GetClientMemory()->Spares;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spares.Made.load() < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(spares.Made.load(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server's tickets are in
    worker->SetRequestPath(Wide(EventPath(3, 11)));
    worker->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(2, 20000));
    std::vector<std::string> frames = window.Frames();
    EXPECT_TRUE(frames[0] == SampleFrame(3, 10));
    EXPECT_TRUE(frames[1] == SampleFrame(3, 11));
    EXPECT_EQ(spares.Used.load(), 1u);
    EXPECT_EQ(spares.FoundClosed.load(), 0u);
    EXPECT_TRUE(window.Failures().empty());
}

TEST_F(SecureStream, WorkerAnnouncesRefusalsWithTheirStatusAndBacksOff) {
    struct Case {
        const char* port;
        int32_t status;
    };
    const Case cases[] = {{"TOLVANE_TLS_PORT_SELFSIGNED", 1003},
                          {"TOLVANE_TLS_PORT_EXPIRED", 1004},
                          {"TOLVANE_TLS_PORT_OTHERNAME", 1005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        test::FrameCollector window;
        {
            SecureWorker worker(window, TlsPort(c.port), 0);
            worker->SetFrameInterval(50);
            worker->IssueCommand(StreamCommand::Play);
            ASSERT_TRUE(window.WaitForFailures(2, 20000));
            worker->IssueCommand(StreamCommand::Pause);
        }
        std::vector<int32_t> failures = window.Failures();
        for (int32_t f : failures) {
            EXPECT_EQ(f, c.status);
        }
        // Backed off: the attempts of a second are few (250 ms, then 500 ms, ...).
        EXPECT_LE(failures.size(), 6u);
        EXPECT_EQ(window.Announcements(), 0); // no frame
        EXPECT_TRUE(LoggedRequests(TlsPort(c.port)).empty());
    }
}

TEST_F(SecureStream, CommandDuringAStalledHandshakeIsTakenAtOnce) {
    test::FixtureServer server(test::Script{test::StallForever()});
    test::FrameCollector window;
    SecureWorker worker(window, server.Port(), 0);
    worker->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(server.WaitForConnections(1, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside the handshake now
    auto before = std::chrono::steady_clock::now();
    worker->IssueCommand(StreamCommand::Pause);
    worker->IssueCommand(StreamCommand::Stop); // waits until the worker took the Pause
    // Generous for a loaded machine; a worker held by the handshake would never take it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(window.Announcements(), 0);
}

} // namespace
} // namespace tolvane

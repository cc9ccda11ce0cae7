// A page with Secure 1, through tolvane-host.exe against nginx in front of the sample recording
// server (scripts/with-tls-server): the event plays through TLS and answers pause, resume, stop
// and a key seek, with the usual requests in nginx's log; a server whose certificate a browser
// refuses, one that speaks only TLS 1.0, and a plain HTTP server show nothing and get no request.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/TestTls.h"

namespace tolvane::e2e {
namespace {

using test::LoggedRequests;
using test::TlsPort;

// The lines that make a control for event 1 behind nginx's port, with Secure 1.
std::string SecureSetup(int port, const std::string& host) {
    std::string s = EventSetup(1, port);
    const std::string address = "param IPAddress 127.0.0.1\n";
    s.replace(s.find(address), address.size(),
              "param IPAddress " + host + "\nparam Secure 1\n"); // params come before any set
    return s;
}

class SecurePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveTlsServer()) {
            GTEST_SKIP() << "needs the TLS server of scripts/with-tls-server";
        }
        ASSERT_TRUE(test::TrustTestCa());
    }
};

void PlaysAndObeys(const std::string& host) {
    const int port = TlsPort("TOLVANE_TLS_PORT_GOOD");
    const std::string out = OutDir();
    std::string script = SecureSetup(port, host);
    script += "call PlayEvent\n"
              "wait-progress 15 20000\n"
              "call PauseEvent\n"
              "wait 700\n"
              "call GetEventProgress\n"
              "wait 700\n"
              "progress\n"
              "call ResumeEvent\n"
              "wait 700\n"
              "progress\n"
              "call StopEvent 1\n"
              "wait 700\n"
              "call StopEvent 0\n"
              "wait 700\n"
              "key PageDown\n"
              "wait 500\n"
              "call StopEvent 0\n"
              "wait 700\n"
              "call PlayEvent\n"
              "wait-progress 100 40000\n"
              "screenshot " +
              out + "/secure-end-" + host + ".png\n" + "destroy\n";
    HostRun run = RunHost("secure-" + host, script, 120);
    ASSERT_TRUE(run.finished) << run.Text();
    EXPECT_EQ(run.exitCode, 0u);
    const std::string text = run.Text();
    const long long paused = run.Number("GetEventProgress =");
    EXPECT_GE(paused, 15) << text;
    std::vector<long long> progress;
    for (const auto& l : run.lines) {
        if (l.compare(0, 9, "progress ") == 0 && l.find(" after ") == std::string::npos)
            progress.push_back(std::atoll(l.c_str() + 9));
    }
    ASSERT_EQ(progress.size(), 2u) << text;
    EXPECT_EQ(progress[0], paused) << text; // nothing moved while paused
    EXPECT_GT(progress[1], paused) << text; // resumed from there
    // Page Down moves the slider 20 on from where the stop left it (0; one more when a frame
    // announced just before the stop is shown after it) and plays from there.
    const std::string key = run.Line("key PageDown -> progress ");
    const long long seek = key.empty() ? -1 : std::atoll(key.c_str() + 25);
    EXPECT_GE(seek, 20) << text;
    EXPECT_LE(seek, 21) << text;
    EXPECT_NE(run.Line("progress 100 after"), "") << "the whole event did not play\n" << text;
    Picture end;
    ASSERT_TRUE(LoadPicture(out + "/secure-end-" + host + ".png", end));
    EXPECT_EQ(IdentifyFrame(end, 8, 0, 320, 240, 1).frame, 99);

    // The usual requests, each through TLS: the start, the resume, the seek, the replay.
    std::vector<std::string> requests = LoggedRequests(port);
    for (int i = 0; i < 50 && requests.size() < 4; ++i) {
        Sleep(100); // nginx writes a request's line when its connection ends
        requests = LoggedRequests(port);
    }
    const std::string expected[] = {"framestart=0&", "framestart=" + std::to_string(paused) + "&",
                                    "framestart=" + std::to_string(seek) + "&"};
    for (const std::string& part : expected) {
        const std::string start = "GET /ovisto/cgi/player_src.cgi?eventid=1&" + part;
        bool found = false;
        for (const std::string& r : requests) {
            found = found || (r.compare(0, start.size(), start) == 0 && r.size() > 9 &&
                              r.compare(r.size() - 9, 9, " HTTP/1.0") == 0);
        }
        EXPECT_TRUE(found) << part << " not among the logged requests";
    }
}

TEST_F(SecurePlayback, WholeEventPlaysThroughTlsForAName) {
    PlaysAndObeys("localhost");
}

TEST_F(SecurePlayback, WholeEventPlaysThroughTlsForAnIpAddress) {
    if (!test::PlatformMatchesIpSans()) {
        GTEST_SKIP() << "this system's SSL chain policy does not match IP addresses against IP "
                        "subject alternative names (Wine 8)";
    }
    PlaysAndObeys("127.0.0.1");
}

TEST_F(SecurePlayback, RefusedServersShowNothingAndGetNoRequest) {
    for (const char* port :
         {"TOLVANE_TLS_PORT_SELFSIGNED", "TOLVANE_TLS_PORT_UNTRUSTED", "TOLVANE_TLS_PORT_EXPIRED",
          "TOLVANE_TLS_PORT_OTHERNAME", "TOLVANE_TLS_PORT_TLS10", "TOLVANE_TLS_PORT_PLAIN"}) {
        SCOPED_TRACE(port);
        std::string script = SecureSetup(TlsPort(port), "localhost");
        script += "call PlayEvent\n"
                  "wait 1500\n"
                  "progress\n"
                  "call StopEvent 0\n"
                  "destroy\n";
        HostRun run = RunHost(std::string("refused-") + port, script, 60);
        ASSERT_TRUE(run.finished) << run.Text();
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_NE(run.Line("progress 0 of 100"), "") << run.Text();
        for (const std::string& r : LoggedRequests(TlsPort(port))) {
            EXPECT_NE(r.compare(0, 4, "GET "), 0) << r;
        }
    }
}

} // namespace
} // namespace tolvane::e2e

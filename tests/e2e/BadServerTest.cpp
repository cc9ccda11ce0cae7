// Bad servers never hang the page: against a server that refuses, answers 401 or 404, stalls
// in the middle of a part, closes after a few frames or sends a part too large, every script
// call returns and the host ends; a later play from the good server works.
// The misbehaving server, if any, is on TOLVANE_BAD_SERVER_PORT; TOLVANE_BAD_KIND names it.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

// A port on 127.0.0.1 where nobody listens: one the system just gave out and took back.
int RefusingPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    closesocket(s);
    WSACleanup();
    return ntohs(a.sin_port);
}

// Every call a page makes while the server misbehaves, then the same control destroyed and a
// new one on the good server played.
std::string Abuse(const std::string& setup) {
    std::string s = setup;
    s += "call PlayEvent\n"
         "wait 1500\n"
         "call GetEventProgress\n"
         "call PauseEvent\n"
         "call ResumeEvent\n"
         "call PlayEvent\n"
         "wait 500\n"
         "key Right\n"
         "drag 20 120\n"
         "call StopEvent 1\n"
         "call StopEvent 0\n"
         "call PlayEvent\n"
         "call StopEvent -1\n"
         "call ResumeEvent\n"
         "wait 300\n"
         "call GetEventProgress\n"
         "destroy\n";
    s += EventSetup(6, ServerPort()); // the short event: it only has to play
    s += "call PlayEvent\n"
         "wait-progress 10 15000\n"
         "destroy\n";
    return s;
}

void ExpectNoHang(const std::string& name, const std::string& script) {
    HostRun run = RunHost(name, script, 120);
    ASSERT_TRUE(run.finished) << "the host hung\n" << run.Text();
    EXPECT_EQ(run.exitCode, 0u);
    int calls = 0;
    for (const auto& l : run.lines) {
        // "METHOD (N ms)" or "METHOD = R (N ms)": every call returned, and promptly.
        size_t open = l.rfind(" (");
        if (l.size() > 4 && l.compare(l.size() - 4, 4, " ms)") == 0 && open != std::string::npos) {
            ++calls;
            EXPECT_LT(std::atof(l.c_str() + open + 2), 2000.0) << l;
        }
        EXPECT_EQ(l.find("failed"), std::string::npos) << l;
        // Every line is the host's: the control writes nothing to its output.
        EXPECT_EQ(l.find("ReceiveBytes"), std::string::npos) << l;
    }
    EXPECT_EQ(calls, 12) << run.Text();
    // "progress N after T" of the last wait: N is 10, or a frame more on a loaded machine.
    const std::string played = run.Line("progress ");
    EXPECT_NE(played.find(" after "), std::string::npos)
        << "the good server did not play afterwards\n"
        << run.Text();
    EXPECT_GE(played.size() > 9 ? std::atoi(played.c_str() + 9) : -1, 10) << run.Text();
}

TEST(BadServer, RefusedUnauthorizedAndUnknownEventNeverHang) {
    if (!Env("TOLVANE_BAD_KIND").empty())
        GTEST_SKIP() << "runs beside the good server only";
    ClearServerLog();
    const int good = ServerPort();
    ExpectNoHang("bad-refused", Abuse(EventSetup(1, RefusingPort())));
    // Event 3 wants credentials and a cookie: without the cookie the server answers 401.
    ExpectNoHang("bad-401", Abuse(EventSetup(3, good)));
    std::string unknown = EventSetup(1, good);
    unknown += "set EventID 999\n"; // 404
    ExpectNoHang("bad-404", Abuse(unknown));
    const std::string log = ServerLog();
    EXPECT_NE(log.find("-> 401"), std::string::npos) << log;
    EXPECT_NE(log.find("-> 404"), std::string::npos) << log;
}

TEST(BadServer, MisbehavingServerNeverHangs) {
    const std::string kind = Env("TOLVANE_BAD_KIND");
    if (kind.empty())
        GTEST_SKIP() << "needs a misbehaving server";
    const int bad = std::atoi(Env("TOLVANE_BAD_SERVER_PORT").c_str());
    ASSERT_GT(bad, 0);
    ExpectNoHang("bad-" + kind, Abuse(EventSetup(1, bad)));
}

} // namespace
} // namespace tolvane::e2e

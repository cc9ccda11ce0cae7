// The connection made ahead while paused, against the scripted server: the next step's request
// goes on it; one the server closes without an answer is asked again on a fresh one; a new
// event or cookie, a stop and its idle time close it unused; a server that refused gets none.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"

namespace tolvane {
namespace {

using test::FixtureServer;
using test::FrameCollector;
using test::kOkHeaders;
using test::Script;
using test::SendBytes;
using test::Sized;
using Clock = std::chrono::steady_clock;

// Each connection serves a frame of its own, so the frame shown tells which one carried it.
std::string FrameOf(int connection) {
    return "frame-of-connection-" + std::to_string(connection) + std::string(1500, 'f');
}

Script OneFrame(int connection) {
    return Script{SendBytes(kOkHeaders + Sized(FrameOf(connection)))};
}

class Paused : public test::RunningWorker {
public:
    Paused(FrameCollector& window, uint16_t port)
        : RunningWorker(test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1", port,
                                               u"event?id=1&framestart=0", u"sid=1")) {}

    const SpareCounts& Spares() { return (*this)->GetClientMemory()->Spares; }
    // Waits until the worker holds its n-th connection made ahead.
    bool WaitForSpare(uint32_t n) {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (Spares().Made.load() < n) {
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void Step(const std::u16string& path) {
        (*this)->SetRequestPath(path);
        (*this)->IssueCommand(StreamCommand::ShowFirstFrame);
    }
};

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

TEST(SpareConnection, TheNextStepsRequestGoesOnTheConnectionMadeAhead) {
    FixtureServer server(OneFrame);
    FrameCollector window;
    Paused player(window, server.Port());
    player.Step(u"event?id=1&framestart=4");
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    ASSERT_TRUE(player.WaitForSpare(1));
    EXPECT_EQ(server.Request(1), "") << "made ahead: nothing sent yet";

    player.Step(u"event?id=1&framestart=5");
    ASSERT_TRUE(window.WaitForFrames(2, 10000));
    EXPECT_TRUE(window.Frames()[1] == FrameOf(1)) << "the connection made ahead carried it";
    EXPECT_TRUE(StartsWith(server.Request(1), "GET /event?id=1&framestart=5 HTTP/1.0\r\n"));
    EXPECT_EQ(player.Spares().Used.load(), 1u);
    // The one after is made ahead again, and holds no request.
    ASSERT_TRUE(player.WaitForSpare(2));
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_TRUE(window.Failures().empty());
}

TEST(SpareConnection, OneTheServerClosesWithoutAnAnswerIsAskedAgainOnAFreshOne) {
    // The connection made ahead (1) is closed by the server as the request comes, before any
    // byte of an answer: the step still shows its frame, from the fresh one (2).
    FixtureServer server([](int connection) {
        return connection == 1 ? Script{test::CloseNow()} : OneFrame(connection);
    });
    FrameCollector window;
    Paused player(window, server.Port());
    player.Step(u"event?id=1&framestart=4");
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    ASSERT_TRUE(player.WaitForSpare(1));
    player.Step(u"event?id=1&framestart=5");
    ASSERT_TRUE(window.WaitForFrames(2, 10000));
    EXPECT_TRUE(window.Frames()[1] == FrameOf(2));
    EXPECT_TRUE(StartsWith(server.Request(1), "GET /event?id=1&framestart=5 "));
    EXPECT_TRUE(StartsWith(server.Request(2), "GET /event?id=1&framestart=5 "));
    EXPECT_EQ(player.Spares().Retried.load(), 1u);
    EXPECT_TRUE(window.Failures().empty()) << "a dropped spare is no failed attempt";
}

TEST(SpareConnection, ANewEventCookieOrStopClosesItUnused) {
    struct Case {
        const char* name;
        std::function<void(Paused&)> change;
        std::string request; // the start of the request on a fresh connection; empty: none
    };
    const std::vector<Case> cases = {
        {"a new event", [](Paused& p) { p.Step(u"event?id=2&framestart=0"); },
         "GET /event?id=2&framestart=0 "},
        {"a new cookie",
         [](Paused& p) {
             p->SetCookie(u"sid=2");
             p.Step(u"event?id=1&framestart=5");
         },
         "GET /event?id=1&framestart=5 "},
        {"a stop", [](Paused& p) { p->IssueCommand(StreamCommand::Stop); }, ""},
    };
    for (const Case& c : cases) {
        FixtureServer server(OneFrame);
        FrameCollector window;
        Paused player(window, server.Port());
        player.Step(u"event?id=1&framestart=4");
        ASSERT_TRUE(window.WaitForFrames(1, 10000)) << c.name;
        ASSERT_TRUE(player.WaitForSpare(1)) << c.name;
        c.change(player);
        // Connection 0 served the first step; 1, made ahead, is closed with nothing sent.
        EXPECT_TRUE(server.WaitForClosed(2, 10000)) << c.name;
        EXPECT_EQ(server.Request(1), "") << c.name;
        EXPECT_EQ(player.Spares().Used.load(), 0u) << c.name;
        if (!c.request.empty()) {
            ASSERT_TRUE(window.WaitForFrames(2, 10000)) << c.name;
            EXPECT_TRUE(window.Frames()[1] == FrameOf(2)) << c.name;
            EXPECT_TRUE(StartsWith(server.Request(2), c.request)) << c.name;
        } else {
            // Nothing is made ahead after a stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(server.Connections(), 2) << c.name;
            EXPECT_EQ(player.Spares().Made.load(), 1u) << c.name;
        }
    }
}

TEST(SpareConnection, ItIsClosedAfterItsIdleTime) {
    SetSpareIdleForTesting(150);
    FixtureServer server(OneFrame);
    FrameCollector window;
    Paused player(window, server.Port());
    player.Step(u"event?id=1&framestart=4");
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    ASSERT_TRUE(player.WaitForSpare(1));
    EXPECT_TRUE(server.WaitForClosed(2, 10000)) << "closed by itself, unused";
    EXPECT_EQ(server.Request(1), "");
    // The next step connects afresh.
    player.Step(u"event?id=1&framestart=5");
    ASSERT_TRUE(window.WaitForFrames(2, 10000));
    EXPECT_TRUE(window.Frames()[1] == FrameOf(2));
    EXPECT_EQ(player.Spares().Used.load(), 0u);
    SetSpareIdleForTesting(0);
}

TEST(SpareConnection, AServerThatRefusedIsGivenNone) {
    FixtureServer server([](int) {
        return Script{SendBytes("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")};
    });
    FrameCollector window;
    Paused player(window, server.Port());
    player.Step(u"event?id=1&framestart=4");
    ASSERT_TRUE(window.WaitForFailures(1, 10000));
    player->IssueCommand(StreamCommand::Pause);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(player.Spares().Made.load(), 0u);
}

} // namespace
} // namespace tolvane

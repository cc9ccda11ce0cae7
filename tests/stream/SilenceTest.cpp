// Servers that go silent, against the worker with a short time limit: a silent address, a silent
// response head, a head sent a byte at a time (each gap within the limit, the whole head not), a
// part sent a byte a second and an unanswered TLS hello are each given up at the limit and
// reported with kTimedOutStatus, tried again backed off, and a command still ends the wait at
// once; after a time-out playback goes on from the next frame.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/StreamClient.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"
#include "tests/stream/ShownFrames.h"

namespace tolvane {
namespace {

using test::AppendTrickle;
using test::Bytes;
using test::FixtureServer;
using test::FrameCollector;
using test::kOkHeaders;
using test::Script;
using test::SendBytes;
using test::SilentListener;
using test::Sized;
using test::StallForever;
using Clock = std::chrono::steady_clock;

constexpr int32_t kLimit = 700; // ms; the frame interval is 50 ms, so five of them are less

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Frame(int i) {
    return "frame-" + std::to_string(i) + "-" + Bytes(1500, 'f');
}

std::string FrameStartOf(const std::string& request) {
    const size_t at = request.find("framestart=");
    return at == std::string::npos ? "?" : request.substr(at + 11, request.find(' ', at) - at - 11);
}

class Silence : public ::testing::Test {
protected:
    void SetUp() override { SetSilenceLimitForTesting(kLimit); }
    void TearDown() override { SetSilenceLimitForTesting(0); }
};

TEST(SilenceLimit, TenSecondsOrFiveFrameIntervalsWhereLonger) {
    EXPECT_EQ(SilenceLimitMs(50), 10000);
    EXPECT_EQ(SilenceLimitMs(2000), 10000);
    EXPECT_EQ(SilenceLimitMs(2001), 10005);
    EXPECT_EQ(SilenceLimitMs(60000), 300000);
}

TEST_F(Silence, ASilentServerIsGivenUpReportedAndTriedAgainBackedOff) {
    struct Case {
        const char* behaviour;
        std::function<Script(int)> script; // none: a silent address
        bool secure;
    };
    const std::string partHead = "Content-Type: image/jpeg\r\nContent-Length: 40\r\n\r\n";
    Script headByBytes;
    AppendTrickle(headByBytes, kOkHeaders, 150); // every gap within the limit, the head not
    Script partBySeconds{SendBytes(kOkHeaders + partHead)};
    AppendTrickle(partBySeconds, Bytes(40, 'p'), 1000);
    const Case cases[] = {
        {"an address that never answers", nullptr, false},
        {"a server that never answers the request", [](int) { return Script{StallForever()}; },
         false},
        {"a response head a byte every 150 ms", [headByBytes](int) { return headByBytes; }, false},
        {"a part a byte a second", [partBySeconds](int) { return partBySeconds; }, false},
        {"a TLS hello never answered", [](int) { return Script{StallForever()}; }, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FixtureServer> server;
        std::unique_ptr<SilentListener> silent;
        uint16_t port;
        std::u16string host = u"127.0.0.1";
        if (c.script) {
            server = std::make_unique<FixtureServer>(c.script);
            port = server->Port();
        } else {
            port = FixtureServer::RefusedPort();
            silent = std::make_unique<SilentListener>("127.0.0.2", port);
            ASSERT_TRUE(silent->Silent()) << c.behaviour;
            host = u"127.0.0.2";
        }
        FrameCollector window;
        test::RunningWorker player(test::NewStreamContext(
            window.OwnerWindow(), host, port, u"event?framestart=0", u"sid=1", c.secure));
        player->SetFrameInterval(50);
        const Clock::time_point start = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForFailures(1, 10000)) << c.behaviour;
        const double first = MsSince(start);
        // The next attempt comes a back-off step (250 ms) after the first gave up, and is given
        // up at the limit in turn.
        ASSERT_TRUE(window.WaitForFailures(2, 10000)) << c.behaviour;
        const double second = MsSince(start);
        // A command ends the third attempt's wait at once, and that attempt is not reported.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const Clock::time_point paused = Clock::now();
        player->IssueCommand(StreamCommand::Pause);
        player->IssueCommand(StreamCommand::Stop);
        const double commandMs = MsSince(paused);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLimit + 300));
        const std::vector<int32_t> failures = window.Failures();
        EXPECT_GE(first, kLimit - 10.0) << c.behaviour;
        EXPECT_LE(first, kLimit + 2000.0) << c.behaviour;
        // From the start, not from the first notice: a notice seen late only adds to either.
        EXPECT_GE(second, 2.0 * kLimit + 250 - 10.0) << c.behaviour;
        EXPECT_LE(second - first, kLimit + 250 + 2000.0) << c.behaviour;
        EXPECT_LT(commandMs, 300.0) << c.behaviour;
        ASSERT_EQ(failures.size(), 2u) << c.behaviour;
        EXPECT_EQ(failures[0], kTimedOutStatus) << c.behaviour;
        EXPECT_EQ(failures[1], kTimedOutStatus) << c.behaviour;
        EXPECT_EQ(window.Announcements(), 0) << c.behaviour;
        if (server) {
            EXPECT_TRUE(server->WaitForClosed(server->Connections(), 3000)) << c.behaviour;
        }
    }
}

// A slow event's limit is five of its frame intervals when that is longer than the base limit.
TEST_F(Silence, ASlowEventWaitsFiveFrameIntervals) {
    FixtureServer server(Script{StallForever()});
    FrameCollector window;
    test::RunningWorker player(test::NewStreamContext(
        window.OwnerWindow(), u"127.0.0.1", server.Port(), u"event?framestart=0", u"sid=1"));
    player->SetFrameInterval(300); // five intervals: 1500 ms, more than the 700 ms base
    const Clock::time_point start = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFailures(1, 10000));
    const double first = MsSince(start);
    player->IssueCommand(StreamCommand::Pause);
    EXPECT_GE(first, 1500 - 10.0);
    EXPECT_LE(first, 1500 + 2000.0);
    EXPECT_EQ(window.Failures(), std::vector<int32_t>{kTimedOutStatus});
}

// A server that stalls after three frames is given up at the limit; the next attempt, backed
// off, asks from the next frame, and playback goes on to the event's end.
TEST_F(Silence, AfterATimeOutPlaybackGoesOnFromTheNextFrame) {
    FixtureServer* self = nullptr;
    FixtureServer server([&self](int connection) {
        const int first = std::stoi(FrameStartOf(self->Request(connection)));
        if (connection == 0) {
            return Script{
                SendBytes(kOkHeaders + Sized(Frame(0)) + Sized(Frame(1)) + Sized(Frame(2))),
                StallForever()};
        }
        std::string body = kOkHeaders;
        for (int i = first; i < 6; ++i) {
            body += Sized(Frame(i));
        }
        return Script{SendBytes(body)};
    });
    self = &server;
    FrameCollector window;
    window.OnFrameTaken([](StreamContext& context, size_t taken) {
        const std::string next = std::to_string(taken + 1);
        context.SetRequestPath(u"event?framestart=" + std::u16string(next.begin(), next.end()));
    });
    test::RunningWorker player(test::NewStreamContext(
        window.OwnerWindow(), u"127.0.0.1", server.Port(), u"event?framestart=0", u"sid=1"));
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForEnds(1, 15000));
    // Every frame once, in order, or on a loaded machine passed over and counted.
    std::vector<std::string> event;
    for (int i = 0; i < 6; ++i) {
        event.push_back(Frame(i));
    }
    EXPECT_TRUE(test::ShownOrPassedOver(window.Frames(), event, player->FramesPassedOver.load()));
    EXPECT_EQ(window.Failures(), std::vector<int32_t>{kTimedOutStatus});
    ASSERT_GE(server.Connections(), 2);
    EXPECT_EQ(FrameStartOf(server.Request(1)), "3");
}

} // namespace
} // namespace tolvane

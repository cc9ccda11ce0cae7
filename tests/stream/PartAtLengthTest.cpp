// A sized part is complete at its length: against servers that write the boundary before each
// part (as live cameras do), stall or close after a part, or answer a one-frame request without
// a closing boundary, each frame reaches the window as soon as its bytes are in; an unsized part
// still ends only at its boundary.
#include <gtest/gtest.h>

#include <chrono>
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

using test::Bytes;
using test::CloseNow;
using test::FixtureServer;
using test::FrameCollector;
using test::Script;
using test::SendBytes;
using test::StallForever;
using test::WaitMs;
using Clock = std::chrono::steady_clock;

const std::string kHead =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";

std::string Frame(int i) {
    return "frame-" + std::to_string(i) + "-" + Bytes(3000, 'q');
}

// The part with its boundary line before it and nothing after it.
std::string BoundaryFirst(const std::string& body) {
    return "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class PartAtLength : public ::testing::Test {
protected:
    void SetUp() override { SetSilenceLimitForTesting(5000); } // no time-out within a case
    void TearDown() override { SetSilenceLimitForTesting(0); }
};

// Each case: the server's script, the command, how many frames must come and by when (ms after
// the command), and how many connections the case may take.
TEST_F(PartAtLength, AFrameGoesOnAsSoonAsItsBytesAreIn) {
    struct Case {
        const char* behaviour;
        Script script;
        StreamCommand command;
        size_t frames;
        double withinMs;    // the last of them
        double notBeforeMs; // the last of them, no sooner
    };
    const Case cases[] = {
        {"boundary before each part, a part every 700 ms: each frame at once",
         {SendBytes(kHead + BoundaryFirst(Frame(0))), WaitMs(700),
          SendBytes("\r\n" + BoundaryFirst(Frame(1))), WaitMs(700),
          SendBytes("\r\n" + BoundaryFirst(Frame(2))), StallForever()},
         StreamCommand::Play,
         3,
         1400 + 450,
         1400},
        {"the last part before a stall is shown",
         {SendBytes(kHead + BoundaryFirst(Frame(0)) + "\r\n" + BoundaryFirst(Frame(1))),
          StallForever()},
         StreamCommand::Play,
         2,
         450,
         0},
        {"the last part before a close is shown",
         {SendBytes(kHead + BoundaryFirst(Frame(0)) + "\r\n" + BoundaryFirst(Frame(1))),
          CloseNow()},
         StreamCommand::Play,
         2,
         450,
         0},
        {"a one-frame request answered without a closing boundary",
         {SendBytes(kHead + BoundaryFirst(Frame(0))), CloseNow()},
         StreamCommand::ShowFirstFrame,
         1,
         450,
         0},
        {"an unsized part still ends at its boundary, 700 ms later",
         {SendBytes(kHead + "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + Frame(0)),
          WaitMs(700), SendBytes("\r\n--myboundary\r\n"), StallForever()},
         StreamCommand::Play,
         1,
         700 + 450,
         690},
    };
    for (const Case& c : cases) {
        FixtureServer server(c.script);
        FrameCollector window;
        test::RunningWorker player(test::NewStreamContext(
            window.OwnerWindow(), u"127.0.0.1", server.Port(), u"event?framestart=0", u"sid=1"));
        player->SetFrameInterval(50);
        testing::internal::CaptureStdout();
        const Clock::time_point start = Clock::now();
        player->IssueCommand(c.command);
        const bool all = window.WaitForFrames(c.frames, 5000);
        const double last = MsSince(start);
        // Nothing more: no frame twice, no failed attempt, and a one-frame request asks once.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        player->IssueCommand(StreamCommand::Pause);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(all) << c.behaviour;
        EXPECT_LE(last, c.withinMs) << c.behaviour;
        EXPECT_GE(last, c.notBeforeMs) << c.behaviour;
        const std::vector<std::string> frames = window.Frames();
        ASSERT_GE(frames.size(), c.frames) << c.behaviour;
        for (size_t i = 0; i < c.frames; ++i) {
            EXPECT_TRUE(frames[i] == Frame(static_cast<int>(i))) << c.behaviour << ": frame " << i;
        }
        EXPECT_TRUE(window.Failures().empty()) << c.behaviour;
        if (c.command == StreamCommand::ShowFirstFrame) {
            EXPECT_EQ(frames.size(), 1u) << c.behaviour;
            EXPECT_EQ(server.Requests(), 1) << c.behaviour << ": retried";
        }
    }
}

} // namespace
} // namespace tolvane

// The stream worker against the sample recording server, which scripts/with-server starts
// (TOLVANE_SERVER_PORT, TOLVANE_EVENTS_DIR): the event's own JPEG files arrive in order, with the
// credentials and the cookie the event needs, and a wrong cookie brings no frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"

namespace tolvane {
namespace {

using test::FrameCollector;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string SampleFrame(int event, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, frame);
    std::ifstream in(Env("TOLVANE_EVENTS_DIR") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string EventPath(int event, int frameStart) {
    return Wide("ovisto/cgi/player_src.cgi?eventid=" + std::to_string(event) +
                "&framestart=" + std::to_string(frameStart) + "&timestamp=1767232800000");
}

class LiveWorker : public test::RunningWorker {
public:
    LiveWorker(FrameCollector& window, const std::u16string& cookie)
        : RunningWorker(test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1",
                                               std::atoi(Env("TOLVANE_SERVER_PORT").c_str()),
                                               EventPath(3, 0), cookie)) {}
};

TEST(StreamWorkerLive, PlaysTheEventsFramesInOrderAndStartsAgainAfterTheEnd) {
    ASSERT_FALSE(Env("TOLVANE_SERVER_PORT").empty()) << "run inside scripts/with-server";
    FrameCollector window;
    {
        LiveWorker worker(window, u"tolvane_session=sample");
        worker->SetFrameInterval(50);
        worker->SetRequestPath(EventPath(3, 95));
        worker->IssueCommand(StreamCommand::Play);
        // Frames 95 to 99; the server then closes, and the worker's reconnect sends the same
        // request, so frame 95 comes again.
        ASSERT_TRUE(window.WaitForFrames(7, 20000));
    }
    std::vector<std::string> frames = window.Frames();
    for (int i = 0; i < 5; ++i) {
        std::string expected = SampleFrame(3, 95 + i);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(frames[static_cast<size_t>(i)] == expected) << "frame " << 95 + i;
    }
    EXPECT_TRUE(frames[5] == SampleFrame(3, 95));
    EXPECT_TRUE(frames[6] == SampleFrame(3, 96));
}

TEST(StreamWorkerLive, WrongCookieBringsNoFrame) {
    ASSERT_FALSE(Env("TOLVANE_SERVER_PORT").empty()) << "run inside scripts/with-server";
    FrameCollector window;
    {
        LiveWorker worker(window, u"tolvane_session=wrong");
        worker->SetFrameInterval(50);
        worker->IssueCommand(StreamCommand::Play);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        worker->IssueCommand(StreamCommand::Pause);
    }
    EXPECT_EQ(window.Announcements(), 0);
}

// Steps while paused against the real server: the worker makes the next step's connection
// ahead. With the server's own idle limit (the default 10 s, over the worker's hold) the step goes
// on it; with the server's limit set short (--head-timeout, TOLVANE_HEAD_TIMEOUT_MS) the server
// has answered 408 and closed it by the step, which then still shows its frame.
bool WaitForSpare(StreamContext& context, uint32_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (context.GetClientMemory()->Spares.Made.load() < n) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void StepTwice(int waitMs, std::vector<std::string>* frames, const SpareCounts** counts,
               FrameCollector& window, LiveWorker& worker) {
    worker->SetRequestPath(EventPath(3, 10));
    worker->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    ASSERT_TRUE(WaitForSpare(*worker, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    worker->SetRequestPath(EventPath(3, 11));
    worker->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(2, 10000));
    *frames = window.Frames();
    *counts = &worker->GetClientMemory()->Spares;
}

TEST(StreamWorkerLive, AStepGoesOnTheConnectionMadeAhead) {
    ASSERT_FALSE(Env("TOLVANE_SERVER_PORT").empty()) << "run inside scripts/with-server";
    FrameCollector window;
    LiveWorker worker(window, u"tolvane_session=sample");
    std::vector<std::string> frames;
    const SpareCounts* spares = nullptr;
    StepTwice(0, &frames, &spares, window, worker);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0] == SampleFrame(3, 10));
    EXPECT_TRUE(frames[1] == SampleFrame(3, 11));
    EXPECT_EQ(spares->Used.load(), 1u);
    EXPECT_TRUE(window.Failures().empty());
}

TEST(StreamWorkerLiveDropping, AStepAfterTheServerClosedTheConnectionMadeAheadStillShows) {
    ASSERT_FALSE(Env("TOLVANE_SERVER_PORT").empty()) << "run inside scripts/with-server";
    const int limit = std::atoi(Env("TOLVANE_HEAD_TIMEOUT_MS").c_str());
    ASSERT_GT(limit, 0) << "the server's --head-timeout, in TOLVANE_HEAD_TIMEOUT_MS";
    FrameCollector window;
    LiveWorker worker(window, u"tolvane_session=sample");
    std::vector<std::string> frames;
    const SpareCounts* spares = nullptr;
    StepTwice(limit * 5, &frames, &spares, window, worker);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1] == SampleFrame(3, 11));
    EXPECT_EQ(spares->Used.load(), 0u);
    EXPECT_EQ(spares->FoundClosed.load(), 1u) << "its 408 and close were seen before the request";
    EXPECT_TRUE(window.Failures().empty());
}

} // namespace
} // namespace tolvane

// The worker against the sample recording server behind an emulated link (scripts/with-link):
// 50 ms each way with jitter and 1 % loss, a 30 s partition in the middle of an event, and
// 8 Mbit/s for a 1080p event and for the one-frame request of End. Each case asserts what the
// link must not change (every frame, in order, reported time-outs, playing on) and prints its
// figures on lines starting "figure:". The speed targets (pace ratios, delays) are a benchmark's:
// scripts/bench runs these cases with TOLVANE_LINK_TARGETS=1, which holds them to the targets;
// a test run only prints them, so a busy machine does not fail it. Without the link (no
// namespaces here) every case is skipped with the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/StreamClient.h"
#include "net/Socket.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"

namespace tolvane {
namespace {

using test::FrameCollector;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A speed target: held in the benchmark run (TOLVANE_LINK_TARGETS set), printed in a test run.
void Target(bool met, const std::string& what) {
    if (!Env("TOLVANE_LINK_TARGETS").empty()) {
        EXPECT_TRUE(met) << "target missed: " << what;
    } else if (!met) {
        std::printf("figure: target missed on this run (held by scripts/bench): %s\n",
                    what.c_str());
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SampleFrame(int event, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/%d/%04d.jpg", event, frame);
    return ReadFile(Env("TOLVANE_EVENTS_DIR") + name);
}

// The manifest's "key=value" lines.
std::map<std::string, std::string> Manifest(int event) {
    std::map<std::string, std::string> values;
    std::istringstream in(
        ReadFile(Env("TOLVANE_EVENTS_DIR") + "/" + std::to_string(event) + "/manifest"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// The link's figures from TOLVANE_LINK ("delay=50 jitter=5 loss=1 rate=0").
double LinkValue(const std::string& key) {
    std::istringstream in(Env("TOLVANE_LINK"));
    std::string word;
    while (in >> word) {
        if (word.rfind(key + "=", 0) == 0) {
            return std::atof(word.c_str() + key.size() + 1);
        }
    }
    return 0;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int64_t EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Event {
    int id = 0;
    int frames = 0;
    int lengthMs = 0;
    std::string timestamp;
    int IntervalMs() const { return frames > 0 ? lengthMs / frames : 0; }
    std::u16string Path(int frameStart) const {
        const std::string p = "ovisto/cgi/player_src.cgi?eventid=" + std::to_string(id) +
                              "&framestart=" + std::to_string(frameStart) +
                              "&timestamp=" + timestamp;
        return std::u16string(p.begin(), p.end());
    }
};

Event LoadEvent(int id) {
    std::map<std::string, std::string> m = Manifest(id);
    Event e;
    e.id = id;
    e.frames = std::atoi(m["frames"].c_str());
    e.lengthMs = (std::atoi(m["end"].c_str()) - std::atoi(m["start"].c_str())) * 1000;
    e.timestamp = m["timestamp"];
    return e;
}

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = Env("TOLVANE_LINK_UNAVAILABLE");
        if (!why.empty()) {
            GTEST_SKIP() << "no emulated link: " << why;
        }
        ASSERT_FALSE(Env("TOLVANE_SERVER_PORT").empty()) << "run inside scripts/with-link";
        std::printf("figure: link %s\n", Env("TOLVANE_LINK").c_str());
    }

    // A worker for the event, the window following the frames as the player window does: after
    // each frame the request path names the next one.
    StreamContext* NewContext(FrameCollector& window, const Event& e, int frameStart) {
        const std::string host = Host();
        auto* context =
            test::NewStreamContext(window.OwnerWindow(), std::u16string(host.begin(), host.end()),
                                   std::atoi(Env("TOLVANE_SERVER_PORT").c_str()),
                                   e.Path(frameStart), u"tolvane_session=sample");
        context->SetFrameInterval(e.IntervalMs());
        return context;
    }
    static void FollowFrames(FrameCollector& window, const Event& e, int first) {
        window.OnFrameTaken([e, first](StreamContext& context, size_t taken) {
            context.SetRequestPath(e.Path(first + static_cast<int>(taken) + 1));
        });
    }
    static std::string Host() { return Env("TOLVANE_SERVER_HOST"); }

    // Every frame of the event once, in order.
    static void ExpectWholeEvent(const FrameCollector& window, const Event& e) {
        const std::vector<std::string> frames = window.Frames();
        ASSERT_EQ(frames.size(), static_cast<size_t>(e.frames));
        for (int i = 0; i < e.frames; ++i) {
            EXPECT_TRUE(frames[static_cast<size_t>(i)] == SampleFrame(e.id, i)) << "frame " << i;
        }
    }
};

// Delay, jitter and loss cost the stream nothing it cannot make up: event 2 plays whole at
// (nearly) its own pace.
TEST_F(Link, DelayJitterAndLossPlayTheEventWholeAtItsPace) {
    const Event e = LoadEvent(2);
    ASSERT_EQ(e.frames, 100);
    FrameCollector window;
    FollowFrames(window, e, 0);
    test::RunningWorker player(NewContext(window, e, 0));
    const Clock::time_point played = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForEnds(1, e.lengthMs * 3));
    ExpectWholeEvent(window, e);
    const std::vector<Clock::time_point> times = window.FrameTimes();
    const double took = Ms(times.back() - played);
    const double ratio = took / e.lengthMs;
    std::printf("figure: event %d, %d frames in %.0f ms (event %d ms): ratio %.3f; first frame "
                "after %.0f ms; %zu failed attempts\n",
                e.id, e.frames, took, e.lengthMs, ratio, Ms(times.front() - played),
                window.Failures().size());
    Target(ratio <= 1.05, "pace ratio " + std::to_string(ratio) + " <= 1.05");
    EXPECT_TRUE(window.Failures().empty());
}

// A 30 s partition while event 2 plays: the silent connection is given up at the limit and
// reported as timed out, the attempts during the partition back off, and once the link is back
// playback goes on from the next frame within a back-off step.
TEST_F(Link, APartitionIsReportedBackedOffAndPlaysOnFromTheNextFrame) {
    const Event e = LoadEvent(2);
    const std::string control = Env("TOLVANE_LINK_CONTROL");
    ASSERT_FALSE(control.empty());
    FrameCollector window;
    FollowFrames(window, e, 0);
    test::RunningWorker player(NewContext(window, e, 0));
    const int64_t epochAtStart = EpochMs();
    const Clock::time_point start = Clock::now();
    auto at = [&](int64_t epochMs) { return static_cast<double>(epochMs - epochAtStart); };
    // The control folder answers a request by removing its file and logging the time.
    auto ask = [&](const char* what) {
        std::ofstream(control + "/" + what) << what;
        for (int i = 0; i < 200 && !ReadFile(control + "/" + what).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    auto logged = [&](const std::string& word) -> int64_t {
        std::istringstream in(ReadFile(control + "/log"));
        std::string w;
        int64_t ms = 0;
        while (in >> w >> ms) {
            if (w == word) {
                return ms;
            }
        }
        return 0;
    };
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(30, 20000));
    ask("partition");
    const int64_t partitioned = logged("partitioned");
    ASSERT_NE(partitioned, 0) << "the partition was not made";
    const size_t before = window.Frames().size();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    ask("heal");
    const int64_t healed = logged("healed");
    ASSERT_NE(healed, 0) << "the partition was not removed";
    const std::vector<int32_t> duringPartition = window.Failures();
    ASSERT_TRUE(window.WaitForEnds(1, 60000))
        << window.Frames().size() << " frames shown, " << player->FramesPassedOver.load()
        << " passed over, " << window.Failures().size() << " failed attempts";
    ExpectWholeEvent(window, e);
    const std::vector<Clock::time_point> times = window.FrameTimes();
    const double healAt = at(healed);
    double resumedAt = -1;
    for (const Clock::time_point& t : times) {
        if (Ms(t - start) > healAt) {
            resumedAt = Ms(t - start);
            break;
        }
    }
    const std::vector<int32_t> failures = window.Failures();
    std::printf("figure: partition at %.0f ms (after %zu frames), healed at %.0f ms; %zu failed "
                "attempts, %zu of them during the partition; first frame after the heal %.0f ms "
                "later\n",
                at(partitioned), before, healAt, failures.size(), duringPartition.size(),
                resumedAt - healAt);
    ASSERT_FALSE(duringPartition.empty()) << "the silence was not reported";
    for (int32_t status : failures) {
        EXPECT_EQ(status, kTimedOutStatus);
    }
    // Within 10 s, three attempts at most: given up at the limit, backed off (250, 500, 1000 ms).
    EXPECT_GE(duringPartition.size(), 2u);
    EXPECT_LE(duringPartition.size(), 3u);
    ASSERT_GE(resumedAt, 0);
    // One back-off step: the wait in force (1 s after three failures) and the round of new
    // connection requests (kNextRoundMs), beside the exchange over the link.
    Target(resumedAt - healAt <= 2500.0,
           "played on " + std::to_string(resumedAt - healAt) + " ms after the heal, <= 2500");
}

// 8 Mbit/s for a 1080p event that needs about 21: every frame is still shown, in order, the pace
// is the link's, and a command is answered at once while a frame is on the way.
TEST_F(Link, LessBandwidthThanTheEventNeedsShowsEveryFrameAtTheLinksPace) {
    const Event e = LoadEvent(4);
    const double rate = LinkValue("rate");
    ASSERT_GT(rate, 0) << "run with scripts/with-link --rate";
    size_t bytes = 0;
    for (int i = 0; i < e.frames; ++i) {
        bytes += SampleFrame(e.id, i).size();
    }
    FrameCollector window;
    FollowFrames(window, e, 0);
    test::RunningWorker player(NewContext(window, e, 0));
    const Clock::time_point played = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForEnds(1, 120000));
    ExpectWholeEvent(window, e);
    const double took = Ms(window.FrameTimes().back() - played);
    const double linkMs = bytes / rate * 1000.0;
    std::printf("figure: event %d, %d frames, %zu bytes in %.0f ms; the link takes %.0f ms for "
                "them: ratio %.3f (the event is %d ms)\n",
                e.id, e.frames, bytes, took, linkMs, took / linkMs, e.lengthMs);
    Target(took / linkMs >= 0.9 && took / linkMs <= 1.1,
           "link ratio " + std::to_string(took / linkMs) + " within 0.9 to 1.1");

    // Again, and Pause while frames are on the way: the call returns at once and at most the
    // frame already queued still comes.
    player->SetRequestPath(e.Path(0));
    FollowFrames(window, e, -static_cast<int>(window.Frames().size()));
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(window.Frames().size() + 5, 30000));
    const Clock::time_point asked = Clock::now();
    player->IssueCommand(StreamCommand::Pause);
    const double commandMs = Ms(Clock::now() - asked);
    const int announced = window.Announcements();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::printf("figure: Pause taken in %.1f ms mid-frame; %d frames came after it\n", commandMs,
                window.Announcements() - announced);
    Target(commandMs < 100.0, "Pause in " + std::to_string(commandMs) + " ms, < 100");
    EXPECT_LE(window.Announcements() - announced, 1);
}

// End over the same link: one request for the last frame, shown within that frame's transfer
// time plus the link's round trips (connection and request).
TEST_F(Link, EndShowsTheLastFrameWithinOneFramesTransfer) {
    const Event e = LoadEvent(4);
    const double rate = LinkValue("rate");
    ASSERT_GT(rate, 0) << "run with scripts/with-link --rate";
    // The round trip, from a bare connection.
    SocketClient probe(Host(), std::atoi(Env("TOLVANE_SERVER_PORT").c_str()));
    const Clock::time_point connecting = Clock::now();
    ASSERT_EQ(probe.Connect(), 0);
    const double rtt = Ms(Clock::now() - connecting);
    probe.Close();
    const int last = e.frames - 1;
    const std::string expected = SampleFrame(e.id, last);
    FrameCollector window;
    test::RunningWorker player(NewContext(window, e, last));
    const Clock::time_point asked = Clock::now();
    player->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(1, 30000));
    const double took = Ms(window.FrameTimes().front() - asked);
    const double transfer = expected.size() / rate * 1000.0;
    std::printf("figure: End: frame %d (%zu bytes) shown after %.0f ms; its transfer takes %.0f "
                "ms, a round trip %.1f ms\n",
                last, expected.size(), took, transfer, rtt);
    EXPECT_TRUE(window.Frames()[0] == expected);
    // The connection and the request each cost a round trip; 150 ms for the decode and the rest.
    Target(took <= transfer + 2 * rtt + 150.0,
           "End in " + std::to_string(took) + " ms, <= transfer + 2 round trips + 150");
}

} // namespace
} // namespace tolvane

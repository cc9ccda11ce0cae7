// The control behind emulated links (scripts/with-link). At 8 Mbit/s (--rate 1000000) playing
// the 1080p event 4, which needs about 21: the page hears of every frame, in order; whenever the
// page reads it, the slider and the time label stand at the frame last shown; a command returns
// at once while a frame is on the way, and no frame but the one already on its way follows it.
// Across a 30 s partition: the page is told of the time-out, and playback goes on from the next
// frame once the link is back. Skipped with the reason where no link can be made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace tolvane::e2e {
namespace {

// The label's "elapsed/total" at slider position `frame` of an event of `seconds` and `frames`.
std::string LabelFor(int frame, int seconds, int frames) {
    char text[32];
    const int elapsed = frame * seconds / frames;
    std::snprintf(text, sizeof text, "00:00:%02d/00:00:%02d", elapsed, seconds);
    return text;
}

class LinkPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = Env("TOLVANE_LINK_UNAVAILABLE");
        if (!why.empty()) {
            GTEST_SKIP() << "no emulated link: " << why;
        }
        ASSERT_FALSE(Env("TOLVANE_LINK").empty()) << "run inside scripts/with-link";
    }
};

TEST_F(LinkPlayback, EveryFrameInOrderTheLabelFollowsAndCommandsAnswerAtOnce) {
    const int frames = 50, seconds = 5;
    std::string script = EventSetup(4, ServerPort(), 640, 360);
    script += "call PlayEvent\n";
    // The event needs about 14 s over the link: the label read every 300 ms meanwhile.
    for (int i = 0; i < 60; ++i) {
        script += "wait 300\nprogress\n";
    }
    // To its end however long a busy machine takes; then played once more from the start,
    // paused while its frames are on the way.
    script += "wait-progress " + std::to_string(frames) + " 60000\n";
    script += "call StopEvent 1\ncall PlayEvent\nwait-progress 5 20000\ncall PauseEvent\n"
              "wait 1500\nprogress\ndestroy\n";
    HostRun run = RunHost("link-playback", script, 180);
    ASSERT_TRUE(run.finished) << run.Text();

    // Before the second Play: every frame once, in order; the label always the last one's.
    int lastShown = -1;
    int checkedLabels = 0;
    size_t i = 0;
    for (; i < run.lines.size(); ++i) {
        const std::string& l = run.lines[i];
        if (l.rfind("StopEvent", 0) == 0) {
            break;
        }
        if (l.rfind("event FrameShown ", 0) == 0) {
            const int frame = std::atoi(l.c_str() + 17);
            EXPECT_EQ(frame, lastShown + 1) << run.Text();
            lastShown = frame;
        } else if (l.rfind("progress ", 0) == 0 && l.find(" after ") == std::string::npos &&
                   lastShown >= 0) { // a label read, not the wait for the end
            // The slider stands at the frame after the one shown, and the label tells its time.
            const size_t comma = l.find(", ");
            ASSERT_NE(comma, std::string::npos) << l;
            EXPECT_EQ(std::atoi(l.c_str() + 9), lastShown + 1) << l;
            EXPECT_EQ(l.substr(comma + 2), LabelFor(lastShown + 1, seconds, frames))
                << l << " after frame " << lastShown;
            ++checkedLabels;
        }
    }
    EXPECT_EQ(lastShown, frames - 1) << run.Text();
    EXPECT_GE(checkedLabels, 20) << run.Text();

    // The second Play: Pause returns at once, and at most the frame already on its way follows.
    long long pauseMs = -1;
    int shownAfterPause = 0;
    bool paused = false;
    for (; i < run.lines.size(); ++i) {
        const std::string& l = run.lines[i];
        if (l.rfind("PauseEvent", 0) == 0 && l.rfind('(') != std::string::npos) {
            paused = true;
            pauseMs = std::atoll(l.c_str() + l.rfind('(') + 1);
        } else if (paused && l.rfind("event FrameShown ", 0) == 0) {
            ++shownAfterPause;
        }
    }
    ASSERT_TRUE(paused) << run.Text();
    std::printf("figure: over %s: %d frames shown in order, %d label readings each the shown "
                "frame's; PauseEvent mid-frame took %lld ms, %d frames after it\n",
                Env("TOLVANE_LINK").c_str(), lastShown + 1, checkedLabels, pauseMs,
                shownAfterPause);
    EXPECT_GE(pauseMs, 0);
    EXPECT_LT(pauseMs, 100);
    EXPECT_LE(shownAfterPause, 1) << run.Text();
}

// Asks scripts/with-link for a partition or its end: a file in its control folder, which the
// script removes once done.
void AskLink(const char* what) {
    const std::wstring file = FromUnix(Env("TOLVANE_LINK_CONTROL") + "/" + what);
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << what;
    ::CloseHandle(h);
    for (int i = 0; i < 200 && ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) {
        ::Sleep(20);
    }
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << what << " not done";
}

TEST_F(LinkPlayback, APartitionIsReportedAndPlaybackGoesOnFromTheNextFrame) {
    ASSERT_FALSE(Env("TOLVANE_LINK_CONTROL").empty()) << "run inside scripts/with-link";
    const int frames = 100; // event 2: 10 s
    std::string script = EventSetup(2, ServerPort());
    script += "call PlayEvent\nwait 48000\ncall GetEventProgress\ndestroy\n";
    // The host plays while this thread cuts the link 4 s after its start (the event has begun)
    // and mends it 30 s later.
    std::future<HostRun> running =
        std::async(std::launch::async, [&script] { return RunHost("link-partition", script, 90); });
    std::this_thread::sleep_for(std::chrono::seconds(4));
    AskLink("partition");
    std::this_thread::sleep_for(std::chrono::seconds(30));
    AskLink("heal");
    const HostRun run = running.get();
    ASSERT_TRUE(run.finished) << run.Text();

    // Frames once each, in order, around at least one report of the time-out; then the end.
    int lastShown = -1;
    int timeOuts = 0, otherFailures = 0, ends = 0;
    int shownBeforeTimeOut = -1;
    for (const std::string& l : run.lines) {
        if (l.rfind("event FrameShown ", 0) == 0) {
            const int frame = std::atoi(l.c_str() + 17);
            EXPECT_EQ(frame, lastShown + 1) << run.Text();
            lastShown = frame;
        } else if (l == "event ConnectionFailed 1") {
            if (timeOuts++ == 0) {
                shownBeforeTimeOut = lastShown;
            }
        } else if (l.rfind("event ConnectionFailed", 0) == 0) {
            ++otherFailures;
        } else if (l == "event PlaybackEnded") {
            ++ends;
        }
    }
    std::printf("figure: partition 30 s: %d frames before the first time-out report, %d "
                "time-out reports, %d frames in all, %d ends\n",
                shownBeforeTimeOut + 1, timeOuts, lastShown + 1, ends);
    EXPECT_GE(timeOuts, 1) << run.Text();
    EXPECT_EQ(otherFailures, 0) << run.Text();
    EXPECT_GT(shownBeforeTimeOut, 0) << "the partition came before playback began";
    EXPECT_LT(shownBeforeTimeOut, frames - 1) << "the partition came after the end";
    EXPECT_EQ(lastShown, frames - 1) << run.Text();
    EXPECT_EQ(ends, 1) << run.Text();
}

} // namespace
} // namespace tolvane::e2e

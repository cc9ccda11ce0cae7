// The worker while the picture cannot be seen: frames read and kept to the event's clock for the
// window, neither decoded nor queued, with a notice now and then; seen again, the play goes on
// decoded and queued from the next frame read, on the same connection.
#include <gtest/gtest.h>

#include <atomic>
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

using test::Bytes;
using test::FixtureServer;
using test::FrameCollector;
using test::kOkHeaders;
using test::Script;
using test::SendBytes;
using test::Sized;
using test::StallForever;
using Clock = std::chrono::steady_clock;

std::string Frame(int i) {
    return "frame-" + std::to_string(i) + "-" + Bytes(3000 + static_cast<size_t>(i), 'u');
}

int IndexOf(const std::string& frame) {
    return std::stoi(frame.substr(6));
}

// Decode functions that count their calls (and leave the frames undecoded).
class CountedDecodes {
public:
    FrameDecodeMaker Maker() {
        return [this]() -> FrameDecode { return [this](FrameBlock*) { ++count_; }; };
    }
    int Count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
};

bool WaitFor(const std::function<bool()>& done, int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(UnseenPlay, FramesAreKeptAtTheirDeadlinesUndecodedAndUnqueuedThenPlayOnSeen) {
    std::string parts;
    for (int i = 0; i < 60; ++i) {
        parts += Sized(Frame(i));
    }
    FixtureServer server(Script{SendBytes(kOkHeaders + parts), StallForever()});
    FrameCollector window;
    CountedDecodes decodes;
    test::RunningWorker player(test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1",
                                                      server.Port(), u"event?framestart=0",
                                                      u"sid=1"),
                               decodes.Maker());
    player->SetFrameInterval(50);
    player->SetUnseen(true);
    const Clock::time_point played = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(WaitFor([&] { return player->FramesKeptUnseen.load() >= 12; }, 10000));
    const Clock::duration took = Clock::now() - played;
    const uint32_t kept = player->FramesKeptUnseen.load();

    EXPECT_EQ(decodes.Count(), 0);
    EXPECT_TRUE(window.Frames().empty()) << "a frame read unseen was queued";
    // Notices twice a second at most (and the first frame's clock starts at the Play).
    EXPECT_LE(window.Announcements(), 1 + took / std::chrono::milliseconds(500));
    EXPECT_GE(took, std::chrono::milliseconds(50) * static_cast<int>(kept - 1))
        << "kept before their deadlines";
    // The newest is named, with the command's serial and its bytes.
    std::string bytes;
    int32_t frame = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            uint32_t serial = 0;
            if (!player->PeekUnseenFrame(&frame, &serial) || serial != player->IssuedSerial()) {
                return false;
            }
            FrameBlockPtr block(player->MakeUnseenBlock(frame)); // null once a later one is kept
            if (block) {
                bytes.assign(reinterpret_cast<const char*>(LockFrameMemory(block->Memory)),
                             block->Length);
                UnlockFrameMemory(block->Memory);
            }
            return block != nullptr;
        },
        5000));
    EXPECT_GE(frame, static_cast<int32_t>(kept) - 1);
    EXPECT_EQ(bytes, Frame(frame));

    player->SetUnseen(false);
    ASSERT_TRUE(window.WaitForFrames(4, 10000));
    const std::vector<std::string> shown = window.Frames();
    int last = frame;
    for (const std::string& s : shown) {
        EXPECT_GT(IndexOf(s), last) << "frames seen again go on after the newest kept";
        last = IndexOf(s);
        EXPECT_EQ(s, Frame(last));
    }
    EXPECT_GE(decodes.Count(), 4) << "frames seen again are decoded";
    EXPECT_EQ(server.Connections(), 1);
    player.Close();
}

} // namespace
} // namespace tolvane

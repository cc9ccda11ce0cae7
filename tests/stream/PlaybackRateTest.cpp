// Playback at a multiple of the event's pace against the scripted server on loopback: every frame
// at 2x, the clock kept at 16x by passing frames over (each counted), a long skip asked for anew,
// reverse play in blocks read forward into the frame cache and shown backward; and the pieces
// the worker builds it from: the pace rule, the frame cache, the framestart of a request path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/FrameCache.h"
#include "playback/FrameStart.h"
#include "playback/PaceRule.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RateEvent.h"
#include "tests/stream/ShownFrames.h"
#include "tests/stream/RunningWorker.h"

namespace tolvane {
namespace {

using test::Bytes;
using test::EventFrame;
using test::EventServer;
using test::FixtureServer;
using test::FollowLikeTheWindow;
using test::FrameCollector;
using test::IndexOf;
using test::kOkHeaders;
using test::RatePlayer;
using test::Script;
using test::SendBytes;
using test::Sized;
using test::StallForever;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// ---- the pace rule

TEST(PaceRule, RatesAreClampedWithTheirSignAndZeroOrNaNIgnored) {
    const struct {
        const char* behaviour;
        double requested;
        double current;
        double expected;
    } cases[] = {
        {"a rate inside the range is kept", 2, 1, 2},
        {"a fraction inside the range is kept", 0.5, 1, 0.5},
        {"a negative rate plays backward", -4, 1, -4},
        {"above 16 is held at 16", 100, 1, 16},
        {"below -16 is held at -16", -1e9, 1, -16},
        {"under a quarter is raised to a quarter", 0.01, 1, 0.25},
        {"over minus a quarter is lowered to minus a quarter", -0.1, 1, -0.25},
        {"zero is ignored", 0, 4, 4},
        {"NaN is ignored", std::numeric_limits<double>::quiet_NaN(), -2, -2},
        {"infinity is held at 16", std::numeric_limits<double>::infinity(), 1, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClampPlaybackRate(c.requested, c.current), c.expected) << c.behaviour;
    }
}

TEST(PaceRule, TheFloorIsOnTheEventsIntervalNotOnTheRatesResult) {
    const struct {
        const char* behaviour;
        int32_t eventInterval;
        double rate;
        int64_t expectedMicroseconds;
    } cases[] = {
        {"rate 1 keeps the interval", 100, 1, 100000},
        {"twice as fast halves it", 100, 2, 50000},
        {"16x goes below 50 ms", 100, 16, 6250},
        {"a quarter takes four times as long", 100, 0.25, 400000},
        {"backward runs at its size", 100, -4, 25000},
        {"20 ms frames are raised to 50 before the rate", 20, 2, 25000},
        {"no interval at all is 50 ms", 0, 1, 50000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EffectiveInterval(c.eventInterval, c.rate).count(), c.expectedMicroseconds)
            << c.behaviour;
    }
}

TEST(PaceRule, AFrameIsPassedOverWhenTheNextIsDueBeforeItCouldBeShown) {
    FrameClock clock;
    clock.origin = PaceClock::time_point(std::chrono::seconds(100));
    clock.interval = microseconds(6250); // 16x on a 100 ms event
    const PaceClock::time_point t0 = clock.origin;
    const auto at = [&](double ms) {
        return t0 + std::chrono::duration_cast<PaceClock::duration>(
                        std::chrono::duration<double, std::milli>(ms));
    };
    PassOverCase base;
    base.anyOut = true;
    base.lastOut = at(0); // frame 0 went out at its time
    const struct {
        const char* behaviour;
        int32_t frame;
        double nowMs;
        double decodeMs;
        bool first;
        bool endFrame;
        PaceDuration slack;
        bool expected;
    } cases[] = {
        {"the display's pace: frame 1 could go out at 16.7 ms, frame 2 is due at 12.5", 1, 1, 0,
         false, false, PaceDuration(0), true},
        {"frame 2 could go out at 16.7 ms, before frame 3 at 18.75", 2, 2, 0, false, false,
         PaceDuration(0), false},
        {"a slow decode makes it late: out at 22 ms, after frame 3", 2, 2, 20, false, false,
         PaceDuration(0), true},
        {"the first frame of a Play is always shown", 1, 1, 0, true, false, PaceDuration(0), false},
        {"the end frame is always shown", 1, 1, 0, false, true, PaceDuration(0), false},
        {"rate 1 passes nothing over", 1, 1, 0, false, false, PaceDuration::max(), false},
        {"a screen standing still 70 ms shows what comes, late or not", 20, 70, 0, false, false,
         PaceDuration(0), false},
    };
    for (const auto& c : cases) {
        PassOverCase pc = base;
        pc.frame = c.frame;
        pc.now = at(c.nowMs);
        pc.decode = std::chrono::duration_cast<PaceDuration>(
            std::chrono::duration<double, std::milli>(c.decodeMs));
        pc.first = c.first;
        pc.endFrame = c.endFrame;
        pc.slack = c.slack;
        EXPECT_EQ(PassOver(clock, pc), c.expected) << c.behaviour;
    }
    EXPECT_EQ(PassOverSlack(1, milliseconds(100)), milliseconds(300));
    EXPECT_EQ(PassOverSlack(2, milliseconds(50)), PaceDuration(0));
    EXPECT_EQ(PassOverSlack(-1, milliseconds(100)), milliseconds(300)); // backward at its pace too
    EXPECT_EQ(PassOverSlack(-2, milliseconds(50)), PaceDuration(0));
}

// At the event's own pace (50 ms frames) lateness is made up by showing frames sooner until it is
// three intervals, and only then by passing frames over, while the screen moves; a frame asked for
// in time that the link was slow to bring starts the clock again instead.
TEST(PaceRule, AtTheEventsPaceFramesArePassedOverOnlyThreeIntervalsLateAndWhileTheScreenMoves) {
    FrameClock clock;
    clock.origin = PaceClock::time_point(std::chrono::seconds(100));
    clock.interval = milliseconds(50);
    const PaceClock::time_point t0 = clock.origin;
    const auto at = [&](int ms) { return t0 + milliseconds(ms); };
    const PaceDuration slack = PassOverSlack(1, clock.interval);
    const struct {
        const char* behaviour;
        int nowMs;
        int lastOutMs;
        bool endFrame;
        bool expected;
    } passOver[] = {
        // Frame 10 (due at 500 ms) decodes in 5 ms; frame 11 is due at 550.
        {"two intervals and more late: shown, made up by the frames after", 690, 630, false, false},
        {"three intervals late while the screen moves: passed over", 700, 640, false, true},
        {"the screen stood still two intervals: shown", 800, 700, false, false},
        {"the end frame, however late", 900, 880, true, false},
    };
    for (const auto& c : passOver) {
        PassOverCase pc;
        pc.frame = 10;
        pc.now = at(c.nowMs);
        pc.decode = milliseconds(5);
        pc.lastOut = at(c.lastOutMs);
        pc.anyOut = true;
        pc.endFrame = c.endFrame;
        pc.slack = slack;
        EXPECT_EQ(PassOver(clock, pc), c.expected) << c.behaviour;
    }
    PassOverCase none; // frame 10 read very late, before anything of the Play is on screen
    none.frame = 10;
    none.now = at(900);
    none.slack = slack;
    EXPECT_FALSE(PassOver(clock, none)) << "nothing on screen yet since the Play";
    const struct {
        const char* behaviour;
        int nowMs;
        int askedMs;
        int readMs;
        bool expected;
    } restart[] = {
        // Frame 10 goes out; it was due at 500 ms.
        {"asked in time, the link took more than an interval to bring it", 560, 490, 545, true},
        {"the first frame of a Play, late by the connection", 560, 400, 555, true},
        {"asked late, read at once: the pipeline's lateness, kept", 560, 555, 556, false},
        {"asked late, read slowly: still the pipeline's lateness first", 650, 580, 640, false},
        {"asked in time, read at once, late by the decode or the window", 600, 500, 501, false},
        {"under an interval late: kept", 545, 480, 540, false},
    };
    for (const auto& c : restart) {
        RestartCase rc;
        rc.frame = 10;
        rc.now = at(c.nowMs);
        rc.asked = at(c.askedMs);
        rc.read = at(c.readMs);
        EXPECT_EQ(RestartsClock(clock, rc), c.expected) << c.behaviour;
    }
    EXPECT_TRUE(RestartsClockWhenLate(1));
    EXPECT_TRUE(RestartsClockWhenLate(-1));
    EXPECT_FALSE(RestartsClockWhenLate(2));
}

TEST(PaceRule, ALongSkipIsMoreThan32FramesBeyondTheNextToRead) {
    FrameClock clock;
    clock.origin = PaceClock::time_point(std::chrono::seconds(5));
    clock.interval = microseconds(10000);
    EXPECT_EQ(clock.DueFrame(clock.origin - milliseconds(5)), 0);
    EXPECT_EQ(clock.DueFrame(clock.origin + milliseconds(405)), 40);
    EXPECT_FALSE(IsLongSkip(clock, 8, clock.origin + milliseconds(400))); // 32 ahead
    EXPECT_TRUE(IsLongSkip(clock, 7, clock.origin + milliseconds(400)));  // 33 ahead
    clock.direction = -1;
    clock.originFrame = 99;
    EXPECT_EQ(clock.DueFrame(clock.origin + milliseconds(405)), 59);
    EXPECT_EQ(clock.Due(59), clock.origin + milliseconds(400));
}

// ---- the frame cache

std::string CachedBytes(const FrameCache& cache, int32_t frame) {
    FrameBlock* block = cache.MakeBlock(frame);
    if (!block) {
        return "(none)";
    }
    std::string bytes(reinterpret_cast<const char*>(LockFrameMemory(block->Memory)), block->Length);
    UnlockFrameMemory(block->Memory);
    EXPECT_EQ(block->Frame, frame);
    FreeFrameBlock(block);
    return bytes;
}

TEST(FrameCache, TheOldestGoesFirstAtEitherBound) {
    FrameCache byCount(1000, 3);
    for (int i = 0; i < 5; ++i) {
        const std::string bytes = "frame " + std::to_string(i);
        byCount.Put(byCount.Generation(), i, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_EQ(byCount.Frames(), 3u);
    EXPECT_FALSE(byCount.Has(1));
    EXPECT_EQ(CachedBytes(byCount, 4), "frame 4");
    EXPECT_EQ(CachedBytes(byCount, 2), "frame 2");

    FrameCache byBytes(100, 1000);
    const std::string forty(40, 'x');
    for (int i = 0; i < 4; ++i) {
        byBytes.Put(byBytes.Generation(), 10 - i, forty.data(), 40);
    }
    EXPECT_EQ(byBytes.Bytes(), 80u);
    EXPECT_EQ(byBytes.Frames(), 2u);
    EXPECT_TRUE(byBytes.Has(7));
    EXPECT_TRUE(byBytes.Has(8));
    EXPECT_FALSE(byBytes.Has(10)); // put first, out first, though its index is the highest
    const std::string huge(101, 'y');
    byBytes.Put(byBytes.Generation(), 50, huge.data(), 101); // larger than the whole bound
    EXPECT_FALSE(byBytes.Has(50));
    EXPECT_EQ(byBytes.Frames(), 2u);
}

TEST(FrameCache, AFramePutAgainIsReplacedAndClearDropsLateFramesOfTheOldGeneration) {
    FrameCache cache(1000, 10);
    const uint32_t old = cache.Generation();
    cache.Put(old, 3, "aaaa", 4);
    cache.Put(old, 3, "bb", 2);
    EXPECT_EQ(cache.Frames(), 1u);
    EXPECT_EQ(cache.Bytes(), 2u);
    EXPECT_EQ(CachedBytes(cache, 3), "bb");
    cache.Clear();
    EXPECT_EQ(cache.Frames(), 0u);
    cache.Put(old, 4, "late", 4); // read for the event before the clear
    EXPECT_FALSE(cache.Has(4));
    cache.Put(cache.Generation(), 4, "new", 3);
    EXPECT_EQ(CachedBytes(cache, 4), "new");
    EXPECT_EQ(CachedBytes(cache, 5), "(none)");
}

// A record made from the cache is the cache's own block, not a copy, and the block lives as long
// as any holder: a record outlives the cache's dropping and clearing (the leak and use-after-free
// checks of the native build watch the rest).
TEST(FrameCache, RecordsShareTheCachesBytesAndKeepThemWhenTheCacheLetsGo) {
    FrameCache cache(1000, 2);
    cache.Put(cache.Generation(), 1, "one", 3);
    FrameBlockPtr first{cache.MakeBlock(1)};
    FrameBlockPtr second{cache.MakeBlock(1)};
    ASSERT_TRUE(first && second);
    const FrameCache::SharedBytes held = cache.Peek(1);
    ASSERT_TRUE(held);
    EXPECT_EQ(first->Memory, held->Memory()) << "the record borrows the cache's block";
    EXPECT_EQ(second->Memory, held->Memory()) << "and so does every other record of the frame";
    EXPECT_EQ(first->Length, 3u);

    cache.Put(cache.Generation(), 2, "two", 3);
    cache.Put(cache.Generation(), 3, "three", 5);
    EXPECT_FALSE(cache.Has(1)) << "dropped as the oldest";
    cache.Clear();
    second.reset();
    const uint8_t* bytes = LockFrameMemory(first->Memory);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), first->Length), "one");
    UnlockFrameMemory(first->Memory);
}

// When memory runs out the worker makes room for the frame it read from its own cache: the
// oldest frames go until enough bytes went, and false tells it nothing is left to let go of.
TEST(FrameCache, DropOldestLetsTheOldestFramesGoUntilEnoughBytesWent) {
    FrameCache cache(1000, 10);
    for (int32_t i = 1; i <= 4; ++i) {
        cache.Put(cache.Generation(), 5 - i, "0123456789", 10); // frame 4 put first
    }
    EXPECT_TRUE(cache.DropOldest(15));
    EXPECT_EQ(cache.Frames(), 2u) << "two frames of 10 bytes for 15";
    EXPECT_FALSE(cache.Has(4));
    EXPECT_FALSE(cache.Has(3));
    EXPECT_TRUE(cache.Has(2));
    EXPECT_EQ(cache.Bytes(), 20u);
    EXPECT_TRUE(cache.DropOldest(1000));
    EXPECT_EQ(cache.Frames(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_FALSE(cache.DropOldest(1)) << "nothing left to let go of";
}

std::string Text(const FrameCache::SharedBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Past the cache's bound the block of the frame it drops is copied into again by a later frame
// of about its size, once no record holds it; a pool keeps a few such blocks, the largest.
TEST(FrameBytes, ABlockEveryHolderLetGoOfIsReusedForALaterFrameOfAboutItsSize) {
    auto pool = std::make_shared<FrameBytesPool>(2);
    FrameCache cache(1000, 1);
    cache.Put(cache.Generation(), 1, FrameBytes::Make("0123456789", 10, pool));
    const FrameMemory first = cache.Peek(1)->Memory();
    FrameBlockPtr shown{cache.MakeBlock(1)};
    cache.Put(cache.Generation(), 2, FrameBytes::Make("abcdefghij", 10, pool));
    EXPECT_EQ(pool->Kept(), 0u) << "a record still holds frame 1";
    EXPECT_NE(cache.Peek(2)->Memory(), first);
    shown.reset();
    EXPECT_EQ(pool->Kept(), 1u) << "its last holder let go";

    FrameCache::SharedBytes next = FrameBytes::Make("ABCDEFGH", 8, pool);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Memory(), first) << "reused: 10 bytes hold 8 with no more than a quarter spare";
    EXPECT_EQ(Text(next), "ABCDEFGH");
    EXPECT_EQ(pool->Kept(), 0u);

    const struct {
        const char* behaviour;
        const char* bytes;
    } fresh[] = {
        {"larger than any block kept", "0123456789abc"},
        {"far smaller than the block kept", "ab"},
    };
    next.reset(); // 10 bytes kept again
    for (const auto& c : fresh) {
        FrameCache::SharedBytes made =
            FrameBytes::Make(c.bytes, static_cast<uint32_t>(strlen(c.bytes)), pool);
        ASSERT_TRUE(made) << c.behaviour;
        EXPECT_NE(made->Memory(), first) << c.behaviour;
        EXPECT_EQ(Text(made), c.bytes) << c.behaviour;
    }
    // The two just made went back too, into a pool of two: it keeps the two largest blocks.
    EXPECT_EQ(pool->Kept(), 2u);
    FrameCache::SharedBytes again = FrameBytes::Make("9876543210", 10, pool);
    EXPECT_EQ(again->Memory(), first) << "the 2-byte block went, not the 10-byte one";
    EXPECT_EQ(Text(again), "9876543210");
}

// ---- the framestart of a request path

TEST(FrameStart, ReadAndReplacedOnlyAsAQueryParameter) {
    const struct {
        const char* behaviour;
        std::u16string path;
        int32_t frame;
        std::u16string replacedBy7;
    } cases[] = {
        {"the player's own path", u"cgi?eventid=3&framestart=95&timestamp=1", 95,
         u"cgi?eventid=3&framestart=7&timestamp=1"},
        {"first in the query", u"event?framestart=0", 0, u"event?framestart=7"},
        {"no framestart", u"event?eventid=3", -1, u"event?eventid=3"},
        {"a name that only ends in framestart", u"e?xframestart=4", -1, u"e?xframestart=4"},
        {"before the query is no parameter", u"framestart=4?a=1", -1, u"framestart=4?a=1"},
        {"not a number", u"e?framestart=-4", -1, u"e?framestart=-4"},
        {"beyond 32 bits", u"e?framestart=99999999999", -1, u"e?framestart=99999999999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameStartOf(c.path), c.frame) << c.behaviour;
        EXPECT_TRUE(WithFrameStart(c.path, 7) == c.replacedBy7) << c.behaviour;
    }
}

// ---- the worker at a rate

std::vector<int> ShownIndexes(const FrameCollector& window) {
    std::vector<int> shown;
    for (const std::string& f : window.Frames()) {
        shown.push_back(IndexOf(f));
    }
    return shown;
}

// A frame read is copied once: the record the window takes and the frame cache's entry for it are
// the same block of frame memory.
TEST(PlaybackRate, AFrameReadIsOneBlockForItsRecordAndTheCache) {
    EventServer server(6);
    FrameCollector window;
    std::mutex lock;
    std::vector<std::string> unshared; // the frames whose record was not the cache's block
    size_t looked = 0;
    window.OnFrameTaken([&](StreamContext& context, size_t) {
        const FrameBlock* block = context.Frames.Front();
        const FrameCache::SharedBytes held = context.Cache.Peek(block->Frame);
        std::lock_guard<std::mutex> hold(lock);
        ++looked;
        if (!held || held->Memory() != block->Memory || held->size() != block->Length) {
            unshared.push_back(std::to_string(block->Frame));
        }
    });
    {
        RatePlayer player(window, server->Port(), 6, 50, 4, 0);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 6, 10000));
        player.Close();
    }
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_GT(looked, 0u);
    EXPECT_TRUE(unshared.empty()) << "copied twice: frames " << ::testing::PrintToString(unshared);
}

// Every frame at twice the pace, none before its time; a machine that falls behind passes over
// the frames then due, each counted (the rate's benchmark shows none passed over here).
TEST(PlaybackRate, AtTwiceThePaceEveryFrameIsShownAtHalfTheInterval) {
    EventServer server(12);
    FrameCollector window;
    Clock::time_point played;
    uint32_t passedOver = 0;
    {
        RatePlayer player(window, server->Port(), 12, 200, 2, 0);
        played = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 12, 10000));
        passedOver = player->FramesPassedOver.load();
        for (int32_t i = 0; i < 12; ++i) {
            EXPECT_TRUE(player->Cache.Has(i)) << "frame " << i << " read and kept";
        }
        player.Close();
    }
    std::vector<std::string> event;
    for (int i = 0; i < 12; ++i) {
        event.push_back(EventFrame(i));
    }
    EXPECT_TRUE(test::ShownOrPassedOver(window.Frames(), event, passedOver));
    const std::vector<Clock::time_point> times = window.FrameTimes();
    const std::vector<int> shown = ShownIndexes(window);
    for (size_t k = 1; k < times.size() && k < shown.size(); ++k) {
        EXPECT_GE(times[k] - played, milliseconds(100) * shown[k]) << "frame " << shown[k];
    }
}

// 16x on 50 ms frames wants 320 frames a second: the window gets at most about 60, the frames
// between are read (and cached) but passed over, each counted, and the end frame is shown.
TEST(PlaybackRate, AtSixteenTimesTheClockIsKeptByPassingFramesOver) {
    const int frames = 120;
    EventServer server(frames);
    FrameCollector window;
    FollowLikeTheWindow(window);
    uint32_t passedOver = 0;
    uint32_t skipped = 0;
    {
        RatePlayer player(window, server->Port(), frames, 50, 16, 0);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(1, 20000));
        passedOver = player->FramesPassedOver.load();
        skipped = player->FramesSkipped.load();
        player.Close();
    }
    const std::vector<int> shown = ShownIndexes(window);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), frames - 1); // the end is always seen
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i], shown[i - 1]) << "in order, each once";
    }
    EXPECT_GT(passedOver, 0u);
    EXPECT_LT(shown.size(), static_cast<size_t>(frames));
    // Every frame is shown, passed over, or jumped by asking anew: none lost uncounted.
    EXPECT_EQ(shown.size() + passedOver + skipped, static_cast<size_t>(frames));
    // No faster than the display: the collector's receipts may bunch up, so counted over the span.
    const std::vector<Clock::time_point> times = window.FrameTimes();
    const auto span = std::chrono::duration_cast<microseconds>(times.back() - times.front());
    EXPECT_LE(static_cast<int64_t>(times.size()) - 1, span / microseconds(16000) + 1);
}

// A server that ends every answer after 20 frames, at 16x on 200 ms frames (12.5 ms apart, more
// often than the display shows): the frames passed over before a connection ended are not read
// again under another frame's index; each new request asks from the next frame to read, not from
// the one after the frame on screen.
TEST(PlaybackRate, AConnectionLostAfterFramesPassedOverAsksFromTheNextFrameToRead) {
    const int frames = 100;
    EventServer server(frames, EventFrame, 20);
    FrameCollector window;
    std::atomic<int> mislabelled{0};
    window.OnFrameTaken([&mislabelled](StreamContext& context, size_t) {
        const FrameBlock* block = context.Frames.Front();
        if (!block || block->Frame < 0) {
            return;
        }
        const std::string bytes(reinterpret_cast<const char*>(LockFrameMemory(block->Memory)),
                                block->Length);
        UnlockFrameMemory(block->Memory);
        if (IndexOf(bytes) != block->Frame) {
            ++mislabelled;
        }
        context.SetRequestPath(
            RatePlayer::ToU16("event?framestart=" + std::to_string(block->Frame + 1)));
    });
    uint32_t passedOver = 0;
    uint32_t skipped = 0;
    {
        RatePlayer player(window, server->Port(), frames, 200, 16, 0);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(1, 20000));
        passedOver = player->FramesPassedOver.load();
        skipped = player->FramesSkipped.load();
        player.Close();
    }
    EXPECT_EQ(mislabelled.load(), 0) << "frames shown under another frame's index";
    const std::vector<int> shown = ShownIndexes(window);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), frames - 1);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i], shown[i - 1]) << "in order, each once";
    }
    EXPECT_GT(passedOver, 0u);
    EXPECT_EQ(shown.size() + passedOver + skipped, static_cast<size_t>(frames));
}

// A stream that ends before the event's frame count (here 42 of 100 frames) has no end frame the
// worker knows of: its last frame read is shown before the end is told, even where it was to be
// passed over.
TEST(PlaybackRate, TheLastFrameOfAStreamThatEndsEarlyIsShownBeforeTheEnd) {
    EventServer server(42);
    FrameCollector window;
    FollowLikeTheWindow(window);
    uint32_t passedOver = 0;
    uint32_t skipped = 0;
    {
        RatePlayer player(window, server->Port(), 100, 50, 4, 0);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(1, 20000));
        passedOver = player->FramesPassedOver.load();
        skipped = player->FramesSkipped.load();
        player.Close();
    }
    const std::vector<int> shown = ShownIndexes(window);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 41);
    EXPECT_EQ(shown.size() + passedOver + skipped, 42u);
}

// Backward from frame 69 of 70: blocks of 32 frames ending at the frame needed, each read
// forward (framestart a block earlier) into the cache and shown backward; the next block is read
// while this one plays, and frame 0 ends playback.
TEST(PlaybackRate, ReversePlayShowsEveryFrameBackwardFromBlocksReadForward) {
    const int frames = 70;
    EventServer server(frames);
    FrameCollector window;
    {
        RatePlayer player(window, server->Port(), frames, 100, -1, frames - 1);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(1, 20000));
        EXPECT_EQ(player->FramesPassedOver.load(), 0u);
        // The end is told once frame 0 is queued; the collector may take it a moment later.
        EXPECT_TRUE(window.WaitForFrames(frames, 5000));
        player.Close();
    }
    std::vector<int> expected;
    for (int i = frames - 1; i >= 0; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(ShownIndexes(window), expected);
    EXPECT_EQ(server.Starts(), (std::vector<int>{38, 6, 0}));
}

// Frames already in the cache (here: played forward first) need no request at all backward.
TEST(PlaybackRate, ReversePlayOverCachedFramesAsksTheServerNothing) {
    const int frames = 20;
    EventServer server(frames);
    FrameCollector window;
    FollowLikeTheWindow(window);
    {
        RatePlayer player(window, server->Port(), frames, 50, 2, 0);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(1, 20000));
        const int requests = server->Connections();
        const size_t forward = window.Frames().size();
        const uint32_t passedForward = player->FramesPassedOver.load();
        player->SetPlaybackRate(-1);
        player->SetRequestPath(u"event?framestart=19");
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForEnds(2, 20000));
        const uint32_t passedBackward = player->FramesPassedOver.load() - passedForward;
        EXPECT_TRUE(window.WaitForFrames(forward + frames - passedBackward, 5000));
        EXPECT_EQ(server->Connections(), requests);
        // Backward every frame is shown or, on a loaded machine, passed over and counted.
        const std::vector<int> shown = ShownIndexes(window);
        ASSERT_GT(shown.size(), forward);
        EXPECT_EQ(shown.size() - forward + passedBackward, static_cast<size_t>(frames));
        EXPECT_EQ(shown[forward], 19);
        EXPECT_EQ(shown.back(), 0);
        for (size_t i = forward + 1; i < shown.size(); ++i) {
            EXPECT_LT(shown[i], shown[i - 1]);
        }
        player.Close();
    }
}

} // namespace
} // namespace tolvane

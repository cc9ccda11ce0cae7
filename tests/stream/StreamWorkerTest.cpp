// The stream worker against the scripted server on loopback: frames one at a time through the
// queue at the frame interval, the five commands, refused and lost connections, a stalled server,
// and a window that lets go of the context while the worker is still blocked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <turbojpeg.h>

#include <vector>

#include "playback/DecodeTurns.h"
#include "playback/StreamConstants.h"
#include "playback/StreamContext.h"
#include "playback/StreamWorker.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"
#include "tests/stream/ShownFrames.h"
#include "tests/stream/ThreadCount.h"

namespace tolvane {
namespace {

using test::Bytes;
using test::FixtureServer;
using test::FrameCollector;
using test::kOkHeaders;
using test::Script;
using test::SendBytes;
using test::ShownOrPassedOver;
using test::Sized;
using test::StallForever;
using test::WaitMs;
using Clock = std::chrono::steady_clock;

std::string Frame(int i) {
    return "frame-" + std::to_string(i) + "-" + Bytes(2000 + static_cast<size_t>(i), 'a');
}

std::vector<std::string> Frames(int first, int count) {
    std::vector<std::string> frames;
    for (int i = first; i < first + count; ++i) {
        frames.push_back(Frame(i));
    }
    return frames;
}

std::string Parts(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) {
        s += Sized(Frame(i));
    }
    return s;
}

// A context and a running worker, owned like the player window owns them.
class Player : public test::RunningWorker {
public:
    Player(FrameCollector& window, uint16_t port,
           const std::u16string& path = u"event?framestart=0",
           FrameDecodeMaker makeDecode = nullptr)
        : RunningWorker(
              test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1", port, path, u"sid=1"),
              std::move(makeDecode)) {}
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Frame k of a Play is announced no sooner than k intervals after the Play command: the
// worker's deadlines count from when it took the command, which is after `played`, and a frame
// never goes out before its deadline. Anchored there rather than at the collector's receipt of
// an earlier frame, since that receipt may come late on a loaded machine and the worker rightly
// keeps to its deadlines after it (a lower bound only: pace is measured by benchmarks).
void ExpectPacedFrom(Clock::time_point played, const FrameCollector& window,
                     std::chrono::milliseconds interval) {
    std::vector<Clock::time_point> times = window.FrameTimes();
    ASSERT_GE(times.size(), 3u);
    for (size_t k = 1; k < times.size(); ++k) {
        EXPECT_GE(times[k] - played, interval * static_cast<int>(k))
            << "frame " << k << " after " << Ms(times[k] - played) << " ms";
    }
}

TEST(StreamWorker, PlayDeliversFramesOneAtATimeAtTheInterval) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 6)), StallForever()});
    FrameCollector window;
    Clock::time_point played;
    uint32_t passedOver = 0;
    {
        Player player(window, server.Port());
        player->SetFrameInterval(100);
        played = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 6, 10000));
        passedOver = player->FramesPassedOver.load();
        player.Close();
    }
    std::vector<std::string> frames = window.Frames();
    EXPECT_TRUE(ShownOrPassedOver(frames, Frames(0, 6), passedOver, false));
    EXPECT_EQ(window.Announcements(), static_cast<int>(frames.size())); // none passed over
    EXPECT_EQ(window.LargestQueue(), 1u); // only one frame in flight during play
    ExpectPacedFrom(played, window, std::chrono::milliseconds(100));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Request(0).rfind("GET /event?framestart=0 HTTP/1.0\r\nHost: 127.0.0.1:" +
                                          std::to_string(server.Port()) + "\r\nCookie: sid=1\r\n",
                                      0),
              0u);
}

// A Digest login in one pass of the worker: the first request, without a login, is refused with
// a challenge; the second request of the same pass answers it, and the frames come without a
// wait.
TEST(StreamWorker, ADigestChallengeIsAnsweredInTheSamePass) {
    FixtureServer server([](int connection) {
        if (connection == 0) {
            return Script{SendBytes("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest "
                                    "realm=\"cams\", nonce=\"abc\", qop=\"auth\"\r\n\r\n")};
        }
        return Script{SendBytes(kOkHeaders + Parts(0, 3)), StallForever()};
    });
    FrameCollector window;
    {
        Player player(window, server.Port());
        player->SetFrameInterval(50);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 3, 10000));
        EXPECT_TRUE(ShownOrPassedOver(window.Frames(), Frames(0, 3),
                                      player->FramesPassedOver.load(), false));
        player.Close();
    }
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Request(0).find("Authorization"), std::string::npos); // none before a 401
    const std::string answer = server.Request(1);
    EXPECT_NE(answer.find("Authorization: Digest username=\"root\", realm=\"cams\", "
                          "uri=\"/event?framestart=0\", algorithm=MD5, nonce=\"abc\", "
                          "nc=00000001, cnonce=\""),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("qavro"), std::string::npos);
}

TEST(StreamWorker, NextFrameIsFetchedOnlyAfterTheWindowTookThePreviousOne) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 10)), StallForever()});
    FrameCollector window;
    window.Hold(true);
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForAnnouncements(1, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(window.Announcements(), 1);
    EXPECT_EQ(player->Frames.Count(), 1u);
    // Let go before taking the frame off: the worker may read and announce the next frame as
    // soon as the queue is empty, and a held collector would leave that one queued for good.
    window.Hold(false);
    FrameBlock* first = player->Frames.Front(); // taken off as the window would
    player->Frames.PopFront();
    FreeFrameBlock(first);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    EXPECT_TRUE(window.Frames()[0] == Frame(1));
}

TEST(StreamWorker, NeverFasterThanFiftyMilliseconds) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 8)), StallForever()});
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(0);
    const Clock::time_point played = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 8, 10000));
    ExpectPacedFrom(played, window, std::chrono::milliseconds(50));
}

TEST(StreamWorker, PauseClosesTheConnectionAndPlayOpensANewOneWithTheCurrentPath) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 50)), StallForever()});
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(2, 10000));
    player->IssueCommand(StreamCommand::Pause);
    ASSERT_TRUE(server.WaitForClosed(1, 5000));
    size_t shown = window.Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(window.Frames().size(), shown + 1); // at most the frame in flight
    shown = window.Frames().size();

    player->SetRequestPath(u"event?framestart=17");
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(shown + 1, 10000));
    ASSERT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Request(1).rfind("GET /event?framestart=17 HTTP/1.0\r\n", 0), 0u);
    EXPECT_TRUE(window.Frames()[shown] == Frame(0)); // the new connection starts again

    player->IssueCommand(StreamCommand::Stop);
    EXPECT_TRUE(server.WaitForClosed(2, 5000));
}

TEST(StreamWorker, StopWhileWaitingDoesNothingAndShowFirstFrameReadsOne) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 5)), StallForever()});
    FrameCollector window;
    Player player(window, server.Port());
    player->IssueCommand(StreamCommand::Stop);
    player->IssueCommand(StreamCommand::Pause);
    player->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    ASSERT_TRUE(server.WaitForClosed(1, 5000)); // one frame, then the connection is closed
    EXPECT_EQ(server.Requests(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(window.Announcements(), 1);
    EXPECT_TRUE(window.Frames()[0] == Frame(0));
}

TEST(StreamWorker, ShowFirstFrameWithFourQueuedAnnouncesButDoesNotQueue) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 2)), StallForever()});
    FrameCollector window;
    window.Hold(true);
    Player player(window, server.Port());
    for (int i = 0; i < 4; ++i) {
        player->Frames.Append("old", 3);
    }
    player->IssueCommand(StreamCommand::ShowFirstFrame);
    ASSERT_TRUE(window.WaitForAnnouncements(1, 10000));
    ASSERT_TRUE(server.WaitForClosed(1, 5000));
    EXPECT_EQ(player->Frames.Count(), 4u);
    window.Hold(false);
}

// Decodes that take `ms` each, as a 3840x2160 frame does under Wine, and leave a 1x1 picture:
// how many run at once, the most that ever did, and how many decode functions exist.
class SlowDecodes {
public:
    explicit SlowDecodes(int ms) : ms_(ms) {}

    FrameDecodeMaker Maker() {
        return [this]() -> FrameDecode {
            auto alive = std::shared_ptr<int>(new int(++alive_), [this](int* p) {
                --alive_;
                delete p;
            });
            return [this, alive](FrameBlock* block) {
                const int running = ++running_;
                int most = most_.load();
                while (running > most && !most_.compare_exchange_weak(most, running)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
                uint8_t* pixels = nullptr;
                block->Bitmap = AllocFrameBitmap(1, 1, &pixels);
                block->BitmapWidth = 1;
                block->BitmapHeight = 1;
                --running_;
            };
        };
    }
    int Running() const { return running_.load(); }
    int Most() const { return most_.load(); }
    int Alive() const { return alive_.load(); }
    bool WaitForRunning(int n, int ms) const {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (running_.load() < n && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return running_.load() >= n;
    }

private:
    const int ms_;
    std::atomic<int> running_{0};
    std::atomic<int> most_{0};
    std::atomic<int> alive_{0};
};

// A decode longer than the interval: a control keeps one frame in decode at a time, reads the
// next while it decodes and passes over the frames it cannot show in time, so the stream keeps
// its pace; the frames still come one at a time, in order, never before their time, on one
// connection. Serially 12 frames would take 12 decodes.
TEST(StreamWorker, SlowDecodesOneAtATimeAndFramesStillComeInOrderAtThePace) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 12)), StallForever()});
    FrameCollector window;
    SlowDecodes decodes(120);
    Clock::time_point played;
    double took = 0;
    uint32_t passedOver = 0;
    {
        Player player(window, server.Port(), u"event?framestart=0", decodes.Maker());
        player->SetFrameInterval(50);
        played = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(test::WaitForShownOrPassedOver(window, *player, 12, 10000));
        took = Ms(Clock::now() - played);
        passedOver = player->FramesPassedOver.load();
        player.Close();
    }
    // Decodes this slow leave the pace more than a few intervals behind: frames are then passed
    // over, never shown late out of turn.
    const std::vector<std::string> frames = window.Frames();
    EXPECT_TRUE(ShownOrPassedOver(frames, Frames(0, 12), passedOver, false));
    EXPECT_EQ(decodes.Most(), 1) << "one frame of a control in decode at a time";
    EXPECT_GT(passedOver, 0u);
    EXPECT_LT(took, 12 * 120.0);
    EXPECT_EQ(window.LargestQueue(), 1u);
    ExpectPacedFrom(played, window, std::chrono::milliseconds(50));
    EXPECT_EQ(server.Connections(), 1);
}

// A wall of controls whose decodes cannot keep their pace: each adds its worker and one thread
// more, whatever it falls behind by, and the decodes it reads ahead go to the process's pool,
// whose threads are no more than the cores. Per control one frame decodes at a time.
TEST(StreamWorker, AWallBehindItsPaceAddsTwoThreadsPerControlAndThePoolsCoresAtMost) {
    const size_t controls = DecodeSlots() + 6;
    std::vector<std::unique_ptr<FixtureServer>> servers;
    std::vector<std::unique_ptr<FrameCollector>> windows;
    std::vector<std::unique_ptr<SlowDecodes>> decodes;
    std::vector<std::unique_ptr<Player>> players;
    for (size_t i = 0; i < controls; ++i) {
        servers.emplace_back(
            new FixtureServer(Script{SendBytes(kOkHeaders + Parts(0, 40)), StallForever()}));
        windows.emplace_back(new FrameCollector);
        decodes.emplace_back(new SlowDecodes(120));
        players.emplace_back(new Player(*windows.back(), servers.back()->Port(),
                                        u"event?framestart=0", decodes.back()->Maker()));
        (*players.back())->SetFrameInterval(50);
    }
    // Every worker runs; each connection will add one thread of its server's.
    const size_t before = test::ProcessThreads();
    ASSERT_GT(before, controls);
    for (auto& player : players) {
        (*player)->IssueCommand(StreamCommand::Play);
    }
    size_t most = 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        most = std::max(most, test::ProcessThreads());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (size_t i = 0; i < controls; ++i) {
        EXPECT_TRUE(windows[i]->WaitForFrames(2, 10000)) << "control " << i << " shows frames";
    }
    for (auto& player : players) {
        player->Close();
    }
    EXPECT_LE(most, before + controls /* servers */ + controls /* carriers */ + DecodeSlots())
        << "threads before Play " << before << ", " << controls << " controls, " << DecodeSlots()
        << " cores";
    for (size_t i = 0; i < controls; ++i) {
        EXPECT_EQ(decodes[i]->Most(), 1) << "control " << i;
        EXPECT_EQ(decodes[i]->Alive(), 0) << "control " << i;
    }
}

// A command that comes while frames are being decoded drops them all, whether still decoding or
// waiting their turn: nothing of that Play reaches the window, and the next Play starts afresh.
// Quit with decodes in flight ends the decode threads before the worker lets go of the context.
TEST(StreamWorker, ACommandDropsTheFramesInFlightAndQuitEndsTheirThreads) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 20)), StallForever()});
    FrameCollector window;
    SlowDecodes decodes(300);
    {
        Player player(window, server.Port(), u"event?framestart=0", decodes.Maker());
        player->SetFrameInterval(50);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(decodes.WaitForRunning(1, 10000));
        player->IssueCommand(StreamCommand::Pause);
        ASSERT_TRUE(server.WaitForClosed(1, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(window.Announcements(), 0);

        player->SetRequestPath(u"event?framestart=5");
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForFrames(2, 10000));
        // The new connection's first, then its next not passed over (decodes this slow fall
        // behind the pace).
        const std::vector<std::string> shown = window.Frames();
        EXPECT_TRUE(shown[0] == Frame(0));
        int second = 1;
        while (second < 20 && !(shown[1] == Frame(second))) {
            ++second;
        }
        EXPECT_LT(second, 20);
        EXPECT_GE(player->FramesPassedOver.load(), static_cast<uint32_t>(second - 1));
        EXPECT_EQ(server.Request(1).rfind("GET /event?framestart=5 HTTP/1.0\r\n", 0), 0u);
        ASSERT_TRUE(decodes.WaitForRunning(1, 10000));
        player.Close();
        EXPECT_EQ(decodes.Running(), 0);
        EXPECT_EQ(decodes.Alive(), 0); // every decode thread has left its work
    }
    EXPECT_TRUE(server.WaitForClosed(2, 5000));
}

// A 64x48 JPEG of one flat colour (blue 200, green 100, red 50), made with libjpeg-turbo.
std::string FlatJpeg() {
    std::vector<unsigned char> rgb(64 * 48 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 50;
        rgb[i + 1] = 100;
        rgb[i + 2] = 200;
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(tj, rgb.data(), 64, 64 * 3, 48, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
    std::string jpeg = result == 0 ? std::string(reinterpret_cast<char*>(out), size) : "";
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// With a decode size, a JPEG frame comes with its picture decoded at that size by the worker;
// other bytes come as bytes only, for the window's own decoder.
TEST(StreamWorker, JpegFramesArriveDecodedAtTheDecodeSize) {
    const std::string jpeg = FlatJpeg();
    ASSERT_FALSE(jpeg.empty());
    FixtureServer server(
        Script{SendBytes(kOkHeaders + Sized(jpeg) + Sized(Frame(1)) + Sized(jpeg.substr(0, 400))),
               StallForever()});
    FrameCollector window;
    window.Hold(true);
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    player->SetDecodeSize(32, 24);
    player->IssueCommand(StreamCommand::Play);
    struct Expected {
        bool decoded;
        size_t length;
    } expected[] = {{true, jpeg.size()}, {false, Frame(1).size()}, {false, 400}};
    int announced = 0;
    for (const Expected& e : expected) {
        ASSERT_TRUE(window.WaitForAnnouncements(++announced, 10000));
        ASSERT_EQ(player->Frames.Count(), 1u);
        FrameBlock* block = player->Frames.Front();
        EXPECT_EQ(block->Length, e.length);
        EXPECT_EQ(block->Bitmap != nullptr, e.decoded) << e.length;
        if (e.decoded && block->Bitmap) {
            EXPECT_EQ(block->BitmapWidth, 32);
            EXPECT_EQ(block->BitmapHeight, 24);
#ifndef _WIN32
            const auto* bgrx = static_cast<const uint8_t*>(block->Bitmap);
            for (size_t i = 0; i < 32 * 24 * 4; i += 4) {
                ASSERT_NEAR(bgrx[i], 200, 3) << i;
                ASSERT_NEAR(bgrx[i + 1], 100, 3) << i;
                ASSERT_NEAR(bgrx[i + 2], 50, 3) << i;
            }
#endif
        }
        player->Frames.PopFront();
        FreeFrameBlock(block);
    }
    window.Hold(false);
}

TEST(StreamWorker, EmptyPartIsNeitherQueuedNorAnnounced) {
    FixtureServer server(
        Script{SendBytes(kOkHeaders + Sized("") + Sized(Frame(1))), StallForever()});
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    EXPECT_EQ(window.Announcements(), 1);
    EXPECT_TRUE(window.Frames()[0] == Frame(1));
}

// The window's side of a reconnect: after each frame the request path names the next frame.
void FollowFrames(FrameCollector& window, int first) {
    window.OnFrameTaken([first](StreamContext& context, size_t taken) {
        const std::string next = std::to_string(first + static_cast<int>(taken) + 1);
        context.SetRequestPath(u"event?framestart=" + std::u16string(next.begin(), next.end()));
    });
}

std::string FrameStartOf(const std::string& request) {
    const size_t at = request.find("framestart=");
    if (at == std::string::npos) {
        return "?";
    }
    return request.substr(at + 11, request.find(' ', at) - at - 11);
}

// The server serves frames from the requested start; every connection ends after `perConnection`
// frames (closed, or stalled for a while first), and a start past `total` gets an empty stream.
std::function<Script(int)> EventServer(FixtureServer** self, int total, int perConnection,
                                       int stallMs) {
    return [self, total, perConnection, stallMs](int connection) {
        const int first = std::stoi(FrameStartOf((*self)->Request(connection)));
        if (first >= total) {
            return Script{SendBytes("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                                    "boundary=myboundary\r\n\r\n")};
        }
        Script script{SendBytes(kOkHeaders + Parts(first, std::min(perConnection, total - first)))};
        if (stallMs > 0) {
            script.push_back(WaitMs(stallMs));
        }
        return script;
    };
}

// A connection that ends before the event's end is opened again from the next frame to show,
// whether the server closed at once or stalled first; the event's frames come once each, in
// order, and a stream with nothing left ends playback: one announcement, no further request.
TEST(StreamWorker, LostConnectionAsksFromTheNextFrameAndTheEndStopsPlayback) {
    for (int stallMs : {0, 300}) {
        FixtureServer* self = nullptr;
        FixtureServer server(EventServer(&self, 7, 3, stallMs));
        self = &server;
        FrameCollector window;
        FollowFrames(window, 0);
        Player player(window, server.Port());
        player->SetFrameInterval(50);
        testing::internal::CaptureStdout();
        player->IssueCommand(StreamCommand::Play);
        const bool ended = window.WaitForEnds(1, 15000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended) << "stall " << stallMs;
        const std::vector<std::string> frames = window.Frames();
        EXPECT_TRUE(ShownOrPassedOver(frames, Frames(0, 7), player->FramesPassedOver.load()))
            << "stall " << stallMs;
        ASSERT_EQ(server.Connections(), 4) << "stall " << stallMs;
        const char* starts[] = {"0", "3", "6", "7"};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(FrameStartOf(server.Request(c)), starts[c]) << "connection " << c;
        }
        EXPECT_EQ(window.Ends(), 1);
        EXPECT_TRUE(window.Failures().empty());

        // The next Play starts again, with the path the window sets for it.
        player->SetRequestPath(u"event?framestart=0");
        // The collector counts on from the frames it has.
        FollowFrames(window, -static_cast<int>(frames.size()));
        player->IssueCommand(StreamCommand::Play);
        EXPECT_TRUE(window.WaitForFrames(frames.size() + 1, 10000));
        player->IssueCommand(StreamCommand::Pause);
    }
}

// Refusals are announced with their status and tried again after a growing wait: the first
// after one interval (250 ms at least), then twice as long each time.
TEST(StreamWorker, RefusalsAreAnnouncedAndTriedAgainLessAndLessOften) {
    struct Case {
        const char* name;
        std::string answer; // empty: nothing listens
        int32_t status;
        int logins; // requests that answer a 401 within an attempt
    };
    // The first 401 is answered with Basic in the same attempt; from then on the login goes with
    // each attempt's only request.
    const Case cases[] = {
        {"401", "HTTP/1.0 401 Unauthorized\r\n\r\n", 401, 1},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, 0},
        {"refused", "", 0, 0},
        {"empty stream",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n", 0, 0},
        {"not multipart", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FixtureServer> server;
        if (!c.answer.empty()) {
            server = std::make_unique<FixtureServer>(Script{SendBytes(c.answer)});
        }
        FrameCollector window;
        Player player(window, server ? server->Port() : FixtureServer::RefusedPort());
        player->SetFrameInterval(100);
        testing::internal::CaptureStdout();
        const Clock::time_point start = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        // Attempts at 0, 250, 750 and 1750 ms; the next would be at 3750 ms.
        const bool fourth = window.WaitForFailures(4, 10000);
        const double fourthAt = Ms(Clock::now() - start);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const std::vector<int32_t> failures = window.Failures();
        player->IssueCommand(StreamCommand::Pause);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fourth) << c.name;
        EXPECT_GE(fourthAt, 1700.0) << c.name;
        EXPECT_EQ(failures.size(), 4u) << c.name << ": no attempt between 1750 and 2950 ms";
        for (int32_t status : failures) {
            EXPECT_EQ(status, c.status) << c.name;
        }
        if (server) {
            EXPECT_EQ(server->Connections(), 4 + c.logins)
                << c.name << ": one connection per attempt";
        }
        EXPECT_EQ(window.Announcements(), 0) << c.name;
    }
}

// A request that may not go out makes no connection: it is announced once, with 0 or, for a
// server the page may not reach, its own status, and not tried again until a command.
TEST(StreamWorker, ARefusedRequestIsAnnouncedOnceWithoutAConnection) {
    FixtureServer server(Script{SendBytes(kOkHeaders + Parts(0, 3)), StallForever()});
    const int32_t port = server.Port();
    const std::u16string fine = u"sid=1";
    struct Case {
        const char* name;
        std::u16string host;
        int32_t port;
        std::u16string cookie;
        bool allowed;
        int32_t status;
    };
    const Case cases[] = {
        {"a server the page may not reach", u"127.0.0.1", port, fine, false,
         kStatusServerNotAllowed},
        {"a port beyond 65535 (not taken modulo 65536)", u"127.0.0.1", port + 65536, fine, true, 0},
        {"port 0", u"127.0.0.1", 0, fine, true, 0},
        {"the loopback as a bare decimal", u"2130706433", port, fine, true, 0},
        {"the loopback in hex", u"0x7f000001", port, fine, true, 0},
        {"a cookie with an unpaired surrogate", u"127.0.0.1", port, u"sid=\xD800", true, 0},
        {"a cookie with a control character", u"127.0.0.1", port, u"sid=1\x1b", true, 0},
        {"a cookie over 8 KB", u"127.0.0.1", port, u"sid=" + std::u16string(8200, u'a'), true, 0},
#ifdef _WIN32
        // Best fit would send these as '"', '\\', ':' and '-'.
        {"a fullwidth quote", u"127.0.0.1", port, u"sid=\xFF02", true, 0},
        {"a fullwidth backslash, colon and hyphen", u"127.0.0.1", port, u"\xFF3C\xFF1A\xFF0D", true,
         0},
#endif
    };
    for (const Case& c : cases) {
        FrameCollector window;
        test::RunningWorker player(test::NewStreamContext(window.OwnerWindow(), c.host, c.port,
                                                          u"event?framestart=0", c.cookie));
        player->SetServerAllowed(c.allowed);
        player->SetFrameInterval(100);
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(window.WaitForFailures(1, 10000)) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(600)); // a retry would be at 250
        EXPECT_EQ(window.Failures(), std::vector<int32_t>{c.status}) << c.name;
        EXPECT_EQ(server.Connections(), 0) << c.name;
        // A command asks again, and is refused again without a connection.
        player->IssueCommand(StreamCommand::ShowFirstFrame);
        ASSERT_TRUE(window.WaitForFailures(2, 10000)) << c.name;
        EXPECT_EQ(server.Connections(), 0) << c.name;
        EXPECT_EQ(window.Announcements(), 0) << c.name;
    }
    // The same worker plays once the texts are fine again.
    FrameCollector window;
    test::RunningWorker player(test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1", port,
                                                      u"event?framestart=0", u"sid=\xD800"));
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFailures(1, 10000));
    player->SetCookie(u"sid=\x00e9t\x00e9");
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    EXPECT_EQ(server.Connections(), 1);
}

// The login a server asked for is sent with the first request of every later Play: one round
// trip per Play instead of two.
TEST(StreamWorker, TheLoginAServerAskedForGoesWithEveryLaterPlay) {
    const struct {
        const char* name;
        std::string challenge;
        const char* scheme;
    } cases[] = {
        {"Basic", "WWW-Authenticate: Basic realm=\"cams\"\r\n", "Basic"},
        {"no scheme named", "", "Basic"},
        {"Digest", "WWW-Authenticate: Digest realm=\"cams\", nonce=\"abc\", qop=\"auth\"\r\n",
         "Digest"},
    };
    for (const auto& c : cases) {
        FixtureServer server([&](int connection) {
            if (connection == 0) {
                return Script{SendBytes("HTTP/1.0 401 Unauthorized\r\n" + c.challenge + "\r\n")};
            }
            return Script{SendBytes(kOkHeaders + Parts(0, 20)), StallForever()};
        });
        FrameCollector window;
        Player player(window, server.Port());
        player->SetFrameInterval(50);
        for (int play = 0; play < 3; ++play) {
            const size_t before = window.Frames().size();
            player->IssueCommand(StreamCommand::Play);
            ASSERT_TRUE(server.WaitForConnections(play + 2, 10000)) << c.name;
            ASSERT_TRUE(window.WaitForFrames(before + 1, 10000)) << c.name;
            player->IssueCommand(StreamCommand::Pause);
            ASSERT_TRUE(server.WaitForClosed(play + 2, 10000)) << c.name;
        }
        // A connection made ahead while paused carries the next Play's request, or none.
        std::vector<std::string> requests;
        for (int i = 0; i < server.Connections(); ++i) {
            if (!server.Request(i).empty()) {
                requests.push_back(server.Request(i));
            }
        }
        ASSERT_EQ(requests.size(), 4u) << c.name << ": two for the first Play, one each after";
        EXPECT_EQ(requests[0].find("Authorization"), std::string::npos) << c.name;
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_NE(requests[i].find(std::string("Authorization: ") + c.scheme + " "),
                      std::string::npos)
                << c.name << ", request " << i;
        }
        EXPECT_TRUE(window.Failures().empty()) << c.name;
    }
}

// However often the page asks, at most four connection attempts a second, each command still
// taken at once; the newest command's request is the one that goes out, and it plays.
TEST(StreamWorker, ThreeHundredCommandsMakeAtMostFourConnectionsASecondAndTheLastPlays) {
    FixtureServer server([](int) {
        return Script{SendBytes(kOkHeaders + Parts(0, 40)), StallForever()};
    });
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    const Clock::time_point start = Clock::now();
    Clock::duration longestCommand{0};
    for (int i = 0; i < 300; ++i) {
        const std::string frame = std::to_string(i);
        player->SetRequestPath(u"event?framestart=" + std::u16string(frame.begin(), frame.end()));
        const Clock::time_point issued = Clock::now();
        player->IssueCommand(StreamCommand::Play);
        longestCommand = std::max(longestCommand, Clock::now() - issued);
    }
    const double loopMs = Ms(Clock::now() - start);
    // The last command's request goes out once the budget allows, within about a second.
    bool lastAsked = false;
    for (int waited = 0; waited < 5000 && !lastAsked; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int n = server.Connections();
        lastAsked = n > 0 && server.Request(n - 1).find("framestart=299 ") != std::string::npos;
    }
    ASSERT_TRUE(lastAsked);
    const size_t before = window.Frames().size();
    ASSERT_TRUE(window.WaitForFrames(before + 3, 10000)) << "the last command plays";
    player->IssueCommand(StreamCommand::Pause);
    const std::vector<Clock::time_point> accepted = server.AcceptTimes();
    for (size_t i = 4; i < accepted.size(); ++i) {
        // Four attempts in any second: the fifth after the first by a second at least (less a
        // little for when the server's thread took them).
        EXPECT_GE(Ms(accepted[i] - accepted[i - 4]), 950.0) << "connection " << i;
    }
    EXPECT_LE(accepted.size(), 4 + static_cast<size_t>(Ms(Clock::now() - start) / 1000.0) * 4)
        << "in " << loopMs << " ms of commands";
    EXPECT_LT(Ms(longestCommand), 100.0) << "a command waited for the budget";
}

// A server that closes after every frame is asked as the back-off allows (250, 500, 1000,
// 2000 ms apart), not at every frame interval.
TEST(StreamWorker, AServerThatClosesAfterEveryFrameIsBackedOff) {
    FixtureServer server([](int) { return Script{SendBytes(kOkHeaders + Parts(0, 1))}; });
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(50);
    player->IssueCommand(StreamCommand::Play);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    player->IssueCommand(StreamCommand::Pause);
    const int connections = server.Connections();
    // At 0, 250, 750 and 1750 ms; the next would be at 3750. Without the back-off the budget
    // alone would allow twelve.
    EXPECT_GE(connections, 3);
    EXPECT_LE(connections, 5);
    EXPECT_GE(window.Frames().size(), 3u);
    EXPECT_TRUE(window.Failures().empty()) << "an end after a frame is not announced";
    const std::vector<Clock::time_point> accepted = server.AcceptTimes();
    for (size_t i = 1; i < accepted.size(); ++i) {
        EXPECT_GE(Ms(accepted[i] - accepted[i - 1]), 240.0 * (1 << (i - 1))) << "connection " << i;
    }
}

// Any command starts over at once with a fresh wait, and each attempt sends the cookie in force.
TEST(StreamWorker, ACommandRetriesAtOnceWithTheCurrentCookie) {
    // Four refusals: the first attempt's two requests (none, then Basic), and one each after.
    FixtureServer server([](int connection) {
        return connection < 4 ? Script{SendBytes("HTTP/1.0 401 Unauthorized\r\n\r\n")}
                              : Script{SendBytes(kOkHeaders + Parts(0, 3)), StallForever()};
    });
    FrameCollector window;
    Player player(window, server.Port());
    player->SetFrameInterval(100);
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFailures(3, 10000)); // at 0, 250 and 750 ms; next at 1750
    player->IssueCommand(StreamCommand::Pause);
    player->SetCookie(u"sid=2");
    const Clock::time_point resumed = Clock::now();
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(window.WaitForFrames(1, 10000));
    EXPECT_LT(Ms(Clock::now() - resumed), 700.0);
    EXPECT_NE(server.Request(4).find("Cookie: sid=2\r\n"), std::string::npos);
    EXPECT_NE(server.Request(0).find("Cookie: sid=1\r\n"), std::string::npos);
}

TEST(StreamWorker, QuitWhileTheServerStallsMidPartEndsTheWorkerAtOnce) {
    FixtureServer server(
        Script{SendBytes(kOkHeaders + "Content-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n" +
                         Bytes(1000, 'x')),
               StallForever()});
    FrameCollector window;
    Player player(window, server.Port());
    player->IssueCommand(StreamCommand::Play);
    ASSERT_TRUE(server.WaitForConnections(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clock::time_point start = Clock::now();
    player->IssueCommand(StreamCommand::Pause); // taken at once, although the read is stalled
    player->IssueCommand(StreamCommand::Play);
    player->IssueCommand(StreamCommand::Quit);
    player.Close();
    EXPECT_LT(Ms(Clock::now() - start), 2000.0);
    // Play may have replaced Pause before the worker took it: one or two connections, all closed.
    EXPECT_TRUE(server.WaitForClosed(server.Connections(), 5000));
    EXPECT_EQ(window.Announcements(), 0);
}

// A server that keeps sending a part the worker passes over (one without a boundary line, or one
// of nearly two gigabytes) never makes the worker wait for data, yet a command still ends the
// read: the window's thread is not held until the server stops sending.
TEST(StreamWorker, CommandIsTakenWhileTheServerFloodsAPartBeingPassedOver) {
    const std::string heads[] = {
        "Content-Type: image/jpeg\r\nContent-Length: -1\r\n\r\n",
        "Content-Type: image/jpeg\r\nContent-Length: 2000000000\r\n\r\n",
    };
    for (const std::string& head : heads) {
        FixtureServer server(
            Script{SendBytes(kOkHeaders + head), SendBytes(Bytes(65536, 'x'), 8000)});
        FrameCollector window;
        Player player(window, server.Port());
        player->IssueCommand(StreamCommand::Play);
        ASSERT_TRUE(server.WaitForConnections(1, 5000)) << head;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Clock::time_point start = Clock::now();
        player->IssueCommand(StreamCommand::Pause);
        player->IssueCommand(StreamCommand::Stop); // waits until the worker took the pause
        EXPECT_LT(Ms(Clock::now() - start), 2000.0) << head;
        EXPECT_TRUE(server.WaitForClosed(1, 5000)) << head;
        player.Close();
        EXPECT_EQ(window.Announcements(), 0) << head;
    }
}

// The window lets go of the context while the worker is still blocked on a stalled server, with
// frames queued: the worker, ending later, frees the context and its frames. The sanitizers of
// the native builds check that nothing freed is touched and nothing leaks.
TEST(StreamWorker, WindowLettingGoFirstLeavesTheContextToTheWorker) {
    FixtureServer server(
        Script{SendBytes(kOkHeaders + "Content-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\nxx"),
               StallForever()});
    FrameCollector window;
    auto* context =
        test::NewStreamContext(window.OwnerWindow(), u"127.0.0.1", server.Port(), u"e", u"");
    context->AttachWorker();
    std::thread worker(StreamWorkerThreadProc, context);
    context->IssueCommand(StreamCommand::Play);
    EXPECT_TRUE(server.WaitForConnections(1, 5000));
    context->Frames.Append("queued-1", 8);
    context->Frames.Append("queued-2", 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context->IssueCommand(StreamCommand::Quit);
    context->Release(); // the window is gone; the worker may still be inside its read
    worker.join();
    EXPECT_TRUE(server.WaitForClosed(1, 5000));
}

} // namespace
} // namespace tolvane

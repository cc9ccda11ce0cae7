// An event served as a recording server serves one, and a worker playing it at a rate: shared
// by the rate tests and the rate benchmark.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "playback/StreamContext.h"
#include "tests/stream/FixtureServer.h"
#include "tests/stream/FrameCollector.h"
#include "tests/stream/MultipartText.h"
#include "tests/stream/NewStreamContext.h"
#include "tests/stream/RunningWorker.h"

namespace tolvane::test {

// Frame i of an event: its index first, so a frame's bytes tell which it is.
inline std::string EventFrame(int i) {
    return "frame-" + std::to_string(i) + "-" + Bytes(1500 + static_cast<size_t>(i % 7), 'c');
}

inline int IndexOf(const std::string& frame) {
    return std::atoi(frame.c_str() + 6);
}

// A recording server for an event of `frames` frames: each request is answered from its
// framestart to the event's end (or `most` frames), as the sample server does, then closed.
class EventServer {
public:
    // Frame i's bytes are frame(i); an answer holds at most `most` frames (0: up to the end), as
    // a real server's stream that the client closes early would.
    explicit EventServer(int frames, std::function<std::string(int)> frame = EventFrame,
                         int most = 0)
        : frames_(frames), frame_(std::move(frame)), most_(most), server_([this](int connection) {
              const std::string request = server_.Request(connection);
              const size_t at = request.find("framestart=");
              int first = at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 11);
              const int last = most_ > 0 ? std::min(frames_, first + most_) : frames_;
              std::string body = kOkHeaders;
              for (int i = first; i < last; ++i) {
                  body += Sized(frame_(i));
              }
              return Script{SendBytes(body)};
          }) {}
    FixtureServer& operator*() { return server_; }
    FixtureServer* operator->() { return &server_; }
    // The framestart of each request, in order.
    std::vector<int> Starts() const {
        std::vector<int> starts;
        for (int i = 0; i < server_.Connections(); ++i) {
            const std::string request = server_.Request(i);
            const size_t at = request.find("framestart=");
            starts.push_back(at == std::string::npos ? -1 : std::atoi(request.c_str() + at + 11));
        }
        return starts;
    }

private:
    const int frames_;
    const std::function<std::string(int)> frame_;
    const int most_;
    FixtureServer server_;
};

class RatePlayer : public test::RunningWorker {
public:
    RatePlayer(FrameCollector& window, uint16_t port, int frames, int32_t interval, double rate,
               int32_t framestart)
        : RunningWorker(test::NewStreamContext(
              window.OwnerWindow(), u"127.0.0.1", port,
              ToU16("event?framestart=" + std::to_string(framestart)), u"sid=1")) {
        (*this)->SetFrameInterval(interval);
        (*this)->SetPlaybackRate(rate);
        (*this)->SetEventFrames(frames);
    }
    static std::u16string ToU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

// As the player window does: the request path follows the frame after the one on screen, which a
// lost connection (here: the end of the server's answer) asks from.
inline void FollowLikeTheWindow(FrameCollector& window) {
    window.OnFrameTaken([](StreamContext& context, size_t) {
        if (const FrameBlock* block = context.Frames.Front(); block && block->Frame >= 0) {
            context.SetRequestPath(
                RatePlayer::ToU16("event?framestart=" + std::to_string(block->Frame + 1)));
        }
    });
}

} // namespace tolvane::test

// The worker's pace while the picture cannot be seen (StreamContext::SetUnseen): frames are read
// and kept to the event's clock as ever, but go to neither the decode threads nor the window.
// Under Wine every hand-over between threads and every posted message is a round trip through
// the server, and those, not the reads, were most of what an unseen control cost. The worker waits
// for each frame's deadline itself and keeps the frame for the window
// (StreamContext::KeepUnseenFrame), announcing one now and then, so that the window notices when
// it can be seen again, and the event's last at once. Seen again, the decode threads' clock starts
// at the next frame read, at its deadline on this clock. Worker thread only; portable.
#pragma once

#include <chrono>
#include <cstdint>

#include "playback/PaceRule.h"

namespace tolvane {

class FrameDecoders;
class StreamContext;

// The window hears of a frame kept unseen this often at most (and of the event's last at once).
constexpr std::chrono::milliseconds kUnseenNoticeInterval{500};

// A frame read while unseen: event frame `frame`, the Play's `index`th, read after setting out
// at `asked`, under the command with `serial`.
struct UnseenFrame {
    int32_t frame = 0;
    int32_t index = 0;
    PaceClock::time_point asked;
    bool first = false;    // the Play's first frame
    bool endFrame = false; // the event's last
    uint32_t serial = 0;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

class UnseenPace {
public:
    // Frames are being kept (since the first kept, until SeenAgain).
    bool Active() const { return active_; }
    // Keeps the frame for the window at its deadline, unless a command comes first. The first of
    // a run waits until everything handed to the decode threads has reached the window, so frames
    // reach it in order.
    void Keep(StreamContext& context, FrameDecoders& decoders, const UnseenFrame& f);
    // The picture can be seen again at the Play's `index`th frame: waits for its deadline, and the
    // decode threads' clock starts there (nothing is handed over). False when a command came
    // first. Not active afterwards either way.
    bool SeenAgain(StreamContext& context, FrameDecoders& decoders, int32_t index);

private:
    bool active_ = false;
    FrameClock clock_; // the event's pace, as the decode threads would have kept it
    PaceClock::time_point lastNotice_;
};

} // namespace tolvane

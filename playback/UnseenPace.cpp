#include "playback/UnseenPace.h"

#include "playback/FrameDecoders.h"
#include "playback/FrameNotify.h"
#include "playback/StreamContext.h"

namespace tolvane {

namespace {

using Clock = PaceClock;

// Waits for `due`: false when a command came first.
bool WaitUntilDue(StreamContext& context, Clock::time_point due) {
    while (Clock::now() < due) {
        if (context.WaitForCommandUntil(due)) {
            return false;
        }
    }
    return context.Command.load() == 0;
}

} // namespace

void UnseenPace::Keep(StreamContext& context, FrameDecoders& decoders, const UnseenFrame& f) {
    if (!active_) {
        decoders.WaitDone();
        while (context.Frames.Count() != 0 && context.Command.load() == 0) {
            context.WaitForFramesTaken(Clock::now() + std::chrono::seconds(1));
        }
        active_ = true;
        clock_.interval = context.RateInterval();
        clock_.direction = 1;
        // Due an interval after the frame before went out, which is about when it was asked for.
        clock_.origin = f.first ? Clock::now() : f.asked + clock_.interval;
        clock_.originFrame = f.index;
        lastNotice_ = Clock::now();
    }
    const Clock::time_point read = Clock::now();
    RestartCase late;
    late.frame = f.index;
    late.now = read;
    late.asked = f.asked;
    late.read = read;
    if (RestartsClockWhenLate(context.GetPlaybackRate()) && RestartsClock(clock_, late)) {
        clock_.origin = read; // the link made it late: the clock starts again, as when seen
        clock_.originFrame = f.index;
    }
    if (!WaitUntilDue(context, clock_.Due(f.index))) {
        return;
    }
    context.KeepUnseenFrame(f.frame, f.serial, f.bytes, f.length);
    const Clock::time_point now = Clock::now();
    if (f.endFrame || now - lastNotice_ >= kUnseenNoticeInterval) {
        PostFrameReady(context.OwnerWindow, &context);
        lastNotice_ = now;
    }
}

bool UnseenPace::SeenAgain(StreamContext& context, FrameDecoders& decoders, int32_t index) {
    active_ = false;
    if (!WaitUntilDue(context, clock_.Due(index))) {
        return false;
    }
    decoders.StartPacing(); // due now
    return true;
}

} // namespace tolvane
